"""What the tests share: the C library through ctypes, the corpus, and
Hypothesis settings that suit engines which run for a while on big inputs."""
import ctypes
import os
import pathlib

import pytest
from hypothesis import HealthCheck, settings

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT / "corpus"

settings.register_profile("tavo", deadline=None, database=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.load_profile("tavo")

# Every header the format has: literal mode (ascii) by dictionary size.
HEADERS = [(ascii, dictionary) for ascii in (False, True) for dictionary in (1024, 2048, 4096)]


def header_id(header):
    ascii, dictionary = header
    return f"{'ascii' if ascii else 'binary'}-{dictionary}"


def corpus_file(relative):
    path = CORPUS / relative
    if not path.exists():
        pytest.skip(f"{path} is missing")
    return path.read_bytes()


class CLibrary:
    """The shared library built by CMake, for streams to compare with."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.tavo_compress_bound.restype = ctypes.c_size_t
        self.lib.tavo_compress_bound.argtypes = [ctypes.c_size_t]
        self.lib.tavo_compress.restype = ctypes.c_int32
        self.lib.tavo_compress.argtypes = [
            ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t),
            ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]

    def compress(self, data, ascii, dictionary):
        capacity = self.lib.tavo_compress_bound(len(data))
        out = ctypes.create_string_buffer(capacity)
        size = ctypes.c_size_t(0)
        result = self.lib.tavo_compress(out, capacity, ctypes.byref(size), data, len(data),
                                        int(ascii), dictionary, 1)
        assert result == 0, f"tavo_compress returned {result}"
        return out.raw[:size.value]

    def pipe_compress(self, data):
        """PipeCompress: binary literals, 4096-byte dictionary."""
        read_type = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p,
                                     ctypes.POINTER(ctypes.c_int32), ctypes.c_void_p)
        write_type = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32),
                                      ctypes.c_void_p)
        position = [0]
        pieces = []

        def read(buffer, count, _):
            piece = data[position[0]:position[0] + count[0]]
            ctypes.memmove(buffer, piece, len(piece))
            position[0] += len(piece)
            return len(piece)

        def write(buffer, count, _):
            pieces.append(ctypes.string_at(buffer, count[0]))

        keep = (read_type(read), write_type(write))
        assert self.lib.PipeCompress(keep[0], keep[1], None) == 0
        return b"".join(pieces)


@pytest.fixture(scope="session")
def clib():
    """TAVO_LIBRARY names the shared library; else the normal build's."""
    path = pathlib.Path(os.environ.get("TAVO_LIBRARY", ROOT / "build" / "libTavoCompress.so"))
    if not path.exists():
        pytest.skip(f"no C library at {path}: build it with CMake or set TAVO_LIBRARY")
    return CLibrary(path)
