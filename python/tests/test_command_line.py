"""python3 -m tavocompress: each case states its exit status, output and message."""
import os
import re
import resource
import signal
import subprocess
import sys
import time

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
    ({"v.tvc": b"compressed already?"}, ["v.tvc"], b"v.tvc: already has the .tvc suffix, left unchanged"),
    ({"z.tvc": tavocompress.compress(TEXT)[:-2]}, ["-d", "z.tvc"], b"ended before"),
    ({"z.tvc": tavocompress.compress(TEXT)[:-2]}, ["-t", "z.tvc"], b"ended before"),
    ({"u.tvc": tavocompress.compress(TEXT) + b"TVCK" + bytes(16)}, ["-t", "u.tvc"], b"integrity check failed"),
    ({"z.tvc": tavocompress.compress(TEXT)[:-2]}, ["-l", "z.tvc"], b"ended before"),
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


def test_keep_test_and_threads(tmp_path):
    # -k is what happens anyway: tavo keeps its inputs unless --rm.  -T
    # takes a count as tavo -T does and leaves the output as it is.
    (tmp_path / "a.txt").write_bytes(TEXT)
    expected = None
    for options in ([], ["-k"], ["-T", "0"], ["-T", "3"], ["-T", "100000"]):
        done = run([*options, "-f", "a.txt"], tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
        assert (tmp_path / "a.txt").read_bytes() == TEXT
        written = (tmp_path / "a.txt.tvc").read_bytes()
        assert written == (expected or written)
        expected = written
    assert tavocompress.decompress(expected) == TEXT
    before = sorted(p.name for p in tmp_path.iterdir())
    tested = run(["-t", "a.txt.tvc"], tmp_path)
    assert (tested.returncode, tested.stdout, tested.stderr) == (0, b"", b"")
    tested = run(["-t"], tmp_path, expected)
    assert (tested.returncode, tested.stdout, tested.stderr) == (0, b"", b"")
    assert sorted(p.name for p in tmp_path.iterdir()) == before  # -t writes nothing


def test_verbose_reports_each_file_as_tavo_does(tmp_path):
    (tmp_path / "a.txt").write_bytes(TEXT)
    done = run(["-v", "a.txt"], tmp_path)
    assert done.returncode == 0 and done.stdout == b""
    assert re.fullmatch(rb"a\.txt -> a\.txt\.tvc: 9500 -> 115 bytes \(1\.21%\), [0-9.]+ MB/s\n", done.stderr)
    done = run(["-t", "-v", "a.txt.tvc"], tmp_path)
    assert re.fullmatch(rb"a\.txt\.tvc: 115 -> 9500 bytes \(1\.21%\), [0-9.]+ MB/s, OK\n", done.stderr)
    done = run(["-d", "-v", "-c", "a.txt.tvc"], tmp_path)
    assert done.stdout == TEXT
    assert re.fullmatch(rb"a\.txt\.tvc -> \(stdout\): 115 -> 9500 bytes \(1\.21%\), [0-9.]+ MB/s\n", done.stderr)


def test_list_gives_sizes_and_space_saved(tmp_path):
    (tmp_path / "a.txt").write_bytes(TEXT)
    (tmp_path / "e").write_bytes(b"")
    (tmp_path / "two.tvc").write_bytes(tavocompress.compress(b"xy" * 50) + tavocompress.compress(b""))
    assert run(["a.txt", "e"], tmp_path).returncode == 0
    done = run(["-l", "a.txt.tvc", "two.tvc"], tmp_path)
    assert done.returncode == 0 and done.stderr == b""
    # The space saved, with one decimal, as gzip -l gives it; every member
    # counts (the second of two.tvc too).
    assert done.stdout.decode() == (
        "  compressed  uncompressed    ratio  uncompressed_name\n"
        "         115          9500    98.8%  a.txt\n"
        "          13           100    87.0%  two\n"
        "         128          9600    98.7%  (totals)\n")
    alone = run(["-l", "e.tvc"], tmp_path)
    assert alone.stdout.decode() == (
        "  compressed  uncompressed    ratio  uncompressed_name\n"
        "          24             0        -  e\n")
    one = run(["-l"], tmp_path, (tmp_path / "a.txt.tvc").read_bytes())
    assert one.stdout.decode().splitlines()[1:] == ["         115          9500    98.8%  stdin"]


def test_tvc_input_is_compressed_again_only_with_force(tmp_path):
    (tmp_path / "x.tvc").write_bytes(b"a file that happens to end in .tvc")
    refused = run(["x.tvc"], tmp_path)
    assert refused.returncode == 1 and not (tmp_path / "x.tvc.tvc").exists()
    forced = run(["-f", "x.tvc"], tmp_path)
    assert forced.returncode == 0 and forced.stderr == b""
    assert tavocompress.decompress((tmp_path / "x.tvc.tvc").read_bytes()) == b"a file that happens to end in .tvc"


@pytest.mark.parametrize("args, message", [
    (["-T", "x", "a.txt"], b"-T needs a number of threads"),
    (["-T", "-1", "a.txt"], b"-T needs a number of threads"),
    (["-t", "-c", "a.txt.tvc"], b"-t writes no output"),
    (["-l", "-c", "a.txt.tvc"], b"-l writes no output"),
    (["-t", "-l", "a.txt.tvc"], b"not allowed with"),
])
def test_usage_errors(tmp_path, args, message):
    (tmp_path / "a.txt").write_bytes(TEXT)
    done = run(args, tmp_path)
    assert done.returncode == 2 and message in done.stderr and done.stdout == b""
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.txt"]


@pytest.mark.parametrize("args", [
    ["v.tvc"],
    ["-t", "z.tvc"],
    ["-t", "a.txt.tvc"],
    ["-k", "-f", "a.txt"],
    ["-T", "x", "a.txt"],
    ["-T", "0", "-f", "a.txt"],
    ["-l", "a.txt.tvc"],
], ids=" ".join)
def test_exit_status_as_tavo_gives(tmp_path, args):
    tool = os.environ.get("TAVO_CLI")
    if not tool:
        pytest.skip("TAVO_CLI names no tavo program")
    statuses = []
    for command in ([tool], [sys.executable, "-m", "tavocompress"]):
        (tmp_path / "a.txt").write_bytes(TEXT)
        (tmp_path / "a.txt.tvc").write_bytes(tavocompress.compress(TEXT))
        (tmp_path / "v.tvc").write_bytes(b"compressed already?")
        (tmp_path / "z.tvc").write_bytes(tavocompress.compress(TEXT)[:-2])
        statuses.append(subprocess.run([*command, *args], cwd=tmp_path, capture_output=True).returncode)
    assert statuses[0] == statuses[1]


# -- signals and read errors: the output is never left looking complete -----

# Every signal that ends a process by default and that Python lets the
# program answer, with what the tavo command guards besides.
SIGNALS = [name for name in ("SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM",
                             "SIGPIPE", "SIGINT", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF",
                             "SIGIO", "SIGPWR", "SIGRTMIN") if hasattr(signal, name)]


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def start_on_fifo(tmp_path, args=(), preexec=no_core_dump):
    """Starts the command on a FIFO and feeds it until its temporary
    output exists; returns the process and the FIFO's writing end."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    process = subprocess.Popen([sys.executable, "-m", "tavocompress", *args, "-f", "fifo"],
                               cwd=tmp_path, stderr=subprocess.PIPE, preexec_fn=preexec)
    writer = open(fifo, "wb")
    writer.write(TEXT * 50)
    writer.flush()
    deadline = time.monotonic() + 30
    while not [p for p in tmp_path.iterdir() if p.name.endswith(".tmp")]:
        assert time.monotonic() < deadline and process.poll() is None, "no temporary file appeared"
        time.sleep(0.01)
    return process, writer


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
@pytest.mark.parametrize("name", SIGNALS)
def test_signal_removes_the_temporary_file_and_ends_the_process(tmp_path, name):
    number = getattr(signal, name)
    process, writer = start_on_fifo(tmp_path)
    process.send_signal(number)
    assert process.wait(timeout=30) == -number  # ended by the signal itself
    writer.close()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["fifo"]


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_signal_ignored_by_the_caller_stays_ignored(tmp_path):
    # As under nohup: the hang-up passes and the file is completed.
    process, writer = start_on_fifo(tmp_path, preexec=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    process.send_signal(signal.SIGHUP)
    writer.write(b"the end")
    writer.close()
    assert process.wait(timeout=30) == 0
    assert tavocompress.decompress((tmp_path / "fifo.tvc").read_bytes()) == TEXT * 50 + b"the end"


# Runs the command with its input failing: reads give LIMIT bytes, then
# EIO, as a disk or a network file system gives it.
FAILING_INPUT = """
import errno, io, os, sys
import tavocompress.__main__ as command

LIMIT = int(sys.argv[1])

class FailingInput(io.RawIOBase):
    def __init__(self, fd):
        self.fd, self.given = fd, 0
    def readable(self):
        return True
    def fileno(self):
        return self.fd
    def readinto(self, b):
        if self.given >= LIMIT:
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        data = os.read(self.fd, min(len(b), LIMIT - self.given))
        b[:len(data)] = data
        self.given += len(data)
        return len(data)

command.open = lambda path, mode: FailingInput(os.open(path, os.O_RDONLY))
sys.stdin = io.TextIOWrapper(io.BufferedReader(FailingInput(0)))
sys.exit(command.main(sys.argv[2:]))
"""

BIG = b"".join(b"line %d of a larger input\n" % i for i in range(40000))


@pytest.mark.parametrize("args, stdin, output", [
    pytest.param(["-f", "big.txt"], b"", "none", id="compress file"),
    pytest.param(["-d", "-f", "big.txt.tvc"], b"", "none", id="expand file"),
    pytest.param(["-t", "big.txt.tvc"], b"", "none", id="test file"),
    pytest.param([], BIG, "cut stream", id="compress stdin"),
    pytest.param(["-c", "big.txt"], b"", "cut stream", id="compress file to stdout"),
    pytest.param(["-d"], None, "part of the input", id="expand stdin"),
    pytest.param(["-d", "-c", "big.txt.tvc"], b"", "part of the input", id="expand file to stdout"),
])
def test_read_error_never_completes_the_output(tmp_path, args, stdin, output):
    (tmp_path / "big.txt").write_bytes(BIG)
    packed = tavocompress.compress(BIG)
    (tmp_path / "big.txt.tvc").write_bytes(packed)
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    limit = len(packed) // 2 if "-d" in args or "-t" in args else len(BIG) // 2
    done = subprocess.run([sys.executable, "-c", FAILING_INPUT, str(limit), *args], cwd=tmp_path,
                          input=packed if stdin is None else stdin, capture_output=True)
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before  # no temporary left
    if output == "none":
        assert done.stdout == b""
    elif output == "part of the input":
        # What was expanded before the error, and no more.
        assert BIG.startswith(done.stdout) and len(done.stdout) < len(BIG)
    else:
        # Stream bytes that were settled, no end marker, no trailer: a cut
        # stream, never one that reads as the whole input or as its part.
        assert done.stdout and packed.startswith(done.stdout) and done.stdout != packed
        with pytest.raises(tavocompress.Error, match="ended before"):
            tavocompress.decompress(done.stdout)
    assert done.returncode == 1
    assert re.fullmatch(rb"tavocompress: [a-z.]+: read error: Input/output error\n", done.stderr)
