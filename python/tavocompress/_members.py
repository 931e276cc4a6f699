"""Reading a sequence of members: decompress() over bytes in memory, and
the raw reader under TavoFile over a file.

Both walk the same way: expand a stream; if a trailer follows, check the
size and hash of what the stream gave; then, if bytes remain, they must
begin another stream.  Anything else after a stream is an error, as it is
for gzip, so that a damaged or mixed-up file never passes for a good one.
A member without a trailer is accepted: compress() and Compressor write
bare streams.
"""
from __future__ import annotations

import io
from typing import TYPE_CHECKING

from . import _trailer
from ._tavo import Decompressor, Error, _Checksum64, _extract_member

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer

BUFFER_SIZE = 128 * 1024

_TRUNCATED = "compressed file ended before the end-of-stream marker was reached"


def decompress(data: ReadableBuffer) -> bytes:
    """Expand the stream(s) in data, a bytes-like object.

    data may hold several streams one after another, each optionally
    followed by the integrity trailer that files carry; the result is
    the concatenation of their output, as gzip.decompress gives it, and
    empty data gives b"" as it does there.  A trailer that does not match
    raises Error, as do a bad header, a stream cut short and bytes after
    a stream that begin no stream.  (A file read with open() must hold a
    stream: an empty file is one cut off before its header.)
    """
    view = memoryview(data)
    if view.ndim != 1 or view.itemsize != 1:
        view = view.cast("B")
    pieces = []
    pos = 0
    while pos < len(view):
        if pieces and not _trailer.starts_stream(view[pos:pos + 2]):
            raise Error(_trailer.TRAILING_GARBAGE)
        output, end = _extract_member(view, pos)
        pieces.append(output)
        pos = end
        after = view[pos:pos + _trailer.SIZE]
        if _trailer.follows(after):
            _trailer.check(after, len(output), _Checksum64(output))
            pos += _trailer.SIZE
    return pieces[0] if len(pieces) == 1 else b"".join(pieces)


class MemberReader(io.RawIOBase):
    """The expanded bytes of a file of members, read in bounded pieces.

    Only a Decompressor's window, one block of input and the bytes
    read ahead to judge what follows a stream are held at any time.
    """

    def __init__(self, fp):
        self._fp = fp
        # A file object may offer no more than read().
        self._seekable = bool(getattr(fp, "seekable", None) and fp.seekable())
        self._start = fp.tell() if self._seekable else 0
        self._restart()

    def _restart(self):
        self._ahead = b""  # read from fp, not yet handed to a decompressor
        self._decompressor = None
        self._members = 0
        self._pos = 0
        self._size = -1  # total once the end has been reached
        self._eof = False

    def readable(self):
        return True

    def seekable(self):
        return self._seekable

    def close(self):
        self._decompressor = None
        super().close()

    def _fill(self, count):
        """Reads ahead until count bytes wait or the file ends."""
        while len(self._ahead) < count:
            chunk = self._fp.read(max(BUFFER_SIZE, count - len(self._ahead)))
            if not chunk:
                return
            self._ahead += chunk

    def _next_input(self):
        if self._ahead:
            chunk, self._ahead = self._ahead, b""
            return chunk
        return self._fp.read(BUFFER_SIZE)

    def _begin_member(self):
        self._fill(2)
        if not self._ahead:
            if not self._members:  # an empty file: cut off before its header
                raise Error(_TRUNCATED)
            return False
        if self._members and not _trailer.starts_stream(self._ahead[:2]):
            raise Error(_trailer.TRAILING_GARBAGE)
        self._decompressor = Decompressor()
        self._checksum = _Checksum64()
        self._member_size = 0
        return True

    def _end_member(self):
        self._ahead = self._decompressor.unused_data + self._ahead
        self._decompressor = None
        self._members += 1
        self._fill(_trailer.SIZE)
        if _trailer.follows(self._ahead):
            _trailer.check(self._ahead, self._member_size, self._checksum)
            self._ahead = self._ahead[_trailer.SIZE:]

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[:len(data)] = data
        return len(data)

    def readall(self):
        # Pieces larger than io's default, which would cost one call each
        # 8 KiB; still bounded, so no piece of the stream is held whole.
        pieces = []
        while True:
            data = self.read(BUFFER_SIZE * 4)
            if not data:
                return b"".join(pieces)
            pieces.append(data)

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        if not size or self._eof:
            return b""
        while True:
            if self._decompressor is None and not self._begin_member():
                self._eof = True
                self._size = self._pos
                return b""
            if self._decompressor.needs_input:
                chunk = self._next_input()
                if not chunk:
                    raise Error(_TRUNCATED)
            else:
                chunk = b""
            data = self._decompressor.decompress(chunk, size)
            if data:
                self._checksum.update(data)
                self._member_size += len(data)
            if self._decompressor.eof:
                self._end_member()
            if data:
                self._pos += len(data)
                return data

    def _rewind(self):
        if not self._seekable:
            raise io.UnsupportedOperation("backward seek on a file that cannot seek")
        self._fp.seek(self._start)
        self._restart()

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(io.DEFAULT_BUFFER_SIZE):
                    pass
            offset += self._size
        elif whence != io.SEEK_SET:
            raise ValueError(f"Invalid value for whence: {whence}")
        if offset < self._pos:
            self._rewind()
        offset -= self._pos
        while offset > 0:
            data = self.read(min(io.DEFAULT_BUFFER_SIZE, offset))
            if not data:
                break
            offset -= len(data)
        return self._pos

    def tell(self):
        return self._pos
