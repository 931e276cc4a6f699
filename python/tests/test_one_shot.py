"""compress() and decompress(): exact streams, round trips, arguments."""
import array
import os

import pytest

import tavocompress
from conftest import HEADERS, corpus_file, header_id

# Inputs with their exact streams, as the C library's own tests fix them.
GOLDEN = [
    (b"", False, 1024, "000401ff"),
    (b"", False, 2048, "000501ff"),
    (b"", False, 4096, "000601ff"),
    (b"", True, 1024, "010401ff"),
    (b"", True, 2048, "010501ff"),
    (b"", True, 4096, "010601ff"),
    (b"abc", False, 4096, "0006c288190bf807"),
    (b"abc", False, 1024, "0004c288190bf807"),
    (b"abc", True, 4096, "01060e9311f00f"),
    (b"abcabc", False, 4096, "0006c28819fb42c03f"),
    (b"a" * 20, False, 4096, "0006c284453a08f807"),
    (b"a" * 20, False, 1024, "0004c284453a02fe01"),
    (b"a" * 20, True, 4096, "01068e13e920e01f"),
    (b"a" * 600, False, 4096, "0006c28405f01f049583807f"),
    (b"abababab", False, 4096, "0006c288d583807f"),
    (b"\0" * 4, False, 4096, "00060000ec05fc03"),
]


@pytest.mark.parametrize("data, ascii, dictionary, stream", GOLDEN)
def test_golden_streams(data, ascii, dictionary, stream):
    expected = bytes.fromhex(stream)
    assert tavocompress.compress(data, ascii=ascii, dictionary=dictionary) == expected
    compressor = tavocompress.Compressor(ascii=ascii, dictionary=dictionary)
    assert compressor.compress(data) + compressor.flush() == expected
    assert tavocompress.decompress(expected) == data


SAMPLES = {
    "empty": b"",
    "one byte": b"\xff",
    "text": (b"It was the best of times, it was the worst of times. " * 300),
    "all bytes": bytes(range(256)) * 40,
    "long run": b"\0" * 70000,
}


@pytest.mark.parametrize("header", HEADERS, ids=header_id)
@pytest.mark.parametrize("name", SAMPLES)
def test_round_trip_every_header(name, header):
    ascii, dictionary = header
    data = SAMPLES[name]
    stream = tavocompress.compress(data, ascii=ascii, dictionary=dictionary)
    assert stream[:2] == bytes([int(ascii), {1024: 4, 2048: 5, 4096: 6}[dictionary]])
    assert tavocompress.decompress(stream) == data
    decompressor = tavocompress.Decompressor()
    assert decompressor.decompress(stream) == data
    assert decompressor.eof and decompressor.unused_data == b""


@pytest.mark.parametrize("header", HEADERS, ids=header_id)
def test_streams_equal_the_c_library(clib, header):
    ascii, dictionary = header
    for data in (corpus_file("canterbury/alice29.txt"), corpus_file("calgary/obj2"), b"", b"x"):
        expected = clib.compress(data, ascii, dictionary)
        assert tavocompress.compress(data, ascii=ascii, dictionary=dictionary) == expected
        compressor = tavocompress.Compressor(ascii=ascii, dictionary=dictionary)
        assert b"".join([compressor.compress(data[i:i + 5000]) for i in range(0, len(data), 5000)]
                        + [compressor.flush()]) == expected


def test_default_stream_equals_pipe_compress(clib):
    data = corpus_file("canterbury/kennedy.xls")
    assert tavocompress.compress(data) == clib.pipe_compress(data)


def test_thread_count_does_not_change_the_stream():
    data = corpus_file("large/bible.txt")[:3_000_000]
    single = tavocompress.compress(data)
    for threads in (0, 2, 7, tavocompress._tavo.MAX_THREADS):
        assert tavocompress.compress(data, threads=threads) == single
    assert tavocompress.decompress(single) == data


# threads=0 is every processor the process may use, as tavo -T 0 is: the
# count the os module gives, asked at the call, kept within MAX_THREADS.
SYSTEMS = {
    "affinity": {"sched_getaffinity": lambda pid: set(range(3)), "cpu_count": None},
    "affinity beyond the limit": {"sched_getaffinity": lambda pid: set(range(1000)),
                                  "cpu_count": None},
    "affinity refused": {"sched_getaffinity": "OSError", "cpu_count": lambda: 5},
    "no affinity": {"sched_getaffinity": "missing", "cpu_count": lambda: 2},
    "nothing known": {"sched_getaffinity": "missing", "cpu_count": lambda: None},
}
ZERO_THREAD_CALLS = {
    "compress": lambda data: tavocompress.compress(data, threads=0),
    "Compressor": lambda data: (lambda c: c.compress(data) + c.flush())(
        tavocompress.Compressor(threads=0)),
}


@pytest.mark.parametrize("call", ZERO_THREAD_CALLS)
@pytest.mark.parametrize("system", SYSTEMS)
def test_zero_threads_asks_the_os_module(monkeypatch, system, call):
    asked = []

    def recorded(name, answer):
        def ask(*args):
            asked.append(name)
            if answer == "OSError":
                raise OSError(22, "refused")
            return answer(*args)
        return ask

    for name, answer in SYSTEMS[system].items():
        if answer == "missing":
            monkeypatch.delattr(os, name, raising=False)
        elif answer is not None:
            monkeypatch.setattr(os, name, recorded(name, answer))
    data = b"zero threads " * 40000
    assert ZERO_THREAD_CALLS[call](data) == tavocompress.compress(data)
    expected = [name for name, answer in SYSTEMS[system].items() if answer not in (None, "missing")]
    assert asked == expected


def test_concatenated_streams_give_concatenated_output():
    parts = [b"first part ", b"", b"third " * 1000]
    joined = b"".join(tavocompress.compress(p, ascii=i == 1, dictionary=1024 << i)
                      for i, p in enumerate(parts))
    assert tavocompress.decompress(joined) == b"".join(parts)


def test_any_bytes_like_object():
    data = b"bytes-like " * 50
    stream = tavocompress.compress(data)
    for form in (bytearray(data), memoryview(data), array.array("B", data)):
        assert tavocompress.compress(form) == stream
    wide = array.array("I", [0x61626364] * 10)
    assert tavocompress.decompress(tavocompress.compress(wide)) == wide.tobytes()
    for form in (bytearray(stream), memoryview(stream), array.array("B", stream)):
        assert tavocompress.decompress(form) == data


def test_empty_input_gives_empty_output():
    # As gzip.decompress, bz2.decompress and lzma.decompress give it.  The
    # stream of empty input has four bytes: any part of it is cut short.
    # (A file with no bytes is refused: test_file_cut_before_its_first_stream.)
    for empty in (b"", bytearray(), memoryview(b"")):
        assert tavocompress.decompress(empty) == b""
    stream = tavocompress.compress(b"")
    for cut in range(1, len(stream)):
        with pytest.raises(tavocompress.Error, match="ended before"):
            tavocompress.decompress(stream[:cut])


@pytest.mark.parametrize("call, error", [
    (lambda: tavocompress.compress("text"), TypeError),
    (lambda: tavocompress.compress(12), TypeError),
    (lambda: tavocompress.decompress("text"), TypeError),
    (lambda: tavocompress.compress(b"x", ascii=1), TypeError),
    (lambda: tavocompress.compress(b"x", dictionary="4096"), TypeError),
    (lambda: tavocompress.compress(b"x", dictionary=4096.0), TypeError),
    (lambda: tavocompress.compress(b"x", threads=None), TypeError),
    (lambda: tavocompress.compress(b"x", 1), TypeError),  # the options are keyword-only
    (lambda: tavocompress.compress(b"x", dictionary=8192), ValueError),
    (lambda: tavocompress.compress(b"x", dictionary=0), ValueError),
    (lambda: tavocompress.compress(b"x", dictionary=2 ** 70), ValueError),
    (lambda: tavocompress.compress(b"x", threads=-1), ValueError),
    (lambda: tavocompress.compress(b"x", threads=257), ValueError),
    (lambda: tavocompress.compress(b"x", threads=True), TypeError),
    (lambda: tavocompress.Compressor(dictionary=512), ValueError),
    (lambda: tavocompress.Compressor(threads=-1), ValueError),
    (lambda: tavocompress.Compressor(threads=257), ValueError),
    (lambda: tavocompress.Compressor(threads=2.0), TypeError),
    (lambda: tavocompress.Compressor(ascii="yes"), TypeError),
    (lambda: tavocompress.Compressor().compress("text"), TypeError),
    (lambda: tavocompress.Decompressor().decompress("text"), TypeError),
])
def test_argument_errors(call, error):
    with pytest.raises(error) as caught:
        call()
    assert not isinstance(caught.value, tavocompress.Error)
