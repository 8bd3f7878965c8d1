"""The tesserine package beside python3-lz4 and python3-zstandard, each result checked.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/peers.py \
        [--library build/libtesserine.so.0] [--rounds 5] [--reads 2000] [--max-bytes N] [--quick] TEXT...

For each text, in one run, three tables:
- whole texts: compressed and restored by tesserine (one call on one thread, and threads=0),
  lz4.block, lz4.frame and zstandard level 3 (without and with its threads), the median
  wall time of --rounds rounds, every restore compared with the text and tesserine's
  containers with each other;
- the package against the C call: the same libtesserine.so.0 called through ctypes into the
  same buffer, one thread and every core;
- 4 KiB reads at random offsets: through tesserine.Container, and from 64 KiB frames of
  lz4.frame and zstandard, each read compared with the text.
--quick cuts each text to 1 MiB and runs one round of 200 reads: a check that it works.
"""

import argparse
import ctypes
import os
import random
import statistics
import sys
import time
from pathlib import Path

import lz4.block
import lz4.frame
import zstandard

import tesserine

READ_SIZE = 4096
FRAME_SIZE = 64 * 1024


def median_seconds(call, rounds: int):
    """(median wall seconds of `rounds` calls, the last call's result)."""
    times, result = [], None
    for _ in range(rounds):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def check(condition: bool, what: str) -> None:
    if not condition:
        sys.exit(f"peers.py: {what}")


def whole_text_contenders():
    """(name, compress, decompress) for each contender; decompress takes what compress gave."""
    zstd_compressor = zstandard.ZstdCompressor(level=3)
    zstd_threaded = zstandard.ZstdCompressor(level=3, threads=-1)
    zstd_decompressor = zstandard.ZstdDecompressor()
    # threads=0 makes a context for the call, its threads started and
    # ended each time; the contexts kept do that once.
    compressor, decompressor = tesserine.Compressor(0), tesserine.Decompressor(0)
    return [
        ("tesserine, one call", tesserine.compress, tesserine.decompress),
        ("tesserine, threads=0", lambda text: tesserine.compress(text, threads=0),
         lambda container: tesserine.decompress(container, threads=0)),
        ("tesserine, contexts kept (0)", compressor.compress, decompressor.decompress),
        ("lz4.block", lz4.block.compress, lz4.block.decompress),
        ("lz4.frame", lz4.frame.compress, lz4.frame.decompress),
        ("zstandard -3", zstd_compressor.compress, zstd_decompressor.decompress),
        ("zstandard -3, threads", zstd_threaded.compress, zstd_decompressor.decompress),
    ]


def time_whole_texts(text: bytes, rounds: int) -> list:
    rows, containers = [], {}
    for name, compress, decompress in whole_text_contenders():
        compress_s, packed = median_seconds(lambda: compress(text), rounds)
        decompress_s, restored = median_seconds(lambda: decompress(packed), rounds)
        check(restored == text, f"{name} restored another text")
        if name.startswith("tesserine"):
            containers[name] = packed
        rows.append([name, len(packed) / max(len(text), 1), compress_s, decompress_s])
    check(len(set(containers.values())) == 1, "tesserine's containers differ between thread counts")
    lz4_block_s = next(row[3] for row in rows if row[0] == "lz4.block")
    for row in rows:
        row.append(row[3] / lz4_block_s)
    return rows


class CLibrary:
    """The C calls of libtesserine.so.0 through ctypes, which releases the GIL as the package does."""

    def __init__(self, path: str) -> None:
        library = ctypes.CDLL(path)
        size = ctypes.c_size_t
        library.tesserine_decompress.argtypes = [ctypes.c_char_p, size, ctypes.c_void_p, size,
                                                 ctypes.POINTER(size)]
        library.tesserine_decompress_using.argtypes = [ctypes.c_void_p, ctypes.c_char_p, size, ctypes.c_void_p,
                                                       size, ctypes.POINTER(size)]
        library.tesserine_alloc_decompressor.argtypes = [ctypes.c_uint]
        library.tesserine_alloc_decompressor.restype = ctypes.c_void_p
        library.tesserine_free_decompressor.argtypes = [ctypes.c_void_p]
        library.tesserine_version_string.restype = ctypes.c_char_p
        self.library = library
        self.version = library.tesserine_version_string().decode()

    def restore_into(self, context, container: bytes, out) -> int:
        text_size = ctypes.c_size_t(0)
        address = ctypes.addressof(ctypes.c_char.from_buffer(out))
        if context is None:
            result = self.library.tesserine_decompress(container, len(container), address, len(out),
                                                       ctypes.byref(text_size))
        else:
            result = self.library.tesserine_decompress_using(context, container, len(container), address,
                                                             len(out), ctypes.byref(text_size))
        check(result == 0, f"the C call failed with result {result}")
        return text_size.value


def time_overhead(library: CLibrary, text: bytes, rounds: int) -> list:
    container = tesserine.compress(text, threads=0)
    out = bytearray(len(text))
    rows = []
    for threads in (1, 0):
        context = library.library.tesserine_alloc_decompressor(threads)
        check(bool(context), "the C library gave no context")
        with tesserine.Decompressor(threads) as decompressor:
            # In turns, each into the buffer just cleared and checked the
            # same way, so that both meet the machine in the same state.
            package_times, c_times = [], []
            for _ in range(rounds):
                out[:] = bytes(len(out))
                package_times.append(median_seconds(lambda: decompressor.decompress_into(container, out), 1)[0])
                check(out == text, "the package restored another text")
                out[:] = bytes(len(out))
                c_times.append(median_seconds(lambda: library.restore_into(context, container, out), 1)[0])
                check(out == text, "the C call restored another text")
        library.library.tesserine_free_decompressor(context)
        package_s, c_s = statistics.median(package_times), statistics.median(c_times)
        rows.append([f"decompress_into, threads={threads}", package_s, c_s, package_s / c_s])
    return rows


def frames_of(text: bytes, compress) -> list:
    return [compress(text[at:at + FRAME_SIZE]) for at in range(0, len(text), FRAME_SIZE)]


def read_from_frames(frames: list, decompress, offset: int, length: int) -> bytes:
    """Bytes offset to offset + length - 1 from independent frames: each frame the range touches,
    restored whole."""
    first, last = offset // FRAME_SIZE, (offset + length - 1) // FRAME_SIZE
    joined = b"".join(decompress(frames[index]) for index in range(first, last + 1))
    start = offset - first * FRAME_SIZE
    return joined[start:start + length]


def time_reads(text: bytes, reads: int) -> list:
    rng = random.Random(4096)
    offsets = [rng.randrange(0, max(len(text) - READ_SIZE, 0) + 1) for _ in range(reads)]
    length = min(READ_SIZE, len(text))
    zstd_decompressor = zstandard.ZstdDecompressor()
    lz4_frames = frames_of(text, lz4.frame.compress)
    zstd_frames = frames_of(text, zstandard.ZstdCompressor(level=3).compress)
    container = tesserine.Container(tesserine.compress(text, threads=0))
    readers = [
        ("tesserine.Container", lambda offset: container.read(offset, length)),
        ("lz4.frame, 64 KiB frames",
         lambda offset: read_from_frames(lz4_frames, lz4.frame.decompress, offset, length)),
        ("zstandard -3, 64 KiB frames",
         lambda offset: read_from_frames(zstd_frames, zstd_decompressor.decompress, offset, length)),
    ]
    rows = []
    for name, read in readers:
        for offset in offsets[:50]:
            check(read(offset) == text[offset:offset + length], f"{name} read other bytes at {offset}")
        start = time.perf_counter()
        for offset in offsets:
            read(offset)
        rows.append([name, (time.perf_counter() - start) / len(offsets) * 1e6])
    container.close()
    lz4_us = rows[1][1]
    for row in rows:
        row.append(row[1] / lz4_us)
    return rows


def print_table(title: str, header: list, rows: list, formats: list) -> None:
    print(f"\n{title}\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" if index == 0 else "---:" for index in range(len(header))) + "|")
    for row in rows:
        print("| " + " | ".join(format(value, style) for value, style in zip(row, formats)) + " |")


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("texts", nargs="+", type=Path)
    parser.add_argument("--library", default="libtesserine.so.0",
                        help="the libtesserine.so.0 that ctypes calls (the package's own, for a fair figure)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--reads", type=int, default=2000)
    parser.add_argument("--max-bytes", type=int, default=None, help="use only the first N bytes of each text")
    parser.add_argument("--quick", action="store_true", help="1 MiB of each text, one round, 200 reads")
    options = parser.parse_args()
    if options.quick:
        options.rounds, options.reads, options.max_bytes = 1, 200, min(options.max_bytes or 1 << 20, 1 << 20)
    return options


def main() -> int:
    options = arguments()
    library = CLibrary(options.library)
    check(library.version == tesserine.library_version,
          f"ctypes loaded library {library.version}, the package {tesserine.library_version}")
    cpus = len(os.sched_getaffinity(0))
    print(f"tesserine {tesserine.__version__} (library {tesserine.library_version}), "
          f"lz4 {lz4.library_version_string()}, zstandard {zstandard.__version__}; {cpus} CPUs; "
          f"medians of {options.rounds} rounds, wall seconds")
    for path in options.texts:
        text = path.read_bytes()[:options.max_bytes]
        name = f"{path.name} ({len(text):,} bytes)"
        print_table(f"## {name}: whole texts", ["tool", "ratio", "comp. s", "decomp. s", "decomp. / lz4.block"],
                    time_whole_texts(text, options.rounds), ["", ".4f", ".5f", ".5f", ".3f"])
        print_table(f"## {name}: the package against the C call through ctypes",
                    ["call", "package s", "C s", "package / C"],
                    time_overhead(library, text, options.rounds), ["", ".5f", ".5f", ".3f"])
        print_table(f"## {name}: {READ_SIZE}-byte reads at {options.reads} random offsets",
                    ["reader", "µs a read", "/ lz4.frame"], time_reads(text, options.reads), ["", ".2f", ".3f"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
