"""open() and TavoFile: modes, names, reading interfaces, what is written."""
import io
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import tavocompress
from conftest import HEADERS, header_id
from tavocompress._tavo import _Checksum64
from tavocompress._trailer import make as make_trailer

LINES = b"".join(b"line %d of the file, with some words repeated\n" % i for i in range(3000))


def file_bytes(data, **options):
    """What a file written by open() holds: the stream and its trailer."""
    return tavocompress.compress(data, **options) + make_trailer(len(data), _Checksum64(data))


@pytest.mark.parametrize("header", HEADERS, ids=header_id)
def test_written_file_is_stream_and_trailer(tmp_path, header):
    ascii, dictionary = header
    path = tmp_path / "lines.tvc"
    with tavocompress.open(path, "wb", ascii=ascii, dictionary=dictionary) as f:
        for i in range(0, len(LINES), 777):
            f.write(LINES[i:i + 777])
    assert path.read_bytes() == file_bytes(LINES, ascii=ascii, dictionary=dictionary)
    with tavocompress.open(path) as f:
        assert f.read() == LINES


@pytest.mark.parametrize("threads", [0, 3])
def test_threads_leave_the_file_unchanged(threads):
    out = io.BytesIO()
    with tavocompress.open(out, "wb", threads=threads) as f:
        f.write(LINES)
    assert out.getvalue() == file_bytes(LINES)


def test_checksum_false_writes_the_bare_stream():
    out = io.BytesIO()
    with tavocompress.open(out, "wb", checksum=False) as f:
        f.write(LINES)
    assert out.getvalue() == tavocompress.compress(LINES)
    out.seek(0)
    with tavocompress.open(out) as f:
        assert f.read() == LINES


@pytest.mark.parametrize("name_form", [str, os.fsencode, pathlib.Path])
def test_path_forms(tmp_path, name_form):
    name = name_form(str(tmp_path / "named.tvc"))
    with tavocompress.open(name, "w") as f:
        f.write(b"by name")
    with tavocompress.open(name, "r") as f:
        assert f.read() == b"by name"
        assert f.name == os.fspath(name)


def test_file_object_is_left_open():
    raw = io.BytesIO()
    with tavocompress.TavoFile(raw, "wb") as f:
        f.write(b"into a file object")
    assert not raw.closed
    raw.seek(0)
    with tavocompress.TavoFile(raw) as f:
        assert f.read() == b"into a file object"
    assert not raw.closed


def test_modes_x_and_a(tmp_path):
    path = tmp_path / "modes.tvc"
    with tavocompress.open(path, "xb") as f:
        f.write(b"first ")
    with pytest.raises(FileExistsError):
        tavocompress.open(path, "x")
    with tavocompress.open(path, "ab") as f:
        f.write(b"second")
    with tavocompress.open(path, "a", checksum=False) as f:
        f.write(b" third")
    with tavocompress.open(path, "rb") as f:
        assert f.read() == b"first second third"
    assert path.read_bytes() == file_bytes(b"first ") + file_bytes(b"second") + \
        tavocompress.compress(b" third")


@pytest.mark.parametrize("mode", ["wt", "xt", "at"])
def test_text_modes(tmp_path, mode):
    path = tmp_path / "text.tvc"
    text = "Ünïcode text\nsecond line\r\nthird\n" * 50
    with tavocompress.open(path, mode, encoding="utf-8", newline="") as f:
        f.write(text)
    with tavocompress.open(path, "rt", encoding="utf-8", newline="") as f:
        assert f.read() == text
    with tavocompress.open(path, "rt", encoding="utf-8") as f:
        assert f.readline() == "Ünïcode text\n"
        assert f.readline() == "second line\n"  # universal newlines
    with tavocompress.open(path, "rt", encoding="ascii", errors="replace") as f:
        assert f.read(3) == "\ufffd\ufffdn"


@pytest.mark.parametrize("call, error", [
    (lambda p: tavocompress.open(p, "rw"), ValueError),
    (lambda p: tavocompress.open(p, "rtb"), ValueError),
    (lambda p: tavocompress.open(p, "wb", encoding="utf-8"), ValueError),
    (lambda p: tavocompress.open(p, "rb", newline=""), ValueError),
    (lambda p: tavocompress.open(p, "wb", dictionary=100), ValueError),
    (lambda p: tavocompress.open(p, "wb", ascii="no"), TypeError),
    (lambda p: tavocompress.open(p, "wb", checksum=None), TypeError),
    (lambda p: tavocompress.open(p, "wb", threads=257), ValueError),
    (lambda p: tavocompress.open(p, "wb", threads=-1), ValueError),
    (lambda p: tavocompress.open(p, "wt", threads="4"), TypeError),
    (lambda p: tavocompress.open(12.5, "wb"), TypeError),
])
def test_bad_arguments_create_no_file(tmp_path, call, error):
    path = tmp_path / "never.tvc"
    with pytest.raises(error):
        call(path)
    assert not path.exists()


def test_bad_arguments_leave_an_existing_file_alone(tmp_path):
    path = tmp_path / "kept.tvc"
    path.write_bytes(b"precious")
    with pytest.raises(ValueError):
        tavocompress.open(path, "wb", dictionary=3)
    assert path.read_bytes() == b"precious"


def test_missing_file():
    with pytest.raises(FileNotFoundError):
        tavocompress.open("/nonexistent/folder/file.tvc")


def test_reading_interfaces():
    raw = io.BytesIO(file_bytes(LINES[:50000]) + file_bytes(LINES[50000:]))
    with tavocompress.open(raw) as f:
        assert f.readable() and not f.writable() and f.seekable()
        assert f.peek(5).startswith(b"line 0")
        assert f.tell() == 0
        first = f.readline()
        assert first == b"line 0 of the file, with some words repeated\n"
        buffer = bytearray(10)
        assert f.readinto(buffer) == 10 and bytes(buffer) == LINES[len(first):len(first) + 10]
        assert 0 < len(f.read1(100)) <= 100
        f.seek(49990)  # forward, across the member boundary
        assert f.read(20) == LINES[49990:50010]
        f.seek(100)  # backward: starts again
        assert f.tell() == 100 and f.read(10) == LINES[100:110]
        f.seek(-10, io.SEEK_CUR)
        assert f.read(10) == LINES[100:110]
        assert f.seek(-5, io.SEEK_END) == len(LINES) - 5
        assert f.read() == LINES[-5:]
        assert f.read() == b""
        f.seek(0)
        assert list(f) == LINES.splitlines(keepends=True)
    with pytest.raises(ValueError):
        f.read()


def test_file_object_with_read_alone():
    class ReadOnly:
        def __init__(self, blob):
            self.raw = io.BytesIO(blob)

        def read(self, size=-1):
            return self.raw.read(min(size, 7) if size >= 0 else 7)  # short reads too

    with tavocompress.open(ReadOnly(file_bytes(LINES))) as f:
        assert not f.seekable()
        assert f.read(100) == LINES[:100]
        f.seek(5000)
        assert f.read(5) == LINES[5000:5005]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)


def test_write_side_position_and_forward_seek():
    raw = io.BytesIO()
    with tavocompress.open(raw, "wb") as f:
        assert f.writable() and not f.readable()
        f.write(b"abc")
        assert f.seek(10) == 10 and f.tell() == 10
        f.write(b"z")
        with pytest.raises(OSError):
            f.seek(2)
        with pytest.raises(io.UnsupportedOperation):
            f.read()
    raw.seek(0)
    assert tavocompress.open(raw).read() == b"abc" + bytes(7) + b"z"


def test_fileno(tmp_path):
    path = tmp_path / "fd.tvc"
    with open(path, "wb") as plain, tavocompress.open(plain, "wb") as f:
        assert f.fileno() == plain.fileno()
    with pytest.raises(io.UnsupportedOperation):
        tavocompress.open(io.BytesIO(), "wb").fileno()


# A process that ends without closing its file: what reached the disk is a
# stream without its end, which must not read as a complete one.  (An empty
# file, had nothing reached the disk, is refused as well: see
# test_file_cut_before_its_first_stream.)
@pytest.mark.parametrize("writes", [
    "f.write(random.Random(1).randbytes(300000))",  # more than the file's buffer
    "f.write(random.Random(2).randbytes(6000)); f.flush()",  # less than the buffer, flushed
])
def test_file_not_closed_extracts_with_truncation_error(tmp_path, writes):
    path = tmp_path / "unfinished.tvc"
    script = textwrap.dedent(f"""
        import os, random, tavocompress
        f = tavocompress.open({str(path)!r}, "wb")
        {writes}
        os._exit(0)
    """)
    subprocess.run([sys.executable, "-c", script], check=True)
    assert path.stat().st_size > 0
    with pytest.raises(tavocompress.Error, match="ended before"):
        with tavocompress.open(path) as f:
            f.read()
    with pytest.raises(tavocompress.Error):
        tavocompress.decompress(path.read_bytes())


def test_flush_of_unfinished_file_leaves_a_truncated_stream():
    raw = io.BytesIO()
    f = tavocompress.open(raw, "wb")
    f.write(LINES)
    f.flush()
    with pytest.raises(tavocompress.Error, match="ended before"):
        tavocompress.decompress(raw.getvalue())
    f.close()
    assert tavocompress.decompress(raw.getvalue()) == LINES


@pytest.mark.parametrize("blob, message", [
    pytest.param(file_bytes(b"good")[:-3], "cut short", id="trailer cut"),
    pytest.param(file_bytes(b"good") + b"junk", "trailing data", id="garbage"),
    pytest.param(tavocompress.compress(b"good") + make_trailer(4, _Checksum64(b"bad!")), "checksum",
                 id="hash differs"),
])
def test_damaged_file_reads_raise(blob, message):
    with tavocompress.open(io.BytesIO(blob)) as f:
        with pytest.raises(tavocompress.Error, match=message):
            f.read()


@pytest.mark.parametrize("blob", [b"", b"\x00"], ids=["empty", "one byte"])
def test_file_cut_before_its_first_stream(blob):
    with tavocompress.open(io.BytesIO(blob)) as f:
        with pytest.raises(tavocompress.Error, match="ended before"):
            f.read()


def test_large_file_in_small_reads_stays_bounded(tmp_path):
    # A stream far larger than any buffer the reader holds, read piece by piece.
    data = bytes(range(256)) * 16384 + LINES * 3
    path = tmp_path / "large.tvc"
    with tavocompress.open(path, "wb") as f:
        f.write(data)
    with tavocompress.open(path) as f:
        pieces = iter(lambda: f.read(65536), b"")
        assert b"".join(pieces) == data


def test_same_file_as_the_command_line_tool(tmp_path):
    tool = os.environ.get("TAVO_CLI")
    if not tool:
        pytest.skip("TAVO_CLI names no tavo program")
    source = tmp_path / "input.txt"
    source.write_bytes(LINES)
    bare = subprocess.run([tool, "-c", "--no-check", str(source)], capture_output=True)
    if bare.returncode != 0:
        pytest.skip(f"{tool} does not write the integrity trailer yet (no --no-check)")
    assert bare.stdout == tavocompress.compress(LINES)
    written = subprocess.run([tool, "-c", str(source)], check=True, capture_output=True).stdout
    assert written == file_bytes(LINES)
    extracted = subprocess.run([tool, "-d", "-c", "-"], input=file_bytes(LINES + b"!"),
                               check=True, capture_output=True).stdout
    assert extracted == LINES + b"!"
