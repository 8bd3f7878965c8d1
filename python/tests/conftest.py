"""What the package's tests share: texts, the program's containers, hypothesis settings."""

import os
import random
import struct
import subprocess
from pathlib import Path

import pytest
from hypothesis import settings

# Quick and the same on every run: CI runs these on each change.
settings.register_profile("tesserine", derandomize=True, max_examples=40, deadline=None, database=None,
                          print_blob=False)
settings.load_profile("tesserine")

PREFIX = 279
SAMPLES = Path(os.environ.get("TESSERINE_SAMPLES", Path(__file__).resolve().parents[2] / "samples"))


def words_text(size: int, seed: int = 1, vocabulary: int = 3000) -> bytes:
    """`size` bytes of lowercase words from a vocabulary of `vocabulary` made-up words: a text
    whose blocks repeat, as a natural text's do, with no zero byte."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(2, 9)))
             for _ in range(vocabulary)]
    pieces, length = [], 0
    while length < size:
        piece = rng.choice(words) + (b"\n" if rng.random() < 0.08 else b" ")
        pieces.append(piece)
        length += len(piece)
    return b"".join(pieces)[:size]


def large_text(size: int) -> bytes:
    """A large text made quickly: a 1 MiB words text repeated, the last copy cut."""
    unit = words_text(1 << 20, seed=5)
    return (unit * (size // len(unit) + 1))[:size]


@pytest.fixture(scope="session")
def sample_text() -> bytes:
    return (SAMPLES / "tesserine_notes.txt").read_bytes()


@pytest.fixture(scope="session")
def sample_container() -> bytes:
    return (SAMPLES / "tesserine_notes.txt.QQ").read_bytes()


@pytest.fixture(scope="session")
def program():
    """The tesserine program of this build."""
    path = os.environ.get("TESSERINE_BINARY")
    if not path:
        pytest.skip("TESSERINE_BINARY names no program (CTest sets it)")
    return path


def program_container(program: str, folder: Path, text: bytes) -> bytes:
    """The container the tesserine program writes for `text`, in `folder` of its own."""
    (folder / "text").write_bytes(text)
    run = subprocess.run([program, "text"], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    return (folder / "text.QQ").read_bytes()


def with_field(container: bytes, offset: int, fmt: str, value: int) -> bytes:
    """The container with the field at `offset` set to `value` (little-endian struct `fmt`)."""
    field = struct.pack("<" + fmt, value)
    return container[:offset] + field + container[offset + len(field):]


def with_triad(container: bytes, block: int, value: int) -> bytes:
    """The container with whole block `block`'s triad set to `value`."""
    order, pool_length = container[270], struct.unpack_from("<i", container, 275)[0]
    assert order == 7
    at = PREFIX + pool_length + 3 * block
    return container[:at] + value.to_bytes(3, "big") + container[at + 3:]
