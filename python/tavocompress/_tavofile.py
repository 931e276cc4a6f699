"""TavoFile and open(): files of compressed members, as gzip.GzipFile and
bz2.BZ2File are for their formats.

What TavoFile writes is what the tavo command writes: one stream, then the
integrity trailer (unless checksum=False).  Reading takes any sequence of
members, with or without trailers, and checks every trailer it meets.
"""
from __future__ import annotations

import builtins
import io
import os
from typing import TYPE_CHECKING, Any, BinaryIO, Literal, TextIO, overload

from . import _trailer
from ._members import MemberReader
from ._tavo import Compressor, _Checksum64

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer, StrOrBytesPath, WriteableBuffer

_CLOSED, _READ, _WRITE = 0, 1, 2

# Each fill of the read buffer is one call into the extractor; io's default
# of 8 KiB would make that call's fixed cost count.
_READ_BUFFER_SIZE = 64 * 1024

# The modes of open() by the kind of file they give, for the type checker;
# "r" is binary, as gzip.open has it.
_BinaryMode = Literal["r", "rb", "w", "wb", "x", "xb", "a", "ab"]
_TextMode = Literal["rt", "wt", "xt", "at"]

_FILE_MODES = {"": "rb", "r": "rb", "rb": "rb", "w": "wb", "wb": "wb",
               "x": "xb", "xb": "xb", "a": "ab", "ab": "ab"}


class TavoFile(io.BufferedIOBase):
    """A file of compressed members, read or written as plain bytes.

    filename is a path (str, bytes or os.PathLike), opened here and closed
    by close(), or a binary file object, used as it is and left open.
    mode is "r"/"rb" (the default), "w"/"wb", "x"/"xb" or "a"/"ab";
    appending adds a member after those already there.  ascii and
    dictionary choose the stream that is written (see compress());
    checksum=False writes the bare stream without the integrity trailer;
    threads is checked as compress() checks it (0: every usable
    processor) and given to the compressor.

    Reading supports read, read1, readinto, readline, iteration, peek,
    seek (forward by reading on, backward by starting again from the
    beginning, which may be slow) and tell.  Memory use is bounded
    whatever the size of the file.
    """

    def __init__(self, filename: StrOrBytesPath | BinaryIO, mode: str = "rb", *,
                 ascii: bool = False, dictionary: int = 4096, checksum: bool = True,
                 threads: int = 1) -> None:
        self._fp = None
        self._closefp = False
        self._mode = _CLOSED
        file_mode = _FILE_MODES.get(mode)
        if file_mode is None:
            raise ValueError(f"Invalid mode: {mode!r}")
        if not isinstance(checksum, bool):
            raise TypeError(f"checksum must be a bool, not {type(checksum).__name__}")
        # The options are checked before any file is opened, so that a bad
        # argument never creates or truncates one.
        compressor = Compressor(ascii=ascii, dictionary=dictionary, threads=threads)
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, file_mode)
            self._closefp = True
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
        else:
            raise TypeError("filename must be a str, bytes, os.PathLike or file object")
        self._name = getattr(self._fp, "name", None) if self._closefp else getattr(filename, "name", None)
        if file_mode == "rb":
            self._mode = _READ
            self._buffer = io.BufferedReader(MemberReader(self._fp), _READ_BUFFER_SIZE)
        else:
            self._mode = _WRITE
            self._compressor = compressor
            self._checksum_wanted = checksum
            self._finish = True
            self._checksum = _Checksum64()
            self._size = 0

    # -- state --------------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._mode == _CLOSED

    @property
    def mode(self) -> str:
        return "rb" if self._mode == _READ else "wb"

    @property
    def name(self) -> Any:
        if self._name is None:
            raise AttributeError("the underlying file has no name")
        return self._name

    def _check_not_closed(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_can_read(self):
        self._check_not_closed()
        if self._mode != _READ:
            raise io.UnsupportedOperation("File not open for reading")

    def _check_can_write(self):
        self._check_not_closed()
        if self._mode != _WRITE:
            raise io.UnsupportedOperation("File not open for writing")

    def readable(self) -> bool:
        self._check_not_closed()
        return self._mode == _READ

    def writable(self) -> bool:
        self._check_not_closed()
        return self._mode == _WRITE

    def seekable(self) -> bool:
        return self.readable() and self._buffer.seekable()

    def fileno(self) -> int:
        self._check_not_closed()
        return self._fp.fileno()

    def close(self) -> None:
        if self._mode == _CLOSED:
            return
        try:
            if self._mode == _READ:
                self._buffer.close()
            elif self._finish:
                self._fp.write(self._compressor.flush())
                if self._checksum_wanted:
                    self._fp.write(_trailer.make(self._size, self._checksum))
        finally:
            try:
                if self._closefp:
                    self._fp.close()
            finally:
                self._fp = None
                self._closefp = False
                self._mode = _CLOSED
                self._buffer = None
                self._compressor = None

    def _abandon(self) -> None:
        """Closes a file being written without finishing its stream: no
        end marker, no trailer, so that what was written reads as cut
        short.  For a writer whose input failed; close() would make the
        part that was read look like the whole."""
        self._finish = False
        self.close()

    # -- reading ------------------------------------------------------------

    def read(self, size: int | None = -1) -> bytes:
        self._check_can_read()
        return self._buffer.read(size)

    def read1(self, size: int = -1) -> bytes:
        self._check_can_read()
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        return self._buffer.read1(size)

    def readinto(self, b: WriteableBuffer) -> int:
        self._check_can_read()
        return self._buffer.readinto(b)

    def readinto1(self, b: WriteableBuffer) -> int:
        self._check_can_read()
        return self._buffer.readinto1(b)

    def readline(self, size: int | None = -1) -> bytes:
        self._check_can_read()
        return self._buffer.readline(size)

    def peek(self, n: int = 0) -> bytes:
        """Bytes ahead of the position, without moving it: at least one
        unless at the end, possibly more than n."""
        self._check_can_read()
        return self._buffer.peek(n)

    # -- writing ------------------------------------------------------------

    def write(self, data: ReadableBuffer) -> int:
        """Compress data (a bytes-like object); return its length."""
        self._check_can_write()
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            data = memoryview(data)
            length = data.nbytes
        if length:
            out = self._compressor.compress(data)
            self._checksum.update(data)
            self._size += length
            if out:
                self._fp.write(out)
        return length

    def flush(self) -> None:
        """Hands what has been compressed so far to the underlying file.
        The stream stays open: a file is complete only after close()."""
        self._check_not_closed()
        if self._mode == _WRITE and hasattr(self._fp, "flush"):
            self._fp.flush()

    # -- position -----------------------------------------------------------

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves to an uncompressed offset.  Reading: any offset (backward
        starts again from the beginning of the file).  Writing: only
        forward, by writing zero bytes, as gzip does."""
        self._check_not_closed()
        if self._mode == _READ:
            if self._buffer.seekable():
                return self._buffer.seek(offset, whence)
            return self._seek_by_reading(offset, whence)
        if whence == io.SEEK_CUR:
            offset += self._size
        elif whence != io.SEEK_SET:
            raise ValueError("Seek from end not supported in write mode")
        if offset < self._size:
            raise OSError("Negative seek in write mode")
        zeros = bytes(min(io.DEFAULT_BUFFER_SIZE, offset - self._size))
        while self._size < offset:
            self.write(zeros[:offset - self._size])
        return self._size

    def _seek_by_reading(self, offset, whence):
        here = self._buffer.tell()
        target = {io.SEEK_SET: offset, io.SEEK_CUR: here + offset}.get(whence, -1)
        if target < here:
            raise io.UnsupportedOperation("only forward seeks on a file that cannot seek")
        while here < target:
            data = self._buffer.read(min(io.DEFAULT_BUFFER_SIZE, target - here))
            if not data:
                break
            here += len(data)
        return here

    def tell(self) -> int:
        self._check_not_closed()
        return self._buffer.tell() if self._mode == _READ else self._size


@overload
def open(filename: StrOrBytesPath | BinaryIO, mode: _BinaryMode = "rb", *, ascii: bool = False,
         dictionary: int = 4096, checksum: bool = True, threads: int = 1, encoding: None = None,
         errors: None = None, newline: None = None) -> TavoFile: ...


@overload
def open(filename: StrOrBytesPath | BinaryIO, mode: _TextMode, *, ascii: bool = False,
         dictionary: int = 4096, checksum: bool = True, threads: int = 1,
         encoding: str | None = None, errors: str | None = None,
         newline: str | None = None) -> TextIO: ...


@overload
def open(filename: StrOrBytesPath | BinaryIO, mode: str, *, ascii: bool = False,
         dictionary: int = 4096, checksum: bool = True, threads: int = 1,
         encoding: str | None = None, errors: str | None = None,
         newline: str | None = None) -> TavoFile | TextIO: ...


def open(filename: StrOrBytesPath | BinaryIO, mode: str = "rb", *, ascii: bool = False,
         dictionary: int = 4096, checksum: bool = True, threads: int = 1,
         encoding: str | None = None, errors: str | None = None,
         newline: str | None = None) -> TavoFile | TextIO:
    """Open a compressed file in binary or text mode, as gzip.open does.

    mode is one of "r", "rb", "w", "wb", "x", "xb", "a", "ab" (binary: a
    TavoFile is returned) or "rt", "wt", "xt", "at" (text: an
    io.TextIOWrapper around one, with encoding, errors and newline).
    filename is a path or a binary file object.  ascii, dictionary,
    checksum and threads are those of TavoFile.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
    else:
        for name, value in (("encoding", encoding), ("errors", errors), ("newline", newline)):
            if value is not None:
                raise ValueError(f"Argument '{name}' not supported in binary mode")
    file_mode = mode.replace("t", "")
    if "t" in mode and file_mode not in ("r", "w", "x", "a"):
        raise ValueError(f"Invalid mode: {mode!r}")
    binary = TavoFile(filename, file_mode, ascii=ascii, dictionary=dictionary, checksum=checksum,
                      threads=threads)
    if "t" in mode:
        return io.TextIOWrapper(binary, io.text_encoding(encoding), errors, newline)
    return binary
