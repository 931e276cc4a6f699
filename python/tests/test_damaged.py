"""Damaged, truncated and foreign input: always Error, never a crash or a
silent wrong answer where the format can tell."""
import io
import struct

import pytest
from hypothesis import given, strategies as st

import tavocompress
from trailer_reference import trailer, xxh64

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
    return tavocompress.compress(data, **options) + trailer(len(data), data)


@pytest.mark.parametrize("blob, message", [pytest.param(blob, message, id=name) for name, blob, message in [
    ("size differs",
     tavocompress.compress(b"hello") + trailer(6, b"hello"), "records another size than the 5 bytes"),
    ("size differs in a later member", member(b"first ") + tavocompress.compress(b"hello") + trailer(6, b"hello"),
     "records another size than the 5 bytes"),
    ("hash differs",
     tavocompress.compress(b"hello") + trailer(5, b"hellO"), "checksum"),
    ("trailer cut", member(b"hello")[:-1], "cut short"),
    ("only the magic's first byte", tavocompress.compress(b"hello") + b"T", "cut short"),
    ("garbage after a stream", tavocompress.compress(b"hello") + b"\x07garbage", "trailing data"),
    ("garbage after a trailer", member(b"hello") + b"\x00\x01", "trailing data"),
    ("garbage after zeros", member(b"hello") + bytes(30) + b"\x01", "trailing data"),
    ("a lone zero after a trailer, a header cut", member(b"hello") + b"\x00", "ended before"),
    ("a trailer after a bare stream's garbage", tavocompress.compress(b"hello") + b"??" + trailer(5, b"hello"),
     "ended before its trailer"),
    ("second member cut", member(b"hello") + tavocompress.compress(b"world")[:-1],
     "ended before"),
]])
def test_damaged_files(blob, message):
    with pytest.raises(tavocompress.Error, match=message):
        tavocompress.decompress(blob)


def test_files_written_hold_the_trailer_of_their_data():
    # The oracle's hash against published values (XXH64, seed 0), then the
    # package's files against the oracle, whatever the pieces written.
    assert xxh64(b"") == 0xEF46DB3751D8E999 and xxh64(b"abc") == 0x44BC2CF5AD770999
    assert trailer(3, b"abc") == b"TVCK" + struct.pack("<QQ", 3, 0x44BC2CF5AD770999)
    big = bytes(range(256)) * 1000
    for data, pieces in [(b"", [b""]), (b"abc", [b"a", memoryview(b"bc")]),
                         (big, [big[i:i + 70000] for i in range(0, len(big), 70000)])]:
        out = io.BytesIO()
        with tavocompress.open(out, "wb") as f:
            for piece in pieces:
                f.write(piece)
        assert out.getvalue() == member(data)


def test_good_members_with_and_without_trailers():
    blob = member(b"one ") + tavocompress.compress(b"two ") + member(b"", ascii=True) + member(b"four")
    assert tavocompress.decompress(blob) == b"one two four"
    # Zeros after the last member are padding, as gzip takes them.
    for padding in (b"\x00\x00", bytes(1000)):
        assert tavocompress.decompress(blob + padding) == b"one two four"
        assert tavocompress.decompress(tavocompress.compress(b"bare") + padding) == b"bare"
