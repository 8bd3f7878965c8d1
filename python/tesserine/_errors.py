"""The exceptions of the tesserine package, one class per kind of failure.

Every failure the library reports is a TesserineError carrying its result
(the library's int) and message; the kinds that are also a wrong argument
or denied memory derive from ValueError or MemoryError too, so that code
catching those catches them.
"""

# The library's results (include/tesserine.h), by name.
NULL_ARGUMENT = 1
TEXT_TOO_LARGE = 3
TOO_MANY_BLOCKS = 4
CAPACITY_TOO_SMALL = 5
OUT_OF_MEMORY = 6
CONTAINER_TOO_SHORT = 7
BAD_ORDER = 8
BAD_TEXT_SIZE = 9
BAD_POOL_LENGTH = 10
POOL_TOO_LONG = 11
CONTAINER_TRUNCATED = 12
CONTAINER_TOO_LONG = 13
INDEX_OUT_OF_RANGE = 14
BUFFERS_OVERLAP = 15
RANGE_OUTSIDE_TEXT = 17


class TesserineError(Exception):
    """A call of the library failed: `.result` is its result, `.message` its text."""

    def __init__(self, result: int, message: str) -> None:
        """The failure of result `result`, told by `message`."""
        super().__init__(message)
        self.result = result
        self.message = message


class DamagedContainerError(TesserineError):
    """The container is damaged: too short, cut, too long, or with a field or an index out of range."""


class TesserineArgumentError(TesserineError, ValueError):
    """The arguments can't work together: a range outside the text, buffers that overlap."""


class OutputTooSmallError(TesserineArgumentError):
    """The output buffer is too small: `.needed` bytes would do."""

    def __init__(self, result: int, message: str, needed: int) -> None:
        """The failure `result`, told by `message`, where `needed` bytes would do."""
        super().__init__(result, message)
        self.needed = needed


class TesserineMemoryError(TesserineError, MemoryError):
    """The library was denied the memory (or a thread) it needed."""


_DAMAGED = frozenset({CONTAINER_TOO_SHORT, BAD_ORDER, BAD_TEXT_SIZE, BAD_POOL_LENGTH, POOL_TOO_LONG,
                      CONTAINER_TRUNCATED, CONTAINER_TOO_LONG, INDEX_OUT_OF_RANGE})
_ARGUMENT = frozenset({NULL_ARGUMENT, BUFFERS_OVERLAP, RANGE_OUTSIDE_TEXT})


def _error_for(result: int, message: str, needed: int = 0, capacity: int = 0) -> TesserineError:
    """The exception for the library's `result` (called by the extension)."""
    if result == CAPACITY_TOO_SMALL:
        return OutputTooSmallError(
            result, f"{message}: the output needs {needed:,} bytes, the buffer has {capacity:,}", needed)
    if result == OUT_OF_MEMORY:
        return TesserineMemoryError(result, message)
    if result in _DAMAGED:
        return DamagedContainerError(result, message)
    if result in _ARGUMENT:
        return TesserineArgumentError(result, message)
    return TesserineError(result, message)
