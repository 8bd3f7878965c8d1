"""Damaged and short containers, wrong arguments and denied memory: each its own exception."""

import os
import subprocess
import sys
import textwrap

import pytest

import tesserine
from conftest import with_field, with_triad, words_text

TEXT = words_text(20_000, seed=6)
GOOD = tesserine.compress(TEXT)

DAMAGED = {
    "empty": (b"", 7),
    "shorter than its fields": (GOOD[:278], 7),
    "cut by a byte": (GOOD[:-1], 12),
    "a byte appended": (GOOD + b"\0", 13),
    "order 0": (with_field(GOOD, 270, "B", 0), 8),
    "negative text size": (with_field(GOOD, 271, "i", -1), 9),
    "text size above the limit": (with_field(GOOD, 271, "i", tesserine.MAX_TEXT_SIZE + 1), 9),
    "pool not whole blocks": (with_field(GOOD, 275, "i", 7 * 100 + 3), 10),
    "an index past the pool": (with_triad(GOOD, 1000, 0xFFFFFF), 14),
}


def restore_into(container):
    with tesserine.Decompressor(2) as decompressor:
        decompressor.decompress_into(container, bytearray(len(TEXT)))


RESTORES = {
    "decompress": tesserine.decompress,
    "decompress, 7 threads": lambda container: tesserine.decompress(container, threads=7),
    "Decompressor.decompress_into": restore_into,
    "Container": tesserine.Container,
    "decompress_range of the whole": lambda container: tesserine.decompress_range(container, 0, len(TEXT)),
}


# A Container checks an index only when a read covers it
# (test_container.py), not when it is made.
CASES = [(damage, restore) for damage in DAMAGED for restore in RESTORES
         if not (restore == "Container" and DAMAGED[damage][1] == 14)]


@pytest.mark.parametrize("damage, restore", CASES)
def test_damage_raises_damaged_container_error(damage, restore):
    container, result = DAMAGED[damage]
    with pytest.raises(tesserine.DamagedContainerError) as raised:
        RESTORES[restore](container)
    assert raised.value.result == result
    assert raised.value.message == str(raised.value) != ""
    assert isinstance(raised.value, tesserine.TesserineError) and not isinstance(raised.value, ValueError)


def test_read_fields_checks_the_fields_alone():
    assert tesserine.read_fields(GOOD[:279]) == tesserine.read_fields(GOOD)
    for damage in ["shorter than its fields", "order 0", "negative text size", "pool not whole blocks"]:
        container, result = DAMAGED[damage]
        with pytest.raises(tesserine.DamagedContainerError) as raised:
            tesserine.read_fields(container)
        assert raised.value.result == result


WRONG_ARGUMENTS = [
    ("negative threads", lambda: tesserine.compress(TEXT, threads=-1), ValueError, "threads"),
    ("threads as a str", lambda: tesserine.Decompressor("2"), TypeError, "threads"),
    ("positional threads", lambda: tesserine.compress(TEXT, 2), TypeError, ""),
    ("negative offset", lambda: tesserine.decompress_range(GOOD, -1, 2), ValueError, "offset"),
    ("offset as a float", lambda: tesserine.decompress_range(GOOD, 1.0, 2), TypeError, "offset"),
    ("huge length", lambda: tesserine.decompress_range(GOOD, 0, 1 << 80), ValueError, "length"),
    ("range past the end", lambda: tesserine.decompress_range(GOOD, len(TEXT) - 1, 2), ValueError, "range"),
    ("offset past the end", lambda: tesserine.decompress_range(GOOD, len(TEXT) + 1, 0), ValueError, "range"),
    ("chunk size 0", lambda: list(tesserine.Container(GOOD).iter_chunks(0)), ValueError, "size"),
    ("a step of 2", lambda: tesserine.Container(GOOD)[0:10:2], ValueError, "step"),
]


@pytest.mark.parametrize("name, call, error, named", WRONG_ARGUMENTS, ids=[case[0] for case in WRONG_ARGUMENTS])
def test_wrong_arguments(name, call, error, named):
    with pytest.raises(error, match=named):
        call()


def test_a_range_outside_the_text_carries_its_result():
    with pytest.raises(tesserine.TesserineArgumentError) as raised:
        tesserine.decompress_range(GOOD, len(TEXT), 1)
    assert raised.value.result == 17


def test_a_damaged_container_is_named_before_a_wrong_range():
    with pytest.raises(tesserine.DamagedContainerError):
        tesserine.decompress_range(GOOD[:-1], len(TEXT) + 5, 1)


def test_a_small_output_names_the_size_needed():
    with tesserine.Decompressor(1) as decompressor, pytest.raises(tesserine.OutputTooSmallError) as raised:
        decompressor.decompress_into(GOOD, bytearray(len(TEXT) - 1))
    assert raised.value.result == 5 and raised.value.needed == len(TEXT)
    assert f"{len(TEXT):,} bytes" in str(raised.value)
    assert isinstance(raised.value, ValueError)


def test_memory_denied_to_the_library_is_a_memory_error(tmp_path):
    # In a process of its own under an address-space limit that leaves
    # room for the container's bound but not for the 8 bytes per byte of
    # text the sort needs.
    script = textwrap.dedent("""
        import resource, sys
        import tesserine
        text = bytes(range(256)) * (24 << 12)
        with open("/proc/self/statm") as statm:
            used = int(statm.read().split()[0]) * resource.getpagesize()
        limit = used + tesserine.compress_bound(len(text)) + 2 * len(text)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            tesserine.compress(text)
        except tesserine.TesserineMemoryError as error:
            assert isinstance(error, MemoryError) and error.result == 6, error
            print("refused:", error)
            sys.exit(0)
        sys.exit("compressed under the limit")
        """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=dict(os.environ))
    assert run.returncode == 0, run.stdout + run.stderr
    assert "refused:" in run.stdout
