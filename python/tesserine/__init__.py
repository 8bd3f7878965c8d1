"""Tesserine's .QQ containers in Python, made and restored by libtesserine.

    import tesserine
    container = tesserine.compress(text)             # the tesserine program's bytes
    text = tesserine.decompress(container, threads=0)
    with tesserine.open("notes.txt.QQ") as c:        # mapped, restored by ranges
        head = c[:4096]

Every argument that takes bytes takes any C-contiguous buffer (bytes,
bytearray, memoryview, mmap, array, NumPy arrays) without a copy, and every
call releases the GIL while the library works. See doc/python.md.
"""

from ._errors import (DamagedContainerError, OutputTooSmallError, TesserineArgumentError, TesserineError,
                      TesserineMemoryError)
from ._tesserine import (MAX_POOL_ENTRIES, MAX_TEXT_SIZE, PREFIX_LENGTH, Compressor, Decompressor,
                         __version__, compress, compress_bound, decompress, decompress_range,
                         library_version)
from ._fields import Fields, read_fields
from ._container import Container, open  # noqa: A001 - tesserine.open, as gzip.open

__all__ = ["Compressor", "Container", "DamagedContainerError", "Decompressor", "Fields", "MAX_POOL_ENTRIES",
           "MAX_TEXT_SIZE", "OutputTooSmallError", "PREFIX_LENGTH", "TesserineArgumentError", "TesserineError",
           "TesserineMemoryError", "__version__", "compress", "compress_bound", "decompress",
           "decompress_range", "library_version", "open", "read_fields"]
