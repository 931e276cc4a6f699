#!/usr/bin/env python3
"""Tests of tavo.exe under Wine, against the Linux tool.

Every case runs the Windows tool through Wine in a directory of its own and
compares what it did with what the Linux tool does: the exit status,
standard output, standard error and the files left in the directory
afterwards (exactly those: a temporary file left behind is a failure).
Streams are compared byte for byte: the two tools must be interchangeable.
The Linux tool's own behaviour is pinned by tests/cli; here it is the
reference.

    tavo_exe_cases.py --tavo BUILD/tavo.exe --linux-tavo LINUX/tavo --corpus DIR --list
    tavo_exe_cases.py --tavo BUILD/tavo.exe --linux-tavo LINUX/tavo --corpus DIR CASE

WINEPREFIX and the other Wine variables come from the environment.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The POSIX tool's table of cases, and the checks both tables share.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import cli_cases  # noqa: E402
from cli_cases import ABSENT, Failure, check_files, check_text, copy_corpus, expect, files_in  # noqa: E402

TAVO = None
LINUX_TAVO = None
WINE = None

ABC = b"abc"
ABC_STREAM = bytes.fromhex("0006C288190BF807")
ABC_ASCII_STREAM = bytes.fromhex("01060E9311F00F")
RUN20 = b"a" * 20
RUN20_1024_STREAM = bytes.fromhex("0004C284453A02FE01")
TEXT = (b"It was the best of times, it was the worst of times, it was the age of wisdom, "
        b"it was the age of foolishness.\r\n") * 200
# What a text-mode stream would change: line ends both ways, Ctrl-Z (the end
# of a text file to the C runtime), NUL and every other byte value.
BINARY = (b"\r\n\n\r\x1a\x00" * 300 + bytes(range(256)) * 40 + b"\x1a" + TEXT[:3000] + b"\n\x1a\r")
HEADERS = [(mode, dict_size) for mode in ("binary", "ascii") for dict_size in (1024, 2048, 4096)]
USAGE_TAIL = "Try 'tavo --help' for more information.\n"
# Names that the ANSI code page of no system spells in full.
UNICODE_NAMES = ["naïve café.txt", "файл данных", "日本語のファイル", "emoji 🎉 and ñ", "Ελληνικά.tvc.txt"]


def stream_flags(mode, dict_size):
    return (["--ascii"] if mode == "ascii" else []) + ["--dict=%d" % dict_size]


def wine_did_not_start(status, out, err):
    """Wine under load now and then fails to map a new process ("err:virtual:
    ... failed to map the shared user data") and exits 1 before the program
    runs, with nothing or only its own line on stderr: seen about once in 100
    starts of 16 at a time.  tavo itself never exits 1 without a message."""
    return status == 1 and not out and (err == "" or err.startswith(("err:", "wine:")))


def run(args, cwd, stdin=b"", stdout_file=None, timeout=300):
    """Runs tavo.exe; returns (status, stdout bytes, stderr text).  A start
    that Wine failed, which ran nothing, is tried again."""
    stdin_arg = subprocess.DEVNULL if stdin is None else subprocess.PIPE
    out = stdout_file if stdout_file is not None else subprocess.PIPE
    for attempt in range(3):
        proc = subprocess.Popen([WINE, TAVO] + args, cwd=cwd, stdin=stdin_arg, stdout=out,
                                stderr=subprocess.PIPE)
        got_out, got_err = proc.communicate(None if stdin is None else stdin, timeout=timeout)
        result = proc.returncode, got_out or b"", got_err.decode("utf-8", "replace")
        if attempt == 2 or not wine_did_not_start(*result):
            return result
        print("wine did not start tavo.exe %s (exit 1, stderr %r): run again" % (args, result[2]))


def run_linux(args, cwd, stdin=b""):
    proc = subprocess.run([LINUX_TAVO] + args, cwd=cwd, input=stdin, capture_output=True, timeout=300)
    expect(proc.returncode == 0, "Linux tool %s: exit %d %r" % (args, proc.returncode, proc.stderr))
    return proc.stdout


def write(directory, name, content):
    path = os.path.join(directory, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def run_linux_twin(args, cwd, stdin=b""):
    """Runs the Linux tool as run() runs tavo.exe; returns the same triple."""
    proc = subprocess.run([LINUX_TAVO] + args, cwd=cwd, input=stdin,
                          stdin=subprocess.DEVNULL if stdin is None else None,
                          capture_output=True, timeout=300)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


class Row:
    """One table case, run by both tools in directories with the same files:
    tavo.exe must end with the Linux tool's exit status, standard output,
    standard error and files, and with the status given here.  linux_args
    replaces args for the Linux tool where a name is spelt differently
    (Z:\\dev\\full for /dev/full); its messages are compared with the Windows
    spelling put back."""

    def __init__(self, name, args, files=None, stdin=b"", status=0, linux_args=None, stderr=None):
        self.name, self.args, self.files, self.stdin, self.status = name, args, files or {}, stdin, status
        self.linux_args = linux_args or args
        self.stderr = stderr  # where the message itself matters, beside being the Linux tool's

    def __call__(self, work):
        windows, linux = os.path.join(work, "windows"), os.path.join(work, "linux")
        for directory in (windows, linux):
            os.makedirs(directory)
            for name, content in self.files.items():
                write(directory, name, content)
        w_status, w_out, w_err = run(self.args, windows, self.stdin)
        l_status, l_out, l_err = run_linux_twin(self.linux_args, linux, self.stdin)
        for w, l in zip(self.args, self.linux_args):
            if w != l:
                l_err = l_err.replace(l, w)
        check_text("stderr", w_err, l_err)
        check_text("stderr", w_err, self.stderr)
        expect(w_status == l_status, "exit status %d, the Linux tool's %d" % (w_status, l_status))
        expect(w_status == self.status, "exit status %d, want %d" % (w_status, self.status))
        expect(w_out == l_out, "stdout %r..., the Linux tool's %r..." % (w_out[:32], l_out[:32]))
        check_files(windows, files_in(linux))


def no_temporary_in_dev(case):
    """A device as output is written into: a temporary file beside it (in
    /dev, which root may write) and a rename over it would replace it."""
    def checked(work):
        before = set(n for n in os.listdir("/dev") if ".tavo-" in n)
        case(work)
        after = set(n for n in os.listdir("/dev") if ".tavo-" in n)
        expect(after == before, "temporary files left in /dev: %s" % sorted(after - before))
        expect(not os.path.isfile("/dev/full") and not os.path.isfile("/dev/null"), "a device was replaced")
    return checked


CASES = [
    Row("compress_file", ["abc"], files={"abc": ABC}),
    Row("compress_ascii_1024", ["--ascii", "--dict=1024", "t"], files={"t": TEXT}),
    Row("compress_stdin_to_stdout", [], stdin=ABC),
    Row("compress_several_files_two_threads", ["-T", "2", "abc", "t", "r"],
        files={"abc": ABC, "t": TEXT, "r": RUN20}),
    Row("compress_backslash_path", ["-o", "sub\\x.tvc", "sub\\abc"], files={"sub/abc": ABC},
        linux_args=["-o", "sub/x.tvc", "sub/abc"]),
    Row("extract_file", ["-d", "r.tvc"], files={"r.tvc": RUN20_1024_STREAM}),
    Row("extract_stdin", ["-d"], stdin=ABC_ASCII_STREAM),
    Row("test_stream", ["-t", "abc.tvc"], files={"abc.tvc": ABC_STREAM}),
    Row("compress_missing_input", ["nothing"], status=1,
        stderr="tavo: nothing: no such file or directory\n"),
    Row("compress_directory_input", ["."], status=1),
    Row("usage_error", ["--dict=1000", "abc"], files={"abc": ABC}, status=1),

    # A failure leaves nothing behind and the target as it was.
    Row("extract_truncated_keeps_existing_target", ["-d", "-f", "x.tvc"],
        files={"x.tvc": ABC_STREAM[:-1], "x": b"precious"}, status=1),
    Row("extract_bad_header", ["-d", "x.tvc"], files={"x.tvc": b"\x02\x06" + ABC_STREAM[2:]}, status=1),
    Row("extract_truncated_stdin", ["-d"], stdin=ABC_STREAM[:5], status=1),

    # Overwriting: never without -f when nobody can be asked.
    Row("refuse_overwrite", ["abc"], files={"abc": ABC, "abc.tvc": b"old"}, stdin=None, status=1,
        stderr="tavo: abc.tvc: already exists (use -f to overwrite)\n"),
    Row("refuse_overwrite_on_extract", ["-d", "abc.tvc"], files={"abc.tvc": ABC_STREAM, "abc": b"old"},
        stdin=None, status=1),
    Row("force_overwrite", ["-f", "abc"], files={"abc": ABC, "abc.tvc": b"old"}),
    Row("refuse_output_that_is_input", ["-f", "-d", "-o", "abc.tvc", "abc.tvc"],
        files={"abc.tvc": ABC_STREAM}, status=1),
    # Names are not case-sensitive on Windows: the same file by another spelling.
    Row("refuse_output_that_is_input_by_other_spelling", ["-f", "-d", "-o", ".\\ABC.TVC", "abc.tvc"],
        files={"abc.tvc": ABC_STREAM}, status=1, linux_args=["-f", "-d", "-o", "./abc.tvc", "abc.tvc"]),
    Row("refuse_directory_output", ["-f", "-o", "d", "abc"], files={"abc": ABC, "d/keep": b"k"}, status=1),

    # --rm: the input goes only after its output is complete.
    Row("rm_after_compress", ["--rm", "abc"], files={"abc": ABC}),
    Row("rm_keeps_input_on_failure", ["-d", "--rm", "x.tvc"], files={"x.tvc": ABC_STREAM[:-1]}, status=1),
]

# Devices named as outputs: written into, never replaced.
DEVICE_CASES = [
    Row("dev_full_output", ["-o", "Z:\\dev\\full", "t"], files={"t": TEXT}, status=1,
        linux_args=["-o", "/dev/full", "t"], stderr="tavo: Z:\\dev\\full: no space left on device\n"),
    Row("dev_full_output_extract", ["-d", "-f", "-o", "Z:\\dev\\full", "abc.tvc"], files={"abc.tvc": ABC_STREAM},
        status=1, linux_args=["-d", "-f", "-o", "/dev/full", "abc.tvc"]),
    Row("dev_null_output_keeps_input", ["-o", "Z:\\dev\\null", "--rm", "abc"], files={"abc": ABC},
        linux_args=["-o", "/dev/null", "--rm", "abc"]),
]


def case_dev_full_stdout(work):
    """A full disk behind standard output: a clear message and exit 1."""
    write(work, "t", TEXT)
    write(work, "t.tvc", run_linux(["-c", "t"], work))
    for args in (["-c", "t"], ["-c", "-d", "t.tvc"]):
        with open("/dev/full", "wb") as full:
            status, _, err = run(args, work, stdout_file=full)
        expect(status == 1, "%s: exit %d" % (args, status))
        expect(err == "tavo: (stdout): no space left on device\n", "%s: %r" % (args, err))
    check_files(work, {"t": TEXT, "t.tvc": read(work, "t.tvc")})


def corpus_round_trip(mode, dict_size):
    def case(work):
        """Every corpus file: the stream of the Linux tool, and back."""
        flags = stream_flags(mode, dict_size)
        windows, linux = os.path.join(work, "windows"), os.path.join(work, "linux")
        names = copy_corpus(windows)
        copy_corpus(linux)
        originals = files_in(windows)
        # Two workers: the Windows threads, each with its own work areas.
        status, _, err = run(["-T", "2"] + flags + names, windows)
        expect((status, err) == (0, ""), "compress: %d %r" % (status, err))
        subprocess.run([LINUX_TAVO] + flags + names, cwd=linux, check=True, timeout=300)
        for name in names:
            expect(read(windows, name + ".tvc") == read(linux, name + ".tvc"),
                   "%s.tvc differs from the Linux tool's stream" % name)
        for name in names:
            os.remove(os.path.join(windows, name))
        status, _, err = run(["-d", "--rm", "-T", "2"] + [n + ".tvc" for n in names], windows)
        expect((status, err) == (0, ""), "extract: %d %r" % (status, err))
        check_files(windows, originals)
    return case


def case_binary_standard_streams(work):
    """Standard input and output carry every byte as it is: no line end is
    changed and Ctrl-Z ends nothing."""
    for flags in ([], ["--ascii", "--dict=1024"]):
        status, packed, err = run(flags, work, stdin=BINARY)
        expect((status, err) == (0, ""), "%s compress: %d %r" % (flags, status, err))
        expect(packed == run_linux(flags, work, stdin=BINARY), "%s: stream differs from the Linux tool's" % flags)
        status, plain, err = run(["-d"], work, stdin=packed)
        expect((status, err) == (0, ""), "%s extract: %d %r" % (flags, status, err))
        expect(plain == BINARY, "%s: round trip differs" % flags)


def case_unicode_names(work):
    """Names in any script: found, derived, reported and removed as given."""
    datas = {name: TEXT[:1000 * (i + 1)] + name.encode() for i, name in enumerate(UNICODE_NAMES)}
    for name, data in datas.items():
        write(work, name, data)
    status, _, err = run(UNICODE_NAMES, work)
    expect((status, err) == (0, ""), "compress: %d %r" % (status, err))
    streams = {}
    for name, data in datas.items():
        streams[name + ".tvc"] = run_linux([], work, stdin=data)
    check_files(work, dict(datas, **streams))
    for name in UNICODE_NAMES:
        os.remove(os.path.join(work, name))
    status, _, err = run(["-d", "-v", "--rm"] + [n + ".tvc" for n in UNICODE_NAMES], work)
    expect(status == 0, "extract: %d %r" % (status, err))
    for name in UNICODE_NAMES:
        expect(re.search(r"(^|\n)%s\.tvc -> %s: " % (re.escape(name), re.escape(name)), err),
               "-v line for %s missing in %r" % (name, err))
    check_files(work, datas)
    status, _, err = run(["ñandú"], work)
    expect(status == 1 and err == "tavo: ñandú: no such file or directory\n", "missing: %d %r" % (status, err))
    first = UNICODE_NAMES[0]
    write(work, first + ".tvc", b"old")
    status, _, err = run([first], work, stdin=None)
    expect(status == 1 and err == "tavo: %s.tvc: already exists (use -f to overwrite)\n" % first,
           "refusal: %d %r" % (status, err))
    check_files(work, dict(datas, **{first + ".tvc": b"old"}))


def windows_process(token):
    """The Linux process id of the running tavo.exe whose arguments hold
    token.  Wine starts a program named by a Unix path through start.exe,
    so the process that Popen made is not the tool itself."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and args[0].lower().endswith(b"tavo.exe") and token.encode() in args:
            return int(pid)
    return None


def case_interrupt_removes_temporary(work):
    """Ctrl-C in the middle: the temporary file goes, the target stays as it was."""
    for existing in (None, b"precious"):
        target = "out-%s.tvc" % os.path.basename(work)
        if existing is not None:
            write(work, target, existing)
        proc = subprocess.Popen([WINE, TAVO, "-f", "-o", target], cwd=work, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stop = threading.Event()

        def feed():
            try:
                while not stop.is_set():
                    proc.stdin.write(TEXT)
                    proc.stdin.flush()
                    time.sleep(0.05)
            except (BrokenPipeError, ValueError, OSError):
                pass

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        deadline = time.time() + 60
        pid = None
        while time.time() < deadline and not (pid and any(".tavo-" in n for n in os.listdir(work))):
            pid = pid or windows_process(target)
            time.sleep(0.05)
        expect(pid and any(".tavo-" in n for n in os.listdir(work)), "no temporary file appeared")
        time.sleep(0.2)
        os.kill(pid, signal.SIGINT)
        proc.wait(timeout=60)
        # STATUS_CONTROL_C_EXIT, of which a Linux parent sees the low byte.
        expect(proc.returncode == 0xC000013A & 0xFF, "exit %r, want that of Ctrl-C" % proc.returncode)
        stop.set()
        writer.join(10)
        check_files(work, {target: existing if existing is not None else ABSENT})


def case_progress_forced(work):
    """--progress draws the bar with the file's name and percent, and clears it."""
    write(work, "big", os.urandom(4 << 20))
    status, _, err = run(["--progress", "big"], work)
    expect(status == 0, "exit %d %r" % (status, err))
    expect(re.search(r"\rbig  \[[#.]+\]  +\d+%", err), "no percent line: %r" % err)
    expect(re.search(r"\r *\r$", err), "line not cleared: %r" % err)


def case_backslash_folders(work):
    """Names in a folder spelt with backslashes: the derived output lands
    beside the input, and --rm removes the input there."""
    write(work, "sub/x", TEXT)
    packed = run_linux(["-c", "sub/x"], work)
    for args, after in ((["sub\\x"], {"sub/x": TEXT, "sub/x.tvc": packed}),
                        (["-f", "-d", "--rm", "sub\\x.tvc"], {"sub/x": TEXT}),
                        (["-o", "sub\\y.tvc", "sub\\x"], {"sub/x": TEXT, "sub/y.tvc": packed})):
        status, _, err = run(args, work, stdin=None)
        expect((status, err) == (0, ""), "%s: %d %r" % (args, status, err))
        check_files(work, after)


def case_output_is_the_input(work):
    """Standard output appended to the input (tavo -c a >> a): refused before
    anything is written, as the Linux tool does, the input as it was."""
    write(work, "a", TEXT)
    write(work, "a.tvc", run_linux(["-c", "a"], work))
    before = files_in(work)
    for args, name in ((["-c", "a"], "a"), (["-d", "-c", "a.tvc"], "a.tvc")):
        with open(os.path.join(work, name), "ab") as appended:
            status, _, err = run(args, work, stdin=None, stdout_file=appended, timeout=60)
        expect((status, err) == (1, "tavo: (stdout): is the input itself\n"), "%s: %d %r" % (args, status, err))
        check_files(work, before)


FUNCTIONS = {
    "backslash_folders": case_backslash_folders,
    "output_is_the_input": case_output_is_the_input,
    "binary_standard_streams": case_binary_standard_streams,
    "unicode_names": case_unicode_names,
    "interrupt_removes_temporary": case_interrupt_removes_temporary,
    "progress_forced": case_progress_forced,
    "dev_full_stdout": case_dev_full_stdout,
}
for _mode, _dict in HEADERS:
    FUNCTIONS["corpus_round_trip_%s_%d" % (_mode, _dict)] = corpus_round_trip(_mode, _dict)


# The table of the POSIX tool's own tests (tests/cli/cli_cases.py), every
# row run with tavo.exe against that row's expectations: the two tools
# answer each command line alike.  A row that cannot hold on Windows goes
# into POSIX_ROWS_NOT_ON_WINDOWS with the reason; none is there today.

POSIX_ROWS_NOT_ON_WINDOWS = {}


def posix_row(row):
    def case(work):
        cli_cases.run = run
        try:
            row(work)
        except cli_cases.Failure as failure:
            raise Failure(str(failure))
    return case


def all_cases():
    table = {row.name: row for row in CASES}
    table.update({row.name: no_temporary_in_dev(row) for row in DEVICE_CASES})
    table.update(FUNCTIONS)
    table.update({"posix_row_" + row.name: posix_row(row) for row in cli_cases.CASES
                  if row.name not in POSIX_ROWS_NOT_ON_WINDOWS})
    return table


def main():
    global TAVO, LINUX_TAVO, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavo", required=True)
    parser.add_argument("--linux-tavo", required=True)
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    TAVO = os.path.abspath(args.tavo)
    # The corpus is read by the helpers shared with the POSIX tests.
    cli_cases.CORPUS = os.path.abspath(args.corpus)
    LINUX_TAVO, WINE = args.linux_tavo, args.wine
    if args.list:
        print(";".join(all_cases()))
        return 0
    table = all_cases()
    if args.case not in table:
        print("no case %r" % args.case)
        return 2
    if not (LINUX_TAVO and os.access(LINUX_TAVO, os.X_OK)):
        print("FAILED %s: no Linux tool to compare with (%r)" % (args.case, LINUX_TAVO))
        return 1
    work = tempfile.mkdtemp(prefix="tavo-exe-")
    try:
        table[args.case](work)
    except Failure as failure:
        print("FAILED %s: %s" % (args.case, failure))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
