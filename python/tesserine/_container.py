"""Container: a read-only view of a container, restored by ranges on demand."""

import mmap
import os
import stat

from . import _errors
from ._fields import read_fields
from ._tesserine import PREFIX_LENGTH, Decompressor, decompress, decompress_range

_DEFAULT_CHUNK = 1 << 20


class Container:
    """A container's text, restored only where it is read.

    `Container(buffer)` reads any C-contiguous buffer in place; `tesserine.open(path)` maps a file.
    len() is the text's length; c[a:b] and c.read(offset, length) restore that range alone,
    c[i] one byte, c.iter_chunks(size) the whole text piece by piece, c.tobytes() all of it.
    With `threads` other than 1, long reads are spread over a Decompressor of that many workers,
    which one thread uses at a time; with 1 (the default) any number of threads may read at once.
    The whole container is checked when it is made (its fields and its length); an index is
    checked when a read covers it. close(), or the end of a with block, lets the buffer go (unmaps
    the file); after it every read raises ValueError.
    """

    def __init__(self, buffer, *, threads: int = 1) -> None:
        """A view of the container in `buffer`, checked whole; DamagedContainerError if it is not one."""
        self._mapping = None
        self._path = None
        self._view = memoryview(buffer)
        try:
            self._fields = read_fields(self._view)
            decompress_range(self._view, 0, 0)  # the whole length, against the fields
            self._decompressor = None if threads == 1 else Decompressor(threads)
        except BaseException:
            self._view.release()
            raise

    @classmethod
    def _of_mapping(cls, mapping: mmap.mmap, path, threads: int) -> "Container":
        try:
            container = cls(mapping, threads=threads)
        except BaseException:
            mapping.close()
            raise
        container._mapping = mapping
        container._path = path
        return container

    @property
    def fields(self):
        """The container's fields (tesserine.Fields)."""
        return self._fields

    @property
    def closed(self) -> bool:
        """True once close() has let the buffer go."""
        return self._view is None

    def __len__(self) -> int:
        return self._fields.text_size

    def _usable_view(self) -> memoryview:
        view = self._view
        if view is None:
            raise ValueError("the container is closed")
        if self._mapping is not None:
            self._check_file_length()
        return view

    def _check_file_length(self) -> None:
        # A mapped page past the file's end faults (SIGBUS) when read: a file
        # cut since it was mapped is refused before the library reads it.
        now = self._mapping.size()
        needed = self._fields.container_size
        if now < needed:
            raise _errors.DamagedContainerError(
                _errors.CONTAINER_TRUNCATED,
                f"{os.fsdecode(self._path)}: the file was cut to {now:,} bytes since it was opened; "
                f"the container has {needed:,}")

    def read(self, offset: int = 0, length=None) -> bytes:
        """Bytes offset to offset + length - 1 of the text (to its end if length is None).
        TesserineArgumentError (a ValueError) when the range does not lie inside the text."""
        view = self._usable_view()
        if length is None:
            length = max(len(self) - offset, 0) if isinstance(offset, int) else 0
        if self._decompressor is not None:
            return self._decompressor.decompress_range(view, offset, length)
        return decompress_range(view, offset, length)

    def __getitem__(self, key):
        """c[i], one byte as an int, or c[a:b], bytes, as for bytes; a step other than 1 is refused."""
        if isinstance(key, slice):
            start, stop, step = key.indices(len(self))
            if step != 1:
                raise ValueError("a Container slice takes no step other than 1; slice the bytes read instead")
            return self.read(start, max(stop - start, 0))
        if not hasattr(key, "__index__"):
            raise TypeError(f"Container indices must be integers or slices, not {type(key).__name__}")
        index = key.__index__()
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError("Container index out of range")
        return self.read(index, 1)[0]

    def iter_chunks(self, size: int = _DEFAULT_CHUNK):
        """The text from its start, in pieces of `size` bytes (the last may be shorter): a pass over
        the whole text that holds one piece at a time."""
        if not isinstance(size, int) or isinstance(size, bool):
            raise TypeError(f"size: an int is required, not '{type(size).__name__}'")
        if size <= 0:
            raise ValueError("size: must be positive")
        for offset in range(0, len(self), size):
            yield self.read(offset, min(size, len(self) - offset))

    def tobytes(self) -> bytes:
        """The whole text."""
        view = self._usable_view()
        if self._decompressor is not None:
            return self._decompressor.decompress(view)
        return decompress(view)

    def close(self) -> None:
        """Lets the buffer go, unmaps the file and frees the workers; closing again does nothing.
        RuntimeError while another thread is reading."""
        if self._view is None:
            return
        try:
            self._view.release()
        except BufferError:
            raise RuntimeError("the container can't be closed while another thread reads it") from None
        self._view = None
        if self._decompressor is not None:
            self._decompressor.close()
        if self._mapping is not None:
            self._mapping.close()

    def __enter__(self) -> "Container":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self):,} bytes of text"
        where = f" of {os.fsdecode(self._path)!r}" if self._path is not None else ""
        return f"<tesserine.Container{where}, {state}>"


def open(path, *, threads: int = 1) -> Container:  # noqa: A001 - as gzip.open
    """A Container over the file at `path`, mapped read-only.

    The file's length is checked again before every read, and a file cut since it was opened
    raises DamagedContainerError. A cut in the instant between that check and the library's
    read still faults the process (SIGBUS), as any mapped file does: map only files that nobody
    cuts while they are open, and read others into memory, Container(pathlib.Path(p).read_bytes()).
    """
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise ValueError(f"{os.fsdecode(path)}: not a regular file")
        # The fields first, from bytes read: an empty or short file is
        # refused as a short container, before a map that can't be made.
        read_fields(os.pread(fd, PREFIX_LENGTH, 0))
        mapping = mmap.mmap(fd, 0, access=mmap.ACCESS_READ)
    finally:
        os.close(fd)
    return Container._of_mapping(mapping, path, threads)

