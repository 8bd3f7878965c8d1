"""Container: ranges equal to slices of the whole restore, over buffers and mapped files."""

import os

import pytest
from hypothesis import given, strategies as st

import tesserine
from conftest import with_triad, words_text

TEXT = words_text(400_000, seed=8)
CONTAINER = tesserine.compress(TEXT)
WHOLE = tesserine.decompress(CONTAINER)
LAST_BLOCK_END = len(TEXT) - len(TEXT) % 7

# (offset, length): empty ranges, inside one block, across blocks, the
# literal bytes at the end, long ranges that a context spreads over its
# workers (32,768 whole blocks or more), and the whole text.
RANGES = [(0, 0), (len(TEXT), 0), (0, 1), (3, 4), (6, 2), (7, 7), (12345, 4096), (LAST_BLOCK_END - 3, 5),
          (LAST_BLOCK_END, len(TEXT) - LAST_BLOCK_END), (len(TEXT) - 1, 1), (1, 32_768 * 7 + 5),
          (0, len(TEXT))]


@pytest.fixture(params=["buffer", "buffer, 3 threads", "mapped file", "mapped file, 0 threads"])
def container(request, tmp_path):
    threads = 1 if "threads" not in request.param else int(request.param.split(", ")[1].split()[0])
    if request.param.startswith("mapped"):
        path = tmp_path / "text.QQ"
        path.write_bytes(CONTAINER)
        opened = tesserine.open(path, threads=threads)
    else:
        opened = tesserine.Container(bytearray(CONTAINER), threads=threads)
    with opened:
        yield opened


def test_whole_restore_agrees():
    assert WHOLE == TEXT


@pytest.mark.parametrize("offset, length", RANGES)
def test_ranges_are_slices_of_the_whole_restore(container, offset, length):
    assert container.read(offset, length) == WHOLE[offset:offset + length]
    assert container[offset:offset + length] == WHOLE[offset:offset + length]


def test_the_views_of_the_whole_text(container):
    assert len(container) == len(TEXT)
    assert container.fields == tesserine.read_fields(CONTAINER)
    assert container.tobytes() == WHOLE
    assert container[:] == WHOLE
    assert container.read(len(TEXT) - 10) == WHOLE[-10:]
    assert (container[0], container[-1]) == (WHOLE[0], WHOLE[-1])
    with pytest.raises(IndexError):
        container[len(TEXT)]


@pytest.mark.parametrize("size", [1000, 4096, 65_536, len(TEXT), len(TEXT) + 1])
def test_chunks_make_the_text(container, size):
    chunks = list(container.iter_chunks(size))
    assert all(len(chunk) == size for chunk in chunks[:-1]) and 0 < len(chunks[-1]) <= size
    assert b"".join(chunks) == WHOLE


@given(st.integers(-len(TEXT) - 5, len(TEXT) + 5), st.integers(-len(TEXT) - 5, len(TEXT) + 5))
def test_slices_are_bytes_slices(start, stop):
    with tesserine.Container(CONTAINER) as container:
        assert container[start:stop] == WHOLE[start:stop]
        assert container[start:] == WHOLE[start:]
        assert container[:stop] == WHOLE[:stop]


def test_a_damaged_index_fails_only_the_reads_that_cover_it():
    damaged = with_triad(CONTAINER, 5000, 0xFFFFFF)
    with tesserine.Container(damaged) as container:
        assert container[:5000 * 7] == WHOLE[:5000 * 7]
        assert container[5001 * 7:] == WHOLE[5001 * 7:]
        with pytest.raises(tesserine.DamagedContainerError) as raised:
            container[5000 * 7 + 6:5000 * 7 + 8]
        assert raised.value.result == 14


def test_the_buffer_stays_put_while_the_container_is_open():
    buffer = bytearray(CONTAINER)
    container = tesserine.Container(buffer)
    with pytest.raises(BufferError):
        buffer.extend(b"more")
    container.close()
    buffer.extend(b"more")


def test_a_closed_container_raises_and_closes_again(tmp_path):
    path = tmp_path / "text.QQ"
    path.write_bytes(CONTAINER)
    container = tesserine.open(path)
    container.close()
    container.close()
    assert container.closed and "closed" in repr(container)
    for use in [lambda: container[0:10], lambda: container.read(0, 1), container.tobytes,
                lambda: next(container.iter_chunks(10))]:
        with pytest.raises(ValueError, match="closed"):
            use()


@pytest.mark.parametrize("cut_to", [0, 100, len(CONTAINER) // 2, len(CONTAINER) - 1])
def test_a_file_cut_under_the_map_is_refused(tmp_path, cut_to):
    path = tmp_path / "text.QQ"
    path.write_bytes(CONTAINER)
    with tesserine.open(path) as container:
        assert container[:10] == WHOLE[:10]
        os.truncate(path, cut_to)
        for read in [lambda: container[len(TEXT) - 10:], lambda: container[:10], container.tobytes]:
            with pytest.raises(tesserine.DamagedContainerError, match="cut to") as raised:
                read()
            assert raised.value.result == 12
        # Whole again, with zeros past the cut: read again, as the library
        # finds it.
        os.truncate(path, len(CONTAINER))
        try:
            assert len(container[:10]) == 10
        except tesserine.DamagedContainerError:
            assert cut_to < 279


FILES = [
    ("empty", b"", tesserine.DamagedContainerError),
    ("short", CONTAINER[:100], tesserine.DamagedContainerError),
    ("cut", CONTAINER[:-1], tesserine.DamagedContainerError),
    ("longer", CONTAINER + b"\n", tesserine.DamagedContainerError),
]


@pytest.mark.parametrize("name, content, error", FILES, ids=[case[0] for case in FILES])
def test_files_that_are_no_container(tmp_path, name, content, error):
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(error):
        tesserine.open(path)


def test_paths_that_are_no_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        tesserine.open(tmp_path / "absent.QQ")
    with pytest.raises(ValueError, match="not a regular file"):
        tesserine.open(tmp_path)
