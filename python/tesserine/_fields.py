"""A container's fields, read from its first bytes alone."""

from collections import namedtuple

from ._tesserine import _read_fields

Fields = namedtuple("Fields", "order text_size pool_length container_size")
Fields.__doc__ = """A container's fields: bytes per block, the text's length, the pool's length
and the whole container's length."""


def read_fields(prefix) -> Fields:
    """The fields of the container that starts with `prefix` (its first 279 bytes are enough),
    without restoring it: DamagedContainerError for a field out of range or too few bytes."""
    return Fields(*_read_fields(prefix))
