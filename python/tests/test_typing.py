"""What a type checker sees: mypy --strict on code that uses the package,
as users of gzip.open and bz2.open have it from typeshed."""
import importlib.util
import os
import re
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                                reason="mypy is not installed (Debian: python3-mypy)")

# Code that must pass as it is: each mode gives the file type whose read()
# and write() take and give what that mode does.
CLEAN = """
    import io
    from typing import TextIO
    import tavocompress

    def read_binary(path: str) -> bytes:
        with tavocompress.open(path, "rb") as f:
            return f.read()

    def read_default(path: str) -> bytes:
        with tavocompress.open(path) as f:
            return f.read() + f.readline() + f.peek()

    def read_r_is_binary(path: str) -> bytes:
        with tavocompress.open(path, "r") as f:
            return f.read(10)

    def write_binary(path: str, data: bytes) -> int:
        with tavocompress.open(path, "xb", ascii=True, threads=0) as f:
            return f.write(data)

    def read_text(path: str) -> str:
        with tavocompress.open(path, "rt", encoding="utf-8") as f:
            return f.read() + f.readline()

    def write_text(path: str) -> TextIO:
        f = tavocompress.open(path, "at", encoding="utf-8", newline="")
        f.write("line\\n")
        return f

    def either(path: str, mode: str) -> "tavocompress.TavoFile | TextIO":
        return tavocompress.open(path, mode)

    def on_a_file_object(raw: io.BytesIO) -> bytes:
        with tavocompress.open(raw, "wb") as f:
            f.write(b"x")
            assert f.writable() and not f.readable() and not f.seekable() and f.mode == "wb"
            assert not f.closed and f.tell() == 1
        return raw.getvalue()

    def one_shot(data: bytes) -> bytes:
        c = tavocompress.Compressor(threads=0)
        packed = tavocompress.compress(data, dictionary=2048, threads=0) + c.compress(data) + c.flush()
        return tavocompress.decompress(packed)
"""

# Each line marked "error" must be reported, each reveal_type must name its
# type; nothing else may be reported.
CAUGHT = """
    import tavocompress

    def mistakes(path: str) -> None:
        text: str = tavocompress.open(path, "rb").read()  # error
        data: bytes = tavocompress.open(path, "rt").read()  # error
        tavocompress.open(path, "wb").write("text")  # error
        tavocompress.open(path, "wt").write(b"bytes")  # error
        reveal_type(tavocompress.open(path).read())  # builtins.bytes
        reveal_type(tavocompress.open(path, "r").read())  # builtins.bytes
        reveal_type(tavocompress.open(path, "rt").read())  # builtins.str
"""


def mypy(tmp_path, code):
    (tmp_path / "user.py").write_text(textwrap.dedent(code))
    # The checker reads the stubs and annotations only: the interpreter's
    # preloads (the sanitized pass) are no business of it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                           "--cache-dir", str(tmp_path / "cache"), "user.py"],
                          cwd=tmp_path, env=env, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def test_clean_code_passes_strict(tmp_path):
    status, report = mypy(tmp_path, CLEAN)
    assert (status, report) == (0, "")


def test_mistakes_are_caught(tmp_path):
    status, report = mypy(tmp_path, CAUGHT)
    assert status == 1
    lines = textwrap.dedent(CAUGHT).splitlines()
    expected = set()
    for number, line in enumerate(lines, 1):
        if line.endswith("# error"):
            expected.add((number, "error"))
        elif "reveal_type" in line:
            expected.add((number, 'note: Revealed type is "' + line.rsplit("# ", 1)[1] + '"'))
    seen = set()
    for entry in report.splitlines():
        found = re.match(r"user\.py:(\d+): (error|note: Revealed type is \"[^\"]*\")", entry)
        assert found, entry
        seen.add((int(found.group(1)), found.group(2)))
    assert seen == expected, report
