"""Damaged, truncated and foreign input: always Error, never a crash or a
silent wrong answer where the format can tell."""
import struct

import pytest
from hypothesis import given, strategies as st

import tavocompress
from tavocompress._trailer import make as make_trailer
from tavocompress._tavo import _Checksum64

TEXT = b"Damage must never pass unnoticed where the format can notice it. " * 40


def test_every_cut_of_a_stream_is_an_error():
    stream = tavocompress.compress(TEXT, ascii=True, dictionary=2048)
    for size in range(1, len(stream)):
        with pytest.raises(tavocompress.Error, match="ended before the end-of-stream marker"):
            tavocompress.decompress(stream[:size])


@pytest.mark.parametrize("header, message", [
    (b"\x02\x06", "literal mode"),
    (b"\xff\x05", "literal mode"),
    (b"\x00\x03", "dictionary code"),
    (b"\x00\x07", "dictionary code"),
    (b"TV", None),  # a trailer where a stream should begin
])
def test_bad_header(header, message):
    damaged = header + tavocompress.compress(b"abc")[2:]
    with pytest.raises(tavocompress.Error, match=message):
        tavocompress.decompress(damaged)


@given(st.binary(max_size=300))
def test_arbitrary_bytes_give_bytes_or_error(data):
    try:
        result = tavocompress.decompress(data)
    except tavocompress.Error:
        return
    assert isinstance(result, bytes)


@given(st.binary(min_size=1, max_size=2000), st.data())
def test_flipped_bits_never_crash_the_decompressor(data, draw):
    stream = bytearray(tavocompress.compress(data))
    position = draw.draw(st.integers(0, len(stream) - 1))
    stream[position] ^= 1 << draw.draw(st.integers(0, 7))
    decompressor = tavocompress.Decompressor()
    try:
        decompressor.decompress(bytes(stream), 1000)
        while not decompressor.needs_input and not decompressor.eof:
            decompressor.decompress(b"", 1000)
    except tavocompress.Error:
        pass


def member(data, **options):
    return tavocompress.compress(data, **options) + make_trailer(len(data), _Checksum64(data))


@pytest.mark.parametrize("blob, message", [pytest.param(blob, message, id=name) for name, blob, message in [
    ("size differs",
     tavocompress.compress(b"hello") + make_trailer(6, _Checksum64(b"hello")), "records 6 bytes"),
    ("hash differs",
     tavocompress.compress(b"hello") + make_trailer(5, _Checksum64(b"hellO")), "checksum"),
    ("trailer cut", member(b"hello")[:-1], "cut short"),
    ("only the magic's first byte", tavocompress.compress(b"hello") + b"T", "cut short"),
    ("garbage after a stream", tavocompress.compress(b"hello") + b"\x07garbage", "trailing data"),
    ("garbage after a trailer", member(b"hello") + b"\x00\x00", "trailing data"),
    ("second member cut", member(b"hello") + tavocompress.compress(b"world")[:-1],
     "ended before"),
]])
def test_damaged_files(blob, message):
    with pytest.raises(tavocompress.Error, match=message):
        tavocompress.decompress(blob)


def test_trailer_layout_and_hash():
    # XXH64 with seed 0 of b"" and of b"abc", published values.
    assert _Checksum64(b"").intdigest() == 0xEF46DB3751D8E999
    assert _Checksum64(b"abc").intdigest() == 0x44BC2CF5AD770999
    split = _Checksum64(b"a")
    split.update(memoryview(b"bc"))
    assert split.intdigest() == 0x44BC2CF5AD770999
    big = bytes(range(256)) * 1000
    pieces = _Checksum64()
    for i in range(0, len(big), 70000):
        pieces.update(big[i:i + 70000])
    assert pieces.intdigest() == _Checksum64(big).intdigest()
    assert make_trailer(3, _Checksum64(b"abc")) == b"TVCK" + struct.pack("<QQ", 3, 0x44BC2CF5AD770999)


def test_good_members_with_and_without_trailers():
    blob = member(b"one ") + tavocompress.compress(b"two ") + member(b"", ascii=True) + member(b"four")
    assert tavocompress.decompress(blob) == b"one two four"
