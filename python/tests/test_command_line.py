"""python3 -m tavocompress: each case states its exit status, output and message."""
import os
import subprocess
import sys

import pytest

import tavocompress

TEXT = b"command line text, " * 500


def run(args, cwd, stdin=b""):
    return subprocess.run([sys.executable, "-m", "tavocompress", *args], cwd=cwd, input=stdin,
                          capture_output=True)


def test_compress_then_extract_files(tmp_path):
    (tmp_path / "a.txt").write_bytes(TEXT)
    (tmp_path / "b.txt").write_bytes(b"")
    os.chmod(tmp_path / "a.txt", 0o640)
    done = run(["--ascii", "--dictionary", "2048", "a.txt", "b.txt"], tmp_path)
    assert done.returncode == 0 and done.stderr == b""
    assert (tmp_path / "a.txt").read_bytes() == TEXT  # inputs kept
    assert (tmp_path / "a.txt.tvc").stat().st_mode & 0o777 == 0o640
    packed = (tmp_path / "a.txt.tvc").read_bytes()
    assert packed.startswith(tavocompress.compress(TEXT, ascii=True, dictionary=2048))
    os.remove(tmp_path / "a.txt")
    done = run(["-d", "a.txt.tvc", "b.txt.tvc", "-f"], tmp_path)
    assert done.returncode == 0
    assert (tmp_path / "a.txt").read_bytes() == TEXT and (tmp_path / "b.txt").read_bytes() == b""


def test_standard_streams(tmp_path):
    packed = run([], tmp_path, TEXT)
    assert packed.returncode == 0 and tavocompress.decompress(packed.stdout) == TEXT
    back = run(["-d", "-"], tmp_path, packed.stdout)
    assert back.returncode == 0 and back.stdout == TEXT
    (tmp_path / "c.txt").write_bytes(TEXT)
    to_stdout = run(["-c", "c.txt"], tmp_path)
    assert to_stdout.stdout == packed.stdout and not (tmp_path / "c.txt.tvc").exists()


@pytest.mark.parametrize("files, args, message", [
    ({}, ["missing.txt"], b"missing.txt: No such file or directory"),
    ({"x.txt": b"new", "x.txt.tvc": b"old"}, ["x.txt"], b"already exists"),
    ({"y.gz": b"?"}, ["-d", "y.gz"], b"unknown suffix"),
    ({"z.tvc": tavocompress.compress(TEXT)[:-2]}, ["-d", "z.tvc"], b"ended before"),
    ({"w.tvc": b"\x05\x06abc"}, ["-d", "w.tvc"], b"not a compressed stream"),
])
def test_failures_leave_files_alone(tmp_path, files, args, message):
    for name, content in files.items():
        (tmp_path / name).write_bytes(content)
    done = run(args, tmp_path)
    assert done.returncode == 1
    assert message in done.stderr and done.stderr.startswith(b"tavocompress: ")
    after = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    assert after == files  # nothing replaced, no partial output, no temporary left
