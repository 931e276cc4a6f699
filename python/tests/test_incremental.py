"""Compressor and Decompressor over arbitrary data cut arbitrarily."""
import pytest
from hypothesis import given, strategies as st

import tavocompress
from conftest import HEADERS

# Data that compresses (repeats) as well as data that does not.
data_strategy = st.one_of(
    st.binary(max_size=12000),
    st.lists(st.sampled_from([b"abc", b"tavo ", b"\0" * 40, b"\xff", b"xyzzy" * 30]),
             max_size=400).map(b"".join),
)


def cut(data, sizes):
    """data in pieces of the given sizes (cycled), the last piece the rest."""
    pieces, pos, i = [], 0, 0
    while pos < len(data):
        size = sizes[i % len(sizes)]
        pieces.append(data[pos:pos + size])
        pos += size
        i += 1
    return pieces


sizes_strategy = st.lists(st.integers(min_value=1, max_value=5000), min_size=1, max_size=20)


@given(data=data_strategy, sizes=sizes_strategy, header=st.sampled_from(HEADERS))
def test_compressor_in_any_pieces_gives_the_one_shot_stream(data, sizes, header):
    ascii, dictionary = header
    compressor = tavocompress.Compressor(ascii=ascii, dictionary=dictionary)
    stream = b"".join(compressor.compress(p) for p in cut(data, sizes)) + compressor.flush()
    assert stream == tavocompress.compress(data, ascii=ascii, dictionary=dictionary)


# eager: hand in the next piece at every call, also while input is still
# kept from the last one; otherwise only when needs_input asks for it.
@given(data=data_strategy, sizes=sizes_strategy, header=st.sampled_from(HEADERS),
       max_length=st.integers(min_value=-1, max_value=3000), tail=st.binary(max_size=30),
       eager=st.booleans())
def test_decompressor_in_any_pieces_with_max_length(data, sizes, header, max_length, tail, eager):
    ascii, dictionary = header
    stream = tavocompress.compress(data, ascii=ascii, dictionary=dictionary) + tail
    decompressor = tavocompress.Decompressor()
    output = []
    pieces = cut(stream, sizes)
    if max_length == 0:
        max_length = 1  # 0 never makes progress
    while not decompressor.eof:
        assert pieces or not decompressor.needs_input, "input ran out before the end"
        piece = pieces.pop(0) if pieces and (eager or decompressor.needs_input) else b""
        got = decompressor.decompress(piece, max_length)
        assert max_length < 0 or len(got) <= max_length
        output.append(got)
    assert b"".join(output) == data
    assert decompressor.unused_data + b"".join(pieces) == tail
    assert not decompressor.needs_input


def test_needs_input_and_leftover_input():
    data = bytes(range(256)) * 64
    stream = tavocompress.compress(data)
    decompressor = tavocompress.Decompressor()
    first = decompressor.decompress(stream[:100], 10)
    assert len(first) == 10 and not decompressor.needs_input  # input kept for later
    zero = decompressor.decompress(b"", 0)
    assert zero == b"" and not decompressor.needs_input
    rest = decompressor.decompress(b"")
    assert decompressor.needs_input and not decompressor.eof
    rest += decompressor.decompress(stream[100:] + b"NEXT")
    assert first + rest == data
    assert decompressor.eof and decompressor.unused_data == b"NEXT"
    with pytest.raises(EOFError):
        decompressor.decompress(b"more")


def test_flushed_compressor_refuses_more():
    compressor = tavocompress.Compressor()
    compressor.compress(b"abc")
    compressor.flush()
    with pytest.raises(ValueError):
        compressor.compress(b"more")
    with pytest.raises(ValueError):
        compressor.flush()


def test_bad_header_fails_the_decompressor_for_good():
    decompressor = tavocompress.Decompressor()
    with pytest.raises(tavocompress.Error):
        decompressor.decompress(b"\x00\x09\x11\x22")
    with pytest.raises(tavocompress.Error):
        decompressor.decompress(tavocompress.compress(b"fine"))
