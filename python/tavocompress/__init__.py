"""Compression in the TavoCompress stream format, in the shape of the
standard library's gzip, bz2 and lzma modules.

A stream is a two-byte header (literal mode, dictionary size) and an LZ77
bit stream with fixed prefix codes, closed by an end marker.  It carries no
length or checksum; files written by open() (and by the tavo command) add
an integrity trailer after each stream, which reading checks.

    >>> import tavocompress
    >>> data = b"to be or not to be, " * 100
    >>> packed = tavocompress.compress(data)
    >>> tavocompress.decompress(packed) == data
    True
    >>> with tavocompress.open("notes.txt.tvc", "wt", encoding="utf-8") as f:
    ...     _ = f.write("hello\\n")

compress(), decompress()     one-shot, on bytes-like objects
Compressor, Decompressor     incremental, as bz2 and lzma have them
open(), TavoFile             files, binary or text
Error                        a bad or damaged stream (a ValueError)

The engines run without the interpreter lock, so threads compress and
extract in parallel.  Run ``python3 -m tavocompress --help`` for the
command line.
"""
from ._tavo import Compressor, Decompressor, Error, compress, decompress, __version__
from ._tavofile import TavoFile, open

# help() and tracebacks name them where users find them.
for _public in (decompress, TavoFile, open):
    _public.__module__ = __name__
del _public

__all__ = ["compress", "decompress", "Compressor", "Decompressor", "TavoFile", "open", "Error",
           "__version__"]
