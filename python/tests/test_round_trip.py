"""Containers equal to the program's, restored to the text, for every thread count."""

import pytest
from hypothesis import given, strategies as st

import tesserine
from conftest import program_container, words_text

THREADS = [0, 1, 2, 7]
# A short text, one a little over a context's smallest slice of blocks, and
# one long enough to be cut into many slices.
TEXTS = {"short": words_text(100), "medium": words_text(300_000, seed=2), "long": words_text(3_000_000, seed=3)}


@pytest.fixture(scope="module")
def programs_containers(program, tmp_path_factory):
    return {name: program_container(program, tmp_path_factory.mktemp(name), text) for name, text in TEXTS.items()}


def test_the_sample_gives_the_shipped_container(sample_text, sample_container):
    assert tesserine.compress(sample_text) == sample_container
    assert tesserine.decompress(sample_container) == sample_text


@pytest.mark.parametrize("threads", THREADS)
@pytest.mark.parametrize("name", TEXTS)
def test_one_call_functions_give_the_programs_bytes(programs_containers, name, threads):
    container = tesserine.compress(TEXTS[name], threads=threads)
    assert container == programs_containers[name]
    assert tesserine.decompress(container, threads=threads) == TEXTS[name]


@pytest.mark.parametrize("threads", THREADS)
def test_contexts_keep_giving_the_same_bytes(programs_containers, threads):
    # A context keeps its workers and its sorting memory between calls:
    # texts that grow and shrink again must not see what the last one left.
    order = ["medium", "long", "short", "long", "medium"]
    with tesserine.Compressor(threads) as compressor, tesserine.Decompressor(threads) as decompressor:
        assert (compressor.threads, decompressor.threads) == (threads, threads)
        for name in order:
            container = compressor.compress(TEXTS[name])
            assert container == programs_containers[name]
            assert decompressor.decompress(container) == TEXTS[name]
            out = bytearray(len(TEXTS[name]))
            assert decompressor.decompress_into(container, out) == len(out)
            assert out == TEXTS[name]
    assert compressor.closed and decompressor.closed


def test_texts_shorter_than_a_block_and_the_empty_text():
    for text in [b"", b"a", b"abcdef"]:
        container = tesserine.compress(text)
        assert tesserine.read_fields(container) == (7, len(text), 0, 279 + len(text))
        assert tesserine.decompress(container) == text


@given(st.binary(max_size=3000) | st.text("ab\n", max_size=3000).map(str.encode))
def test_any_bytes_round_trip(text):
    container = tesserine.compress(text)
    assert len(container) <= tesserine.compress_bound(len(text))
    assert tesserine.read_fields(container).container_size == len(container)
    assert tesserine.decompress(container, threads=2) == text
