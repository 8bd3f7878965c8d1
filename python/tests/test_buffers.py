"""Every kind of buffer, read in place and written in place."""

import array
import mmap

import numpy
import pytest

import tesserine
from conftest import words_text



def whole_words_text() -> bytes:
    """A text whose length and whose container's are multiples of 8 bytes, so that arrays of
    4- and 8-byte items hold either."""
    text = words_text(50_000, seed=4)
    for length in range(len(text) - len(text) % 8, 0, -8):
        if len(tesserine.compress(text[:length])) % 8 == 0:
            return text[:length]
    raise AssertionError("no such length")


TEXT = whole_words_text()
CONTAINER = tesserine.compress(TEXT)


def mapped(data: bytes) -> mmap.mmap:
    anonymous = mmap.mmap(-1, len(data))
    anonymous.write(data)
    return anonymous


# Each kind of buffer that holds `data`'s bytes.
READABLE = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview slice": lambda data: memoryview(b"xx" + data + b"yy")[2:-2],
    "mmap": mapped,
    "array of bytes": lambda data: array.array("B", data),
    "array of 4-byte items": lambda data: array.array("I", data),
    "numpy uint8": lambda data: numpy.frombuffer(data, dtype=numpy.uint8).copy(),
    "numpy 2-D uint64": lambda data: numpy.frombuffer(data, dtype=numpy.uint64).reshape(-1, 1).copy(),
}


@pytest.mark.parametrize("kind", READABLE)
def test_every_kind_is_read_in_place(kind):
    assert tesserine.compress(READABLE[kind](TEXT)) == CONTAINER
    assert tesserine.decompress(READABLE[kind](CONTAINER), threads=2) == TEXT
    assert tesserine.read_fields(READABLE[kind](CONTAINER)).text_size == len(TEXT)
    with tesserine.Container(READABLE[kind](CONTAINER)) as container:
        assert container[100:200] == TEXT[100:200]


WRITABLE = {
    "bytearray": lambda size: bytearray(size),
    "memoryview of a bytearray": lambda size: memoryview(bytearray(size)),
    "mmap": lambda size: mmap.mmap(-1, size),
    "array of bytes": lambda size: array.array("B", bytes(size)),
    "numpy uint8": lambda size: numpy.zeros(size, dtype=numpy.uint8),
}


@pytest.mark.parametrize("kind", WRITABLE)
def test_every_writable_kind_takes_the_text(kind):
    out = WRITABLE[kind](len(TEXT))
    with tesserine.Decompressor(2) as decompressor:
        assert decompressor.decompress_into(CONTAINER, out) == len(TEXT)
    assert bytes(memoryview(out)) == TEXT


def test_the_text_is_written_in_place_and_nothing_past_it():
    around = bytearray(b"\xaa" * (len(TEXT) + 64))
    with tesserine.Decompressor(1) as decompressor:
        decompressor.decompress_into(CONTAINER, memoryview(around)[32:32 + len(TEXT) + 16])
    assert around[32:32 + len(TEXT)] == TEXT
    assert around[:32] == around[32 + len(TEXT):] == b"\xaa" * 32


def test_buffers_are_used_where_they_lie():
    # Had the container been copied on its way in, the library could not
    # see it overlap the text buffer.
    shared = bytearray(CONTAINER) + bytearray(len(TEXT))
    view = memoryview(shared)
    with tesserine.Decompressor(1) as decompressor, pytest.raises(tesserine.TesserineArgumentError) as refused:
        decompressor.decompress_into(view[:len(CONTAINER)], view[len(CONTAINER) - 1:])
    assert refused.value.result == 15


REFUSED = [
    ("a str", lambda: "text", TypeError),
    ("an int", lambda: 7, TypeError),
    ("a strided memoryview", lambda: memoryview(CONTAINER)[::2], ValueError),
    ("a Fortran-order array", lambda: numpy.asfortranarray(numpy.zeros((64, 64), dtype=numpy.uint8)), ValueError),
]


@pytest.mark.parametrize("name, make, error", REFUSED, ids=[case[0] for case in REFUSED])
def test_unusable_inputs_are_refused(name, make, error):
    with pytest.raises(error, match="^(data|container): "):
        tesserine.decompress(make())
    with pytest.raises(error, match="^data: "):
        tesserine.compress(make())


@pytest.mark.parametrize("out, error", [(b"x" * 60_000, TypeError), (numpy.zeros((400, 400))[:, ::2], ValueError)],
                         ids=["read-only bytes", "strided array"])
def test_unusable_outputs_are_refused(out, error):
    with tesserine.Decompressor(1) as decompressor, pytest.raises(error, match="^out: "):
        decompressor.decompress_into(CONTAINER, out)
