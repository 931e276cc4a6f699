"""The integrity trailer that follows a stream in a file, and the test for
where a stream may begin.

A file is a sequence of members: one stream, then (by default) 20 bytes:
the magic b"TVCK", the number of uncompressed bytes and their XXH64 hash
(seed 0), both little-endian 64-bit.  The magic's first byte, 0x54, cannot
begin a stream, whose first byte is the literal mode 0 or 1; so what follows
a stream is told apart by its first bytes alone.
"""
import struct

from ._tavo import Error, _Checksum64

MAGIC = b"TVCK"
_LAYOUT = struct.Struct("<4sQQ")
SIZE = _LAYOUT.size  # 20

assert SIZE == 4 + 8 + 8


def make(size: int, checksum: "_Checksum64") -> bytes:
    """The trailer of a member of size bytes whose hash is in checksum."""
    return _LAYOUT.pack(MAGIC, size & 0xFFFF_FFFF_FFFF_FFFF, checksum.intdigest())


def starts_stream(head: bytes) -> bool:
    """Whether head (the next two bytes) is a stream header: literal mode 0
    or 1, dictionary code 4, 5 or 6."""
    return len(head) >= 2 and head[0] in (0, 1) and head[1] in (4, 5, 6)


def follows(after: bytes) -> bool:
    """Whether after (up to SIZE bytes that follow a stream) begins with a
    trailer, whole or cut short."""
    head = bytes(after[:len(MAGIC)])
    return bool(head) and MAGIC.startswith(head)


def check(after: bytes, size: int, checksum: "_Checksum64") -> None:
    """Checks the trailer at the start of after against a member of size
    bytes with the hash in checksum; raises Error if it is cut short or
    does not match."""
    if len(after) < SIZE:
        raise Error("the integrity trailer is cut short: the file is truncated")
    magic, recorded_size, recorded_hash = _LAYOUT.unpack(bytes(after[:SIZE]))
    assert magic == MAGIC
    if recorded_size != size & 0xFFFF_FFFF_FFFF_FFFF:
        raise Error(f"integrity check failed: the trailer records {recorded_size} bytes, "
                    f"the stream gave {size}")
    if recorded_hash != checksum.intdigest():
        raise Error("integrity check failed: the data does not match the trailer's checksum")


TRAILING_GARBAGE = "trailing data after a stream that is neither a stream nor a trailer"
