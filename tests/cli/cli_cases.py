#!/usr/bin/env python3
"""Integration tests of the tavo binary.

Every case runs the built binary in a directory of its own and states what
it expects: the exit status, standard output, standard error and the files
left in the directory afterwards (exactly those: a temporary file left behind
is a failure).  Simple cases are rows of CASES; the ones that need a
pseudo-terminal, a signal, the corpus or timing are functions, registered in
the same table.

    cli_cases.py --tavo BUILD/tavo --corpus DIR --list
    cli_cases.py --tavo BUILD/tavo --corpus DIR CASE
"""

import argparse
import ctypes
import hashlib
import mmap
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import stat as stat_module
import subprocess
import sys
import tempfile
import threading
import time

TAVO = None
CORPUS = None
SANITIZED = False
FAULT_SHIM = None  # tests/cli/fault_on_read.c, built

# XXH64 (seed 0), for the integrity trailers that the tool writes.
_P1, _P2, _P3 = 0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9
_P4, _P5, _M64 = 0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5, (1 << 64) - 1


def _rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & _M64


def _round(acc, lane):
    return (_rotl((acc + lane * _P2) & _M64, 31) * _P1) & _M64


def xxh64(data):
    n, i = len(data), 0
    lane = lambda at, size: int.from_bytes(data[at:at + size], "little")
    if n >= 32:
        v = [(_P1 + _P2) & _M64, _P2, 0, (-_P1) & _M64]
        while i + 32 <= n:
            v = [_round(v[k], lane(i + 8 * k, 8)) for k in range(4)]
            i += 32
        h = (_rotl(v[0], 1) + _rotl(v[1], 7) + _rotl(v[2], 12) + _rotl(v[3], 18)) & _M64
        for k in range(4):
            h = ((h ^ _round(0, v[k])) * _P1 + _P4) & _M64
    else:
        h = _P5
    h = (h + n) & _M64
    while i + 8 <= n:
        h = (_rotl(h ^ _round(0, lane(i, 8)), 27) * _P1 + _P4) & _M64
        i += 8
    if i + 4 <= n:
        h = (_rotl(h ^ ((lane(i, 4) * _P1) & _M64), 23) * _P2 + _P3) & _M64
        i += 4
    for byte in data[i:]:
        h = (_rotl(h ^ ((byte * _P5) & _M64), 11) * _P1) & _M64
    h = ((h ^ (h >> 33)) * _P2) & _M64
    h = ((h ^ (h >> 29)) * _P3) & _M64
    return h ^ (h >> 32)


MAGIC = b"TVCK"


def trailer(plain, size=None, digest=None):
    """The 20 bytes after a stream: magic, size, XXH64 (both little-endian)."""
    size = len(plain) if size is None else size
    digest = xxh64(plain) if digest is None else digest
    return MAGIC + size.to_bytes(8, "little") + digest.to_bytes(8, "little")

# Streams whose bytes are known exactly.
ABC = b"abc"
ABC_STREAM = bytes.fromhex("0006C288190BF807")
ABC_ASCII_STREAM = bytes.fromhex("01060E9311F00F")
ABC_1024_STREAM = bytes.fromhex("0004C288190BF807")
RUN20 = b"a" * 20
RUN20_STREAM = bytes.fromhex("0006C284453A08F807")
RUN20_1024_STREAM = bytes.fromhex("0004C284453A02FE01")
RUN20_ASCII_STREAM = bytes.fromhex("01068E13E920E01F")
EMPTY_STREAMS = [bytes.fromhex(h) for h in ("000601FF", "010601FF", "000401FF", "000501FF")]
# What the tool writes: the stream and its trailer.
ABC_TVC = ABC_STREAM + trailer(ABC)
ABC_ASCII_TVC = ABC_ASCII_STREAM + trailer(ABC)
ABC_1024_TVC = ABC_1024_STREAM + trailer(ABC)
RUN20_TVC = RUN20_STREAM + trailer(RUN20)
RUN20_1024_TVC = RUN20_1024_STREAM + trailer(RUN20)
RUN20_ASCII_TVC = RUN20_ASCII_STREAM + trailer(RUN20)
EMPTY_TVC = EMPTY_STREAMS[0] + trailer(b"")

TEXT = (b"It was the best of times, it was the worst of times, it was the age of wisdom, "
        b"it was the age of foolishness.\n") * 200
# An input of some size with text, a long run and bytes that do not
# compress, for the cases that need more than a few blocks.
BIG = (TEXT * 20 + b"z" * 300000 + random.Random(7).randbytes(600000))
# The segment that -T cuts a stream into (the library's choice for a stream).
SEGMENT = 256 << 10
HEADERS = [(mode, dict_size) for mode in ("binary", "ascii") for dict_size in (1024, 2048, 4096)]
USAGE_TAIL = "Try 'tavo --help' for more information.\n"
ABSENT = object()


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def stream_flags(mode, dict_size):
    return (["--ascii"] if mode == "ascii" else []) + ["--dict=%d" % dict_size]


def header_of(mode, dict_size):
    return bytes([1 if mode == "ascii" else 0, {1024: 4, 2048: 5, 4096: 6}[dict_size]])


def run(args, cwd, stdin=b"", stdout_file=None, timeout=120):
    """Runs tavo; returns (status, stdout bytes, stderr text)."""
    stdin_arg = subprocess.DEVNULL if stdin is None else subprocess.PIPE
    out = stdout_file if stdout_file is not None else subprocess.PIPE
    proc = subprocess.Popen([TAVO] + args, cwd=cwd, stdin=stdin_arg, stdout=out,
                            stderr=subprocess.PIPE)
    got_out, got_err = proc.communicate(None if stdin is None else stdin, timeout=timeout)
    return proc.returncode, got_out or b"", got_err.decode("utf-8", "replace")


def files_in(directory):
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found


def check_text(label, got, want):
    """want: exact text, a compiled regex (full match), or None for anything."""
    if want is None:
        return
    if isinstance(want, re.Pattern):
        expect(want.fullmatch(got), "%s %r does not match %r" % (label, got, want.pattern))
    else:
        expect(got == want, "%s: got %r, want %r" % (label, got, want))


def check_files(directory, want):
    """want maps each name to its bytes, a predicate, or ABSENT; other files fail."""
    have = files_in(directory)
    for name, content in want.items():
        if content is ABSENT:
            expect(name not in have, "%s should not exist" % name)
        elif callable(content):
            expect(name in have and content(have[name]), "%s missing or wrong" % name)
        else:
            expect(name in have, "%s missing" % name)
            expect(have[name] == content, "%s: %d bytes %r..., want %d bytes %r..." %
                   (name, len(have[name]), have[name][:16], len(content), content[:16]))
    extra = sorted(set(have) - set(n for n, c in want.items() if c is not ABSENT))
    expect(not extra, "unexpected files left: %s" % extra)


class Row:
    """One table case: files before, the command, and everything expected after."""

    def __init__(self, name, args, files=None, stdin=b"", status=0, stdout=b"", stderr="",
                 after=None):
        self.name, self.args, self.files, self.stdin = name, args, files or {}, stdin
        self.status, self.stdout, self.stderr = status, stdout, stderr
        self.after = after if after is not None else dict(self.files)

    def __call__(self, work):
        for name, content in self.files.items():
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            with open(os.path.join(work, name), "wb") as f:
                f.write(content)
        status, out, err = run(self.args, work, self.stdin)
        check_text("stderr", err, self.stderr)
        expect(status == self.status, "exit status %d, want %d" % (status, self.status))
        if isinstance(self.stdout, bytes):
            expect(out == self.stdout, "stdout %r..., want %r..." % (out[:32], self.stdout[:32]))
        check_files(work, self.after)


def re_(pattern):
    return re.compile(pattern, re.S)


CASES = [
    # Compression: names, kept inputs, exact streams of every header.
    Row("compress_file", ["abc"], files={"abc": ABC},
        after={"abc": ABC, "abc.tvc": ABC_TVC}),
    Row("compress_ascii", ["--ascii", "abc"], files={"abc": ABC},
        after={"abc": ABC, "abc.tvc": ABC_ASCII_TVC}),
    Row("compress_dict_1024", ["--dict=1024", "abc"], files={"abc": ABC},
        after={"abc": ABC, "abc.tvc": ABC_1024_TVC}),
    Row("compress_dict_separate_argument", ["--dict", "1024", "r"], files={"r": RUN20},
        after={"r": RUN20, "r.tvc": RUN20_1024_TVC}),
    Row("compress_run_binary", ["r"], files={"r": RUN20}, after={"r": RUN20, "r.tvc": RUN20_TVC}),
    Row("compress_run_ascii", ["--ascii", "r"], files={"r": RUN20},
        after={"r": RUN20, "r.tvc": RUN20_ASCII_TVC}),
    Row("compress_stdout", ["-c", "abc"], files={"abc": ABC}, stdout=ABC_TVC),
    Row("compress_stdin_to_stdout", [], stdin=ABC, stdout=ABC_TVC),
    Row("compress_dash_to_stdout", ["-"], stdin=ABC, stdout=ABC_TVC),
    Row("compress_stdin_to_named_output", ["-o", "out.tvc"], stdin=ABC,
        after={"out.tvc": ABC_TVC}),
    Row("compress_named_output", ["-o", "x.tvc", "abc"], files={"abc": ABC},
        after={"abc": ABC, "x.tvc": ABC_TVC}),
    # -T on one input: the stream of one thread, byte for byte.
    Row("compress_threads_empty_stdin", ["-T", "4"], stdin=b"", stdout=EMPTY_TVC),
    Row("compress_threads_empty_bare", ["-T", "4", "--no-check"], stdin=b"", stdout=EMPTY_STREAMS[0]),
    Row("compress_threads_bare_ascii", ["-T", "8", "--no-check", "--ascii", "abc"], files={"abc": ABC},
        after={"abc": ABC, "abc.tvc": ABC_ASCII_STREAM}),
    Row("compress_threads_run_1024", ["-T", "2", "--dict=1024", "r"], files={"r": RUN20},
        after={"r": RUN20, "r.tvc": RUN20_1024_TVC}),
    Row("compress_threads_dev_full_output", ["-T", "4", "-o", "/dev/full", "big"], files={"big": BIG},
        status=1, stderr="tavo: /dev/full: no space left on device\n"),
] + [
    # A read that fails (the first page of the tool's own memory is never
    # mapped; the cause differs under Wine): the message, and no output, not
    # even the stream of an empty input on standard output.
    Row("compress_read_error_threads_%s%s" % (threads, suffix), ["-T", threads] + output + ["/proc/self/mem"],
        status=1, stdout=b"",
        stderr=re_(r"tavo: /proc/self/mem: read error: (input/output error|invalid argument)\n"))
    for threads in ("1", "4") for suffix, output in (("", ["-o", "x.tvc"]), ("_stdout", ["-c"]))
] + [
    Row("compress_several_files", ["abc", "r"], files={"abc": ABC, "r": RUN20},
        after={"abc": ABC, "r": RUN20, "abc.tvc": ABC_TVC, "r.tvc": RUN20_TVC}),
    # Several inputs to standard output: their members one after another, in
    # the order given, each with its trailer (gzip -c a b).
    Row("compress_several_to_stdout", ["-c", "abc", "r"], files={"abc": ABC, "r": RUN20},
        stdout=ABC_TVC + RUN20_TVC),
    Row("compress_several_to_stdout_bare", ["-c", "--no-check", "--ascii", "abc", "r"],
        files={"abc": ABC, "r": RUN20}, stdout=ABC_ASCII_STREAM + RUN20_ASCII_STREAM),
    Row("compress_stdin_and_file_to_stdout", ["-c", "-T", "4", "-", "abc"], files={"abc": ABC}, stdin=RUN20,
        stdout=RUN20_TVC + ABC_TVC),
    Row("compress_several_to_stdout_one_missing", ["-c", "abc", "nothing", "r"], files={"abc": ABC, "r": RUN20},
        status=1, stdout=ABC_TVC + RUN20_TVC, stderr="tavo: nothing: no such file or directory\n"),
    # -1 to -9, --fast and --best change no byte: scripts made for gzip run.
] + [
    Row("compress_level_%s" % level.strip("-"), [level, "abc"], files={"abc": ABC},
        after={"abc": ABC, "abc.tvc": ABC_TVC})
    for level in ("-1", "-6", "-9", "--fast", "--best")
] + [
    Row("extract_level_ignored", ["-d", "-9", "-c", "abc.tvc"], files={"abc.tvc": ABC_TVC}, stdout=ABC),

    # -r: every regular file under a folder, each to FILE.tvc beside it;
    # files with the suffix are left alone; with -d, -t and -l the .tvc
    # files alone.  Names in byte order within each folder.
    Row("recursive_compress", ["-r", "d", "abc"],
        files={"abc": ABC, "d/a": ABC, "d/sub/deeper/r": RUN20, "d/old.tvc": b"old", "d/empty": b""},
        after={"abc": ABC, "abc.tvc": ABC_TVC, "d/a": ABC, "d/a.tvc": ABC_TVC, "d/sub/deeper/r": RUN20,
               "d/sub/deeper/r.tvc": RUN20_TVC, "d/old.tvc": b"old", "d/empty": b"", "d/empty.tvc": EMPTY_TVC}),
    Row("recursive_compress_rm", ["-r", "--rm", "d"], files={"d/a": ABC, "d/sub/r": RUN20},
        after={"d/a.tvc": ABC_TVC, "d/sub/r.tvc": RUN20_TVC}),
    Row("recursive_compress_verbose_notes", ["-rv", "-T", "1", "d"], files={"d/a": ABC, "d/x.tvc": ABC_TVC},
        stderr=re_(r"tavo: d/x\.tvc: already has the \.tvc suffix, skipped\n"
                   r"d/a -> d/a\.tvc: 3 -> 28 bytes \(933\.33%\), [0-9.]+ MB/s, 1 thread\n"),
        after={"d/a": ABC, "d/a.tvc": ABC_TVC, "d/x.tvc": ABC_TVC}),
    Row("recursive_to_stdout_in_name_order", ["-rc", "d"],
        files={"d/a": ABC, "d/Z": RUN20, "d/sub/m": b"", "d/m.tvc": b"skipped"},
        stdout=RUN20_TVC + ABC_TVC + EMPTY_TVC),
    Row("recursive_extract", ["-dr", "d"],
        files={"d/a.tvc": ABC_TVC, "d/sub/r.tvc": RUN20_STREAM, "d/plain": b"not touched"},
        after={"d/a.tvc": ABC_TVC, "d/a": ABC, "d/sub/r.tvc": RUN20_STREAM, "d/sub/r": RUN20,
               "d/plain": b"not touched"}),
    Row("recursive_test_finds_damage", ["-tr", "d"],
        files={"d/a.tvc": ABC_TVC, "d/sub/bad.tvc": ABC_STREAM + trailer(ABC, digest=0), "d/plain": b"x"},
        status=1, stderr="tavo: d/sub/bad.tvc: damaged: the checksum differs from the one recorded in its trailer\n"),
    Row("recursive_list", ["-lr", "d"], files={"d/a.tvc": ABC_TVC, "d/b": b"plain", "d/s/r.tvc": RUN20_STREAM},
        stdout=b"  compressed  uncompressed   ratio  uncompressed_name\n"
               b"          28             3 -833.3%  d/a\n"
               b"           9            20   55.0%  d/s/r\n"
               b"          37            23  -60.9%  (totals)\n"),
    Row("recursive_empty_folder", ["-r", "d"], files={"d/sub/x.tvc": ABC_TVC}),
    Row("recursive_not_without_r", ["d"], files={"d/a": ABC}, status=1, stderr="tavo: d: is a directory\n"),
    Row("compress_threads_long_option", ["--threads=2", "abc", "r"], files={"abc": ABC, "r": RUN20},
        after={"abc": ABC, "r": RUN20, "abc.tvc": ABC_TVC, "r.tvc": RUN20_TVC}),
    Row("compress_options_after_names", ["abc", "--ascii"], files={"abc": ABC},
        after={"abc": ABC, "abc.tvc": ABC_ASCII_TVC}),
    Row("compress_name_after_double_dash", ["--", "-v"], files={"-v": ABC},
        after={"-v": ABC, "-v.tvc": ABC_TVC}),
    Row("compress_refuses_suffix", ["abc.tvc"], files={"abc.tvc": ABC}, status=1,
        stderr="tavo: abc.tvc: already has the .tvc suffix, left unchanged\n"),
    Row("compress_missing_input", ["nothing"], status=1,
        stderr="tavo: nothing: no such file or directory\n"),
    Row("compress_directory_input", ["."], status=1, stderr="tavo: .: is a directory\n"),
    Row("compress_device_input_refused", ["/dev/null"], status=1,
        stderr="tavo: /dev/null: not a regular file (use -c, -o or -f)\n"),
    Row("compress_device_input_to_stdout", ["-c", "/dev/null"], stdout=EMPTY_TVC),
    Row("compress_device_input_to_named_output", ["-o", "n.tvc", "/dev/null"], after={"n.tvc": EMPTY_TVC}),
    Row("compress_missing_file_others_still_done", ["nothing", "abc"], files={"abc": ABC}, status=1,
        stderr="tavo: nothing: no such file or directory\n",
        after={"abc": ABC, "abc.tvc": ABC_TVC}),

    # Empty inputs: the library's 4-byte stream with its trailer; a 0-byte
    # or 1-byte compressed file holds no stream at all.
    Row("compress_empty", ["e"], files={"e": b""}, after={"e": b"", "e.tvc": EMPTY_TVC}),
    Row("compress_empty_stdin", [], stdin=b"", stdout=EMPTY_TVC),
    Row("compress_empty_bare", ["--no-check"], stdin=b"", stdout=EMPTY_STREAMS[0]),
    Row("extract_empty_checked", ["-d", "e.tvc"], files={"e.tvc": EMPTY_TVC},
        after={"e.tvc": EMPTY_TVC, "e": b""}),
] + [
    Row("%s_short_file_%s" % (mode, content.hex() or "empty"), [flag, "e.tvc"], files={"e.tvc": content}, status=1,
        stderr="tavo: e.tvc: unexpected end of file\n")
    for mode, flag in (("extract", "-d"), ("test", "-t")) for content in (b"", b"\x00", b"\x41")
] + [
    Row("extract_empty_stream_%s" % s.hex(), ["-d"], stdin=s, stdout=b"") for s in EMPTY_STREAMS
] + [
    # Extraction: names, standard streams, every header.
    Row("extract_file", ["-d", "abc.tvc"], files={"abc.tvc": ABC_STREAM},
        after={"abc.tvc": ABC_STREAM, "abc": ABC}),
    Row("extract_long_option", ["--decompress", "abc.tvc"], files={"abc.tvc": ABC_STREAM},
        after={"abc.tvc": ABC_STREAM, "abc": ABC}),
    Row("extract_ascii_stream", ["-d", "abc.tvc"], files={"abc.tvc": ABC_ASCII_STREAM},
        after={"abc.tvc": ABC_ASCII_STREAM, "abc": ABC}),
    Row("extract_1024_stream", ["-d", "-c", "r.tvc"], files={"r.tvc": RUN20_1024_STREAM},
        stdout=RUN20),
    Row("extract_stdin", ["-d"], stdin=RUN20_ASCII_STREAM, stdout=RUN20),
    Row("extract_trailing_garbage_warned", ["-d"], stdin=ABC_STREAM + b"0123456789", status=2, stdout=ABC,
        stderr="tavo: (stdin): trailing garbage ignored\n"),
    Row("extract_several_to_stdout_in_order", ["-dc", "a.tvc", "r.tvc"],
        files={"a.tvc": ABC_STREAM, "r.tvc": RUN20_STREAM}, stdout=ABC + RUN20),
    Row("extract_named_output", ["-d", "-o", "plain", "abc.tvc"], files={"abc.tvc": ABC_STREAM},
        after={"abc.tvc": ABC_STREAM, "plain": ABC}),
    Row("extract_refuses_unknown_suffix", ["-d", "abc"], files={"abc": ABC_STREAM}, status=1,
        stderr="tavo: abc: name does not end in .tvc, so there is no output name (use -o FILE or -c)\n"),
    Row("extract_unknown_suffix_with_output", ["-d", "-o", "plain", "abc"], files={"abc": ABC_STREAM},
        after={"abc": ABC_STREAM, "plain": ABC}),
    Row("extract_unknown_suffix_to_stdout", ["-dc", "abc"], files={"abc": ABC_STREAM}, stdout=ABC),
    Row("extract_suffix_alone", ["-d", ".tvc"], files={".tvc": ABC_STREAM}, status=1,
        stderr="tavo: .tvc: name does not end in .tvc, so there is no output name (use -o FILE or -c)\n"),

    # Bad streams: one line naming the file and the cause, nothing left behind.
    Row("extract_bad_dictionary", ["-d", "x.tvc"], files={"x.tvc": b"\x00\x07" + ABC_STREAM[2:]},
        status=1, stderr="tavo: x.tvc: not in tavo format\n"),
    Row("extract_bad_mode", ["-d", "x.tvc"], files={"x.tvc": b"\x02\x06" + ABC_STREAM[2:]},
        status=1, stderr="tavo: x.tvc: not in tavo format\n"),
    Row("extract_both_bad_is_dictionary", ["-d", "x.tvc"], files={"x.tvc": b"\x02\x07" + ABC_STREAM[2:]},
        status=1, stderr="tavo: x.tvc: not in tavo format\n"),
    Row("extract_short_bad_dictionary", ["-d", "x.tvc"], files={"x.tvc": b"\x00\x09\x01\xff"},
        status=1, stderr="tavo: x.tvc: not in tavo format\n"),
] + [
    # A file that begins no stream, as gzip says "not in gzip format".
    Row("%s_not_tavo_format" % mode, [flag, "x.tvc"], files={"x.tvc": b"hello, world\n"}, status=1,
        stderr="tavo: x.tvc: not in tavo format\n")
    for mode, flag in (("extract", "-d"), ("test", "-t"))
] + [
    Row("extract_header_and_half_marker", ["-d", "x.tvc"], files={"x.tvc": b"\x00\x06\x01"},
        status=1, stderr="tavo: x.tvc: truncated stream\n"),
    Row("extract_truncated", ["-d", "x.tvc"], files={"x.tvc": ABC_STREAM[:-1]},
        status=1, stderr="tavo: x.tvc: truncated stream\n"),
    Row("extract_truncated_stdin", ["-d"], stdin=ABC_STREAM[:5], status=1, stdout=b"a",
        stderr="tavo: (stdin): truncated stream\n"),
    Row("extract_failure_keeps_existing_target", ["-d", "-f", "x.tvc"],
        files={"x.tvc": ABC_STREAM[:-1], "x": b"precious"}, status=1,
        stderr="tavo: x.tvc: truncated stream\n"),
    Row("extract_bad_then_good", ["-d", "x.tvc", "abc.tvc"],
        files={"x.tvc": b"\x00\x07\x00\x00\x00", "abc.tvc": ABC_STREAM}, status=1,
        stderr="tavo: x.tvc: not in tavo format\n",
        after={"x.tvc": b"\x00\x07\x00\x00\x00", "abc.tvc": ABC_STREAM, "abc": ABC}),

    # -t: extract completely, write nothing.
    Row("test_good", ["-t", "abc.tvc"], files={"abc.tvc": ABC_STREAM}),
    Row("test_good_verbose", ["-tv", "abc.tvc"], files={"abc.tvc": ABC_STREAM},
        stderr=re_(r"abc\.tvc: 8 -> 3 bytes \(266\.67%\), [0-9.]+ MB/s, no checksum, OK\n")),
    Row("test_checked_verbose", ["-tv", "abc.tvc"], files={"abc.tvc": ABC_TVC},
        stderr=re_(r"abc\.tvc: 28 -> 3 bytes \(933\.33%\), [0-9.]+ MB/s, OK\n")),
    Row("test_corrupt", ["-t", "x.tvc"], files={"x.tvc": b"\x02\x06" + ABC_STREAM[2:]}, status=1,
        stderr="tavo: x.tvc: not in tavo format\n"),
    Row("test_truncated", ["-t", "x.tvc"], files={"x.tvc": RUN20_STREAM[:-2]}, status=1,
        stderr="tavo: x.tvc: truncated stream\n"),
    Row("test_any_name", ["-t", "stream"], files={"stream": ABC_STREAM}),
    Row("test_stdin", ["-t"], stdin=ABC_STREAM),

    # Members: every stream of a file in turn, with or without its trailer;
    # the trailer checked; bytes that begin no stream after the last one are
    # a warning (exit 2) with the output kept.
] + [
    Row("%s_%s" % (mode, name), [flag, "j.tvc"], files={"j.tvc": content}, status=status,
        stdout=(want if flag == "-dc" else b""), stderr=err)
    for mode, flag in (("extract", "-dc"), ("test", "-t"))
    for name, content, status, want, err in (
        ("joined_members", ABC_TVC + RUN20_ASCII_TVC + EMPTY_TVC + RUN20_1024_TVC, 0,
         ABC + RUN20 + RUN20, ""),
        ("joined_bare_and_checked", ABC_STREAM + RUN20_TVC + ABC_1024_STREAM, 0, ABC + RUN20 + ABC, ""),
        ("garbage_after_trailer", ABC_TVC + b"\x00\x07zz", 2, ABC,
         "tavo: j.tvc: trailing garbage ignored\n"),
        ("one_garbage_byte", ABC_TVC + b"\x02", 2, ABC, "tavo: j.tvc: trailing garbage ignored\n"),
        # One byte that can begin a header (a literal mode, 0 or 1) and
        # nothing after it is the next member cut after its first byte: a
        # file cut there must not pass for whole, nor for one with garbage.
        ("one_header_byte", ABC_TVC + b"\x01", 1, ABC, "tavo: j.tvc: truncated stream\n"),
        ("one_zero_byte", ABC_TVC + b"\x00", 1, ABC, "tavo: j.tvc: truncated stream\n"),
        # Two or more zero bytes to the end are padding, accepted silently
        # as gzip does, after a trailer and after a bare stream, also past
        # the 64 KiB that are read at a time; anything else among them is
        # garbage.
        ("two_zero_bytes", ABC_TVC + b"\x00\x00", 0, ABC, ""),
        ("zero_padding", ABC_TVC + bytes(509), 0, ABC, ""),
        ("zero_padding_after_bare_stream", RUN20_TVC + ABC_STREAM + bytes(200000), 0, RUN20 + ABC, ""),
        ("zeros_then_garbage", ABC_TVC + bytes(100000) + b"\x01" + bytes(10), 2, ABC,
         "tavo: j.tvc: trailing garbage ignored\n"),
        ("size_mismatch", ABC_STREAM + trailer(ABC, size=4), 1, ABC,
         "tavo: j.tvc: damaged: the size differs from the one recorded in its trailer\n"),
        ("checksum_mismatch", ABC_STREAM + trailer(ABC, digest=xxh64(ABC) ^ 1), 1, ABC,
         "tavo: j.tvc: damaged: the checksum differs from the one recorded in its trailer\n"),
        ("second_member_damaged", ABC_TVC + RUN20_STREAM + trailer(RUN20, digest=0), 1, ABC + RUN20,
         "tavo: j.tvc: damaged: the checksum differs from the one recorded in its trailer\n"),
        # A damaged stream that ends early leaves its own trailer behind it.
        ("stream_ended_before_trailer", ABC_STREAM + b"\x07\x07" + trailer(ABC), 1, ABC,
         "tavo: j.tvc: damaged: a stream ended before its trailer\n"),
        ("magic_in_garbage_after_checked_member", ABC_TVC + b"zz" + MAGIC, 2, ABC,
         "tavo: j.tvc: trailing garbage ignored\n"),
        ("cut_trailer", ABC_TVC[:-1], 1, ABC, "tavo: j.tvc: truncated stream\n"),
        ("cut_magic", ABC_STREAM + MAGIC[:2], 1, ABC, "tavo: j.tvc: truncated stream\n"),
        ("second_member_cut", ABC_TVC + RUN20_STREAM[:-2], 1, None, "tavo: j.tvc: truncated stream\n"))
] + [
    Row("extract_damaged_leaves_nothing", ["-d", "j.tvc"], files={"j.tvc": ABC_STREAM + trailer(ABC, digest=0)},
        status=1, stderr="tavo: j.tvc: damaged: the checksum differs from the one recorded in its trailer\n"),
    Row("extract_damaged_forced_keeps_target", ["-d", "-f", "j.tvc"],
        files={"j.tvc": ABC_STREAM + trailer(ABC, digest=0), "j": b"old"}, status=1,
        stderr="tavo: j.tvc: damaged: the checksum differs from the one recorded in its trailer\n"),
    Row("extract_garbage_keeps_output_and_input", ["-d", "--rm", "j.tvc"], files={"j.tvc": ABC_TVC + b"junk"},
        status=2, stderr="tavo: j.tvc: trailing garbage ignored\n", after={"j.tvc": ABC_TVC + b"junk", "j": ABC}),
    Row("extract_verbose_no_checksum", ["-dv", "-c", "j.tvc"], files={"j.tvc": ABC_STREAM + RUN20_TVC},
        stdout=ABC + RUN20,
        stderr=re_(r"j\.tvc -> \(stdout\): 37 -> 23 bytes \(160\.87%\), [0-9.]+ MB/s, "
                   r"1 of 2 streams without checksum\n")),
    Row("compress_no_check_is_bare", ["--no-check", "--ascii", "abc"], files={"abc": ABC},
        after={"abc": ABC, "abc.tvc": ABC_ASCII_STREAM}),

    # -l: from the trailer where the file ends with one, by decoding otherwise.
    # The ratio is gzip's: the space saved, 1 - compressed / uncompressed,
    # with one decimal (below 0 for a file that grew).
    Row("list_checked", ["-l", "abc.tvc"], files={"abc.tvc": ABC_TVC},
        stdout=b"  compressed  uncompressed   ratio  uncompressed_name\n"
               b"          28             3 -833.3%  abc\n"),
    Row("list_bare_and_totals", ["-l", "abc.tvc", "r"], files={"abc.tvc": ABC_TVC, "r": RUN20_STREAM},
        stdout=b"  compressed  uncompressed   ratio  uncompressed_name\n"
               b"          28             3 -833.3%  abc\n"
               b"           9            20   55.0%  r\n"
               b"          37            23  -60.9%  (totals)\n"),
    Row("list_padding_counts_as_compressed", ["-l", "t.tvc"], files={"t.tvc": RUN20_STREAM + bytes(2)},
        stdout=b"  compressed  uncompressed   ratio  uncompressed_name\n"
               b"          11            20   45.0%  t\n"),
    # Trailing garbage is known at once after a checked member; the rest of
    # the file, past the 64 KiB read at a time, still counts as compressed.
    Row("list_garbage_counts_as_compressed", ["-l", "g.tvc"], files={"g.tvc": ABC_TVC + b"junk" * 20000}, status=2,
        stdout=b"  compressed  uncompressed   ratio  uncompressed_name\n"
               b"       80028             3 -2667500.0%  g\n",
        stderr="tavo: g.tvc: trailing garbage ignored\n"),
    Row("list_verbose_counts_members", ["-lv", "j.tvc", "r.tvc"],
        files={"j.tvc": ABC_TVC + RUN20_TVC + EMPTY_STREAMS[1], "r.tvc": RUN20_TVC},
        stdout=b"members   compressed  uncompressed   ratio  uncompressed_name\n"
               b"      3           61            23 -165.2%  j\n"
               b"      1           29            20  -45.0%  r\n"
               b"      4           90            43 -109.3%  (totals)\n"),
    # A file that fails prints its error and no row; no header before a row.
    Row("list_damaged", ["-l", "x.tvc"], files={"x.tvc": ABC_STREAM[:-1]}, status=1,
        stderr="tavo: x.tvc: truncated stream\n"),
    Row("list_not_tavo_then_good", ["-l", "x.tvc", "abc.tvc"], files={"x.tvc": b"hello", "abc.tvc": ABC_TVC},
        status=1, stderr="tavo: x.tvc: not in tavo format\n",
        stdout=b"  compressed  uncompressed   ratio  uncompressed_name\n"
               b"          28             3 -833.3%  abc\n"),
    Row("usage_list_with_output", ["-l", "-c", "abc.tvc"], files={"abc.tvc": ABC_TVC}, status=1,
        stderr="tavo: -l writes no output: -o and -c do not apply\n" + USAGE_TAIL),

    # Overwriting: never without -f when nobody can be asked.
    Row("refuse_overwrite", ["abc"], files={"abc": ABC, "abc.tvc": b"old"}, stdin=None, status=1,
        stderr="tavo: abc.tvc: already exists (use -f to overwrite)\n"),
    Row("force_overwrite", ["-f", "abc"], files={"abc": ABC, "abc.tvc": b"old"},
        after={"abc": ABC, "abc.tvc": ABC_TVC}),
    Row("refuse_overwrite_on_extract", ["-d", "abc.tvc"], files={"abc.tvc": ABC_STREAM, "abc": b"old"},
        stdin=None, status=1, stderr="tavo: abc: already exists (use -f to overwrite)\n"),
    Row("refuse_output_that_is_input", ["-f", "-d", "-o", "abc.tvc", "abc.tvc"],
        files={"abc.tvc": ABC_STREAM}, status=1, stderr="tavo: abc.tvc: is the input itself\n"),
    Row("refuse_directory_output", ["-f", "-o", "d", "abc"], files={"abc": ABC, "d/keep": b"k"},
        status=1, stderr="tavo: d: is a directory\n"),

    # --rm: the input goes only after its output is complete.
    Row("rm_after_compress", ["--rm", "abc"], files={"abc": ABC}, after={"abc.tvc": ABC_TVC}),
    Row("rm_after_extract", ["-d", "--rm", "abc.tvc"], files={"abc.tvc": ABC_STREAM},
        after={"abc": ABC}),
    Row("rm_keeps_input_on_failure", ["-d", "--rm", "x.tvc"], files={"x.tvc": ABC_STREAM[:-1]},
        status=1, stderr="tavo: x.tvc: truncated stream\n"),
    Row("rm_keeps_input_when_refused", ["--rm", "abc"], files={"abc": ABC, "abc.tvc": b"old"},
        stdin=None, status=1, stderr="tavo: abc.tvc: already exists (use -f to overwrite)\n"),
    Row("rm_ignored_with_stdout", ["--rm", "-c", "abc"], files={"abc": ABC}, stdout=ABC_TVC,
        stderr="tavo: --rm ignored: inputs are kept when nothing is written to a file\n"),

    # Devices as outputs: written into, never replaced.
    Row("dev_full_output", ["-o", "/dev/full", "abc"], files={"abc": ABC},
        status=1, stderr="tavo: /dev/full: no space left on device\n"),
    Row("dev_null_output", ["-o", "/dev/null", "--rm", "abc"], files={"abc": ABC}),

    # -v and -q.
    Row("verbose_compress", ["-v", "abc"], files={"abc": ABC},
        stderr=re_(r"abc -> abc\.tvc: 3 -> 28 bytes \(933\.33%\), [0-9.]+ MB/s, 1 thread( \(1 segment of 256 KiB\))?\n"),
        after={"abc": ABC, "abc.tvc": ABC_TVC}),
    Row("verbose_extract_stdin", ["-dv"], stdin=RUN20_STREAM, stdout=RUN20,
        stderr=re_(r"\(stdin\) -> \(stdout\): 9 -> 20 bytes \(45\.00%\), [0-9.]+ MB/s, no checksum\n")),
    Row("quiet_keeps_errors", ["-q", "-d", "x.tvc"], files={"x.tvc": b"\x00\x06"}, status=1,
        stderr="tavo: x.tvc: truncated stream\n"),
    Row("quiet_rm_note", ["-q", "--rm", "-c", "abc"], files={"abc": ABC}, stdout=ABC_TVC),
    # -q hides warnings; the exit status still tells of them.
    Row("quiet_garbage_extract", ["-q", "-dc", "j.tvc"], files={"j.tvc": ABC_TVC + b"junk"}, status=2, stdout=ABC),
    Row("quiet_garbage_test", ["-qt", "j.tvc"], files={"j.tvc": ABC_TVC + b"junk"}, status=2),
    Row("quiet_garbage_list", ["-ql", "j.tvc"], files={"j.tvc": ABC_STREAM + b"junk"}, status=2,
        stdout=b"  compressed  uncompressed   ratio  uncompressed_name\n"
               b"          12             3 -300.0%  j\n"),

    # Usage errors: exit 1 as with gzip and zstd (2 is a warning), nothing touched.
    Row("usage_unknown_option", ["-x", "abc"], files={"abc": ABC}, status=1,
        stderr="tavo: unknown option -x\n" + USAGE_TAIL),
    Row("usage_unknown_long_option", ["--frobnicate", "abc"], files={"abc": ABC}, status=1,
        stderr="tavo: unknown option --frobnicate\n" + USAGE_TAIL),
    Row("usage_bad_dictionary", ["--dict=1000", "abc"], files={"abc": ABC}, status=1,
        stderr="tavo: --dict must be 1024, 2048 or 4096, not '1000'\n" + USAGE_TAIL),
    Row("usage_missing_argument", ["abc", "-o"], files={"abc": ABC}, status=1,
        stderr="tavo: option -o needs an argument\n" + USAGE_TAIL),
    Row("usage_bad_threads", ["-T", "many", "abc"], files={"abc": ABC}, status=1,
        stderr="tavo: -T needs a number of threads, not 'many'\n" + USAGE_TAIL),
    Row("usage_output_for_two_inputs", ["-o", "x", "abc", "r"], files={"abc": ABC, "r": RUN20},
        status=1, stderr="tavo: -o names one output, for one input\n" + USAGE_TAIL),
    Row("usage_output_with_recursive", ["-r", "-o", "x", "d"], files={"d/abc": ABC}, status=1,
        stderr="tavo: -o names one output, and -r finds many inputs\n" + USAGE_TAIL),
    Row("usage_test_with_output", ["-t", "-c", "abc.tvc"], files={"abc.tvc": ABC_STREAM}, status=1,
        stderr="tavo: -t writes no output: -o and -c do not apply\n" + USAGE_TAIL),
    Row("usage_two_modes", ["-d", "-b", "abc.tvc"], files={"abc.tvc": ABC_STREAM}, status=1,
        stderr="tavo: choose one of -z, -d, -t, -l and -b\n" + USAGE_TAIL),
    Row("usage_bench_without_files", ["-b"], status=1,
        stderr="tavo: -b needs at least one file\n" + USAGE_TAIL),

    # Help, version, benchmark.
    Row("help", ["--help"], stdout=None, after={}),
    Row("version", ["-V"], stdout=None),
    Row("bench", ["-b", "t", "e"], files={"t": TEXT, "e": b""}, stdout=None),
]


def case_help_text(work):
    status, out, err = run(["-h"], work)
    expect(status == 0 and err == "", "status %d, stderr %r" % (status, err))
    expect(out.startswith(b"Usage: tavo [OPTION]... [FILE]...\n"), "usage line: %r" % out[:60])
    for option in (b"--decompress", b"--stdout", b"--force", b"--rm", b"--test", b"--ascii",
                   b"--dict=SIZE", b"--threads=N", b"--progress", b"--no-progress", b"--bench"):
        expect(option in out, "help lacks %s" % option.decode())


def case_version_text(work):
    status, out, err = run(["--version"], work)
    expect(status == 0 and err == "", "status %d, stderr %r" % (status, err))
    expect(re.fullmatch(rb"tavo \d+\.\d+\.\d+ \(TavoCompress library 1\.0\)\n", out), "version %r" % out)


def case_bench_report(work):
    with open(os.path.join(work, "t"), "wb") as f:
        f.write(TEXT)
    status, out, err = run(["-b", "-T", "1", "--ascii", "--dict=2048", "t"], work)
    expect(status == 0 and err == "", "status %d, stderr %r" % (status, err))
    lines = out.decode().splitlines()
    expect(lines[0] == "tavo benchmark: ASCII literals, 2048-byte dictionary, median of 5 runs",
           "header %r" % lines[0])
    expect(re.fullmatch(r"t: 22000 -> \d+ bytes \(\d+\.\d\d%\), compress [0-9.]+ MB/s, "
                        r"extract [0-9.]+ MB/s", lines[1]), "report %r" % lines[1])
    status, out, err = run(["-b", "missing"], work)
    expect(status == 1 and err == "tavo: missing: no such file or directory\n", "missing: %r" % err)
    # Threads compress each file's one stream, checked against one thread's.
    big = os.path.join(work, "big")
    with open(big, "wb") as f:
        f.write(TEXT * 40)
    threads = min(4, len(os.sched_getaffinity(0)))
    status, out, err = run(["-b", "-T", "4", "big", "t"], work)
    expect(status == 0 and err == "", "threads: status %d, stderr %r" % (status, err))
    lines = out.decode().splitlines()
    if threads > 1:
        expect(lines[0] == "tavo benchmark: binary literals, 4096-byte dictionary, median of 5 runs, "
               "compression on %d threads" % threads, "threads header %r" % lines[0])
        # An input of one segment is timed on one thread, and says so.
        expect(lines[2].endswith(", compression on 1 thread (1 segment of 256 KiB)"), "small file %r" % lines[2])


def corpus_files():
    found = []
    for root, _, names in os.walk(CORPUS):
        for name in names:
            if name.endswith(".md") or name == "SHA256SUMS":
                continue
            found.append(os.path.join(root, name))
    expect(found, "no corpus files in %s" % CORPUS)
    return sorted(found)


def copy_corpus(directory):
    os.makedirs(directory, exist_ok=True)
    names = []
    for path in corpus_files():
        name = os.path.basename(os.path.dirname(path)) + "_" + os.path.basename(path)
        shutil.copyfile(path, os.path.join(directory, name))
        names.append(name)
    return names


def corpus_round_trip(mode, dict_size):
    """Every corpus file: compressed with the header asked for, on four
    threads, then extracted back, the inputs removed on the way (--rm)."""

    def case(work):
        names = copy_corpus(work)
        originals = {n: open(os.path.join(work, n), "rb").read() for n in names}
        status, out, err = run(["-T", "4", "--rm"] + stream_flags(mode, dict_size) + names, work)
        expect((status, out, err) == (0, b"", ""), "compress: %d %r" % (status, err))
        header = header_of(mode, dict_size)
        for name in names:
            stream = open(os.path.join(work, name + ".tvc"), "rb").read()
            expect(stream[:2] == header, "%s: header %r" % (name, stream[:2]))
        status, out, err = run(["-d", "-T", "4", "--rm"] + [n + ".tvc" for n in names], work)
        expect((status, out, err) == (0, b"", ""), "extract: %d %r" % (status, err))
        check_files(work, originals)

    return case


def case_corpus_through_pipes(work):
    """Standard input to standard output both ways, one file of each kind."""
    for path in corpus_files()[::5]:
        data = open(path, "rb").read()
        status, packed, err = run([], work, stdin=data)
        expect(status == 0 and err == "", "%s: compress %d %r" % (path, status, err))
        status, plain, err = run(["-d"], work, stdin=packed)
        expect(status == 0 and err == "", "%s: extract %d %r" % (path, status, err))
        expect(plain == data, "%s: round trip differs" % path)
        # The bare stream, then its trailer: nothing else differs.
        status, bare, err = run(["--no-check"], work, stdin=data)
        expect(status == 0 and bare == packed[:-20], "%s: --no-check is not the stream alone" % path)
        if len(data) < 300000:  # the hash here is pure Python
            expect(packed[-20:] == trailer(data), "%s: trailer %r" % (path, packed[-20:]))


def case_threads_same_bytes(work):
    """-T gives every file the stream that one thread gives it."""
    one, many = os.path.join(work, "one"), os.path.join(work, "many")
    names = copy_corpus(one)
    copy_corpus(many)
    for directory, threads in ((one, "1"), (many, "8")):
        status, out, err = run(["-T", threads, "--ascii", "--dict=2048"] + names, directory)
        expect((status, err) == (0, ""), "-T %s: %d %r" % (threads, status, err))
    for name in names:
        a = open(os.path.join(one, name + ".tvc"), "rb").read()
        b = open(os.path.join(many, name + ".tvc"), "rb").read()
        expect(a == b, "%s.tvc differs between -T 1 and -T 8" % name)
    status, out, err = run(["-T", "0", "-t"] + [n + ".tvc" for n in names], many)
    expect((status, err) == (0, ""), "-T 0 -t: %d %r" % (status, err))


def threads_same_bytes_one_stream(mode, dict_size):
    """-T 2, 4 and 8 on one input give the stream of -T 1 byte for byte: a
    piece of every corpus file joined (many segments, every kind of data),
    inputs of a segment's size and one byte either side, a long run and a
    period that keep the parses of two segments apart; standard input to
    standard output with -T 4 and bare with -T 8; several inputs sharing the
    threads."""

    def case(work):
        flags = stream_flags(mode, dict_size)
        joined = b"".join(open(path, "rb").read(64 << 10) for path in corpus_files())
        sized = {"seg_less": joined[:SEGMENT - 1], "seg": joined[:SEGMENT], "seg_more": joined[:SEGMENT + 1],
                 "two_seg_block_less": joined[3:2 * SEGMENT + 4095 + 3],
                 "run": b"q" * (3 * SEGMENT + 17),
                 "period_517": (bytes(range(256)) * 3)[:517] * (2 * SEGMENT // 517 + 9)}
        inputs = dict(sized, joined=joined)
        for name, content in inputs.items():
            write_file(work, name, content)
        status, out, err = run(["-T", "1", "--rm"] + flags + sorted(inputs), work)
        expect((status, err) == (0, ""), "-T 1: %d %r" % (status, err))
        reference = {}
        for name in inputs:
            reference[name] = open(os.path.join(work, name + ".tvc"), "rb").read()
            os.remove(os.path.join(work, name + ".tvc"))
        expect(reference["joined"][:2] == header_of(mode, dict_size), "header %r" % reference["joined"][:2])

        def same(threads, names):
            label = "-T %s on %s" % (threads, " ".join(names))
            for name in names:
                write_file(work, name, inputs[name])
            status, out, err = run(["-T", threads, "--rm"] + flags + names, work)
            expect((status, err) == (0, ""), "%s: %d %r" % (label, status, err))
            for name in names:
                got = open(os.path.join(work, name + ".tvc"), "rb").read()
                os.remove(os.path.join(work, name + ".tvc"))
                expect(got == reference[name], "%s: %s.tvc differs from -T 1's" % (label, name))
            check_files(work, {})

        for threads in ("2", "4", "8"):
            same(threads, ["joined"])
        for name in sorted(sized):
            same("4", [name])
        same("8", sorted(sized))
        status, out, err = run(["-T", "4"] + flags, work, stdin=joined)
        expect((status, err) == (0, ""), "-T 4 from standard input: %d %r" % (status, err))
        expect(out == reference["joined"], "-T 4 from standard input: the stream differs from -T 1's")
        status, out, err = run(["-T", "8", "--no-check"] + flags, work, stdin=joined)
        expect((status, err) == (0, ""), "-T 8 --no-check: %d %r" % (status, err))
        expect(out == reference["joined"][:-20], "-T 8 --no-check: not the stream of -T 1 without its trailer")

    return case


def case_threads_extract_same_output(work):
    """-d and -t with -T 4 give what -T 1 gives: the data of a file of many
    batches, from a file and from standard input, and for a cut file and
    one with a flipped bit the same bytes written, message and exit status;
    also a file of two members with trailing data after them."""
    joined = b"".join(open(path, "rb").read(96 << 10) for path in corpus_files())
    status, packed, err = run(["-T", "1"], work, stdin=joined)
    expect((status, err) == (0, ""), "compress: %d %r" % (status, err))
    flipped = bytearray(packed)
    flipped[len(packed) // 3] ^= 0x10
    status, second, err = run(["--ascii", "-T", "1"], work, stdin=joined[:300000])
    files = {"whole.tvc": packed, "cut.tvc": packed[:len(packed) * 2 // 3], "flipped.tvc": bytes(flipped),
             "members.tvc": packed + second + b"trailing bytes"}
    for name, content in files.items():
        write_file(work, name, content)
    for name in sorted(files):
        for args in (["-dc"], ["-t"]):
            one = run(args + ["-T", "1", name], work)
            four = run(args + ["-T", "4", name], work)
            expect(one == four, "%s %s: -T 4 gives %r, -T 1 %r" % (" ".join(args), name, four[::2], one[::2]))
    expect(run(["-dc", "-T", "1", "whole.tvc"], work)[1] == joined, "-T 1 -dc: not the data")
    status, out, err = run(["-dc", "-T", "4"], work, stdin=packed)
    expect((status, out, err) == (0, joined, ""), "-T 4 from standard input: %d %r" % (status, err))
    one = run(["-dc", "-T", "1"], work, stdin=files["cut.tvc"])
    four = run(["-dc", "-T", "4"], work, stdin=files["cut.tvc"])
    expect(one == four and one[0] == 1 and one[2] == "tavo: (stdin): truncated stream\n",
           "cut from standard input: -T 4 gives %r, -T 1 %r" % (four[::2], one[::2]))


def case_threads_by_affinity(work):
    """The default and -T 0 take the processors the process may use (its
    affinity, here two of them under taskset), -T above that is capped with
    a note under -v, an input of fewer segments gets fewer threads, and the
    bytes are the same for every count."""
    if not shutil.which("taskset") or not {0, 1} <= os.sched_getaffinity(0):
        print("skipped: needs taskset and processors 0 and 1")
        return
    write_file(work, "big", BIG)
    write_file(work, "small", TEXT)
    line = r"%s -> %s\.tvc: \d+ -> \d+ bytes \([0-9.]+%%\), [0-9.]+ MB/s, %s\n"
    for args, note, file, threads in (
            ([], "", "big", "2 threads"), (["-T", "0"], "", "big", "2 threads"),
            (["-T", "1000"], "tavo: -T 1000: 2 threads, the processors this process may use\n", "big", "2 threads"),
            (["-T", "3"], "tavo: -T 3: 2 threads, the processors this process may use\n", "big", "2 threads"),
            (["-T", "1"], "", "big", "1 thread"), (["-T", "2"], "", "small", r"1 thread \(1 segment of 256 KiB\)")):
        label = "taskset -c 0,1 tavo %s" % " ".join(args)
        proc = subprocess.run(["taskset", "-c", "0,1", TAVO, "-v", "-f"] + args + [file], cwd=work,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        err = proc.stderr.decode()
        expect(proc.returncode == 0, "%s: exit %d %r" % (label, proc.returncode, err))
        expect(re.fullmatch(re.escape(note) + line % (file, file, threads), err), "%s: %r" % (label, err))
        with open(os.path.join(work, file + ".tvc"), "rb") as f:
            packed = f.read()
        if file == "big":
            expect(packed == run(["-c", "-T", "1"], work, stdin=BIG)[1], "%s: the bytes differ from -T 1's" % label)
    # Extraction names no threads; the default extracts files at once.
    status, _, err = run(["-d", "-f", "-v", "big.tvc", "small.tvc"], work)
    expect(status == 0 and "thread" not in err, "extraction: %d %r" % (status, err))


def case_recursive_links_skipped(work):
    """-r never follows a symbolic link, to a file or to a folder, nor reads
    a FIFO: each is skipped, with a note under -v; the files behind them
    stay as they were."""
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    write_file(outside, "secret", b"keep")
    tree = os.path.join(work, "d")
    os.makedirs(os.path.join(tree, "sub"))
    write_file(tree, "a", ABC)
    write_file(os.path.join(tree, "sub"), "r", RUN20)
    os.symlink(os.path.join(outside, "secret"), os.path.join(tree, "file_link"))
    os.symlink(outside, os.path.join(tree, "sub", "folder_link"))
    os.mkfifo(os.path.join(tree, "fifo"))
    status, _, err = run(["-r", "-v", "-T", "1", "d"], work, stdin=None, timeout=30)
    expect(status == 0, "exit %d %r" % (status, err))
    notes = [l for l in err.splitlines() if l.startswith("tavo: ")]
    expect(notes == ["tavo: d/fifo: not a regular file, skipped", "tavo: d/file_link: symbolic link skipped",
                     "tavo: d/sub/folder_link: symbolic link skipped"], "notes %r" % notes)
    expect(sorted(os.listdir(outside)) == ["secret"], "followed a link: %s" % os.listdir(outside))
    expect(sorted(os.listdir(tree)) == ["a", "a.tvc", "fifo", "file_link", "sub"], "%s" % os.listdir(tree))
    expect(sorted(os.listdir(os.path.join(tree, "sub"))) == ["folder_link", "r", "r.tvc"], "sub")
    # Without -v the skips are silent; -d -r skips the same ones.
    os.remove(os.path.join(tree, "a"))
    os.remove(os.path.join(tree, "sub", "r"))
    status, _, err = run(["-d", "-r", "d"], work, stdin=None, timeout=30)
    expect((status, err) == (0, ""), "-d -r: %d %r" % (status, err))
    expect(open(os.path.join(tree, "a"), "rb").read() == ABC, "-d -r: a")
    # A folder that cannot be read fails by name; the rest is still done.
    # Root reads any folder: as root, the tool runs as an unprivileged user.
    locked = os.path.join(tree, "locked")
    os.makedirs(locked)
    write_file(locked, "hidden.tvc", ABC_TVC)
    os.chmod(locked, 0)
    tool, preexec = TAVO, None
    if os.geteuid() == 0:
        tool = os.path.join(work, "tavo-copy")
        shutil.copy2(TAVO, tool)
        os.chmod(tool, 0o755)
        for root, dirs, _ in os.walk(work):
            os.chmod(root, 0o777)
        os.chmod(locked, 0)
        preexec = as_user(65534, 65534, [])
    try:
        proc = subprocess.run([tool, "-t", "-r", "-v", "d"], cwd=work, stdin=subprocess.DEVNULL,
                              capture_output=True, preexec_fn=preexec, timeout=60)
    finally:
        os.chmod(locked, 0o755)
    err = proc.stderr.decode()
    expect(proc.returncode == 1, "locked: exit %d %r" % (proc.returncode, err))
    expect(re.fullmatch(r"(?:tavo: d/fifo: not a regular file, skipped\n|tavo: d/file_link: symbolic link skipped\n|"
                        r"tavo: d/sub/folder_link: symbolic link skipped\n|tavo: d/locked: permission denied\n|"
                        r"d/(a|sub/r)\.tvc: 2[89] -> (3|20) bytes \([0-9.]+%\), [0-9.]+ MB/s, OK\n)+", err)
           and err.count("\n") == 6 and "d/locked: permission denied" in err, "locked: %r" % err)


# The new file and the link are made outside the folder walked, and
# renamed into it.
FILE_SWAPPER = r"""
import os, sys, time
path, victim, spare, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
deadline = time.time() + seconds
while time.time() < deadline and not os.path.exists(spare + ".stop"):
    with open(spare + ".new", "wb") as f:
        f.write(b"plain")
    os.replace(spare + ".new", path)
    os.symlink(victim, spare + ".link")
    os.replace(spare + ".link", path)
"""


def case_recursive_swap_race(work):
    """A file that -r found is swapped for a symbolic link to another file
    and back, in a loop, while tavo -r -f -c runs again and again: the file
    behind the link is never read, -f or not.  Bounded: 200 runs or 15
    seconds."""
    victim = write_file(work, "victim", b"secret")
    secret = run(["-c", "-T", "1", "victim"], work)[1]
    os.makedirs(os.path.join(work, "d"))
    path = write_file(work, "d/f", b"plain")
    spare = os.path.join(work, "spare")
    swapper = subprocess.Popen([sys.executable, "-c", FILE_SWAPPER, path, victim, spare, "20"])
    try:
        deadline, runs = time.time() + 15, 0
        while runs < 200 and time.time() < deadline:
            status, out, err = run(["-r", "-f", "-c", "-T", "1", "d"], work, stdin=None, timeout=10)
            expect(secret not in out, "run %d: read through the link: %r" % (runs, err))
            # Moving the file away and back changes its change time: the
            # warning for an input changed while it was read.
            changed = status == 2 and "changed while it was read" in err
            expect(status in (0, 1) or changed, "run %d: exit %d %r" % (runs, status, err))
            runs += 1
    finally:
        open(spare + ".stop", "w").close()
        swapper.wait(timeout=30)


def case_man_page(work):
    """The man page lies in the build tree beside the tool (man build/tavo.1)
    and names every option that --help names; man renders it without a
    warning."""
    page = os.path.join(os.path.dirname(TAVO), "tavo.1")
    expect(os.path.isfile(page), "no %s" % page)
    # The words as they read: no font changes, plain hyphens.
    text = re.sub(r"\\f[BIRP]", "", open(page, encoding="utf-8").read()).replace("\\-", "-")
    help_text = run(["--help"], work)[1].decode()
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z0-9])\b", help_text)) - {"-"}
    expect(len(options) > 30, "options found in --help: %s" % sorted(options))
    missing = sorted(o for o in options if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", text))
    expect(not missing, "the man page lacks %s" % missing)
    if shutil.which("man"):
        proc = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, timeout=60,
                              env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
        expect(proc.returncode == 0 and b"tavo" in proc.stdout, "man -l: %d" % proc.returncode)
        expect(proc.stderr == b"", "man -l warns: %r" % proc.stderr[:300])


def case_dev_full_stdout(work):
    """A full disk behind standard output: a clear message and exit 1."""
    with open(os.path.join(work, "t"), "wb") as f:
        f.write(TEXT)
    for args in (["-c", "t"], ["-c", "-d", "t.tvc"], ["-c", "-T", "4", "t"]):
        if args[1] == "-d":
            with open(os.path.join(work, "t.tvc"), "wb") as f:
                f.write(run(["-c", "t"], work)[1])
        with open("/dev/full", "wb") as full:
            status, _, err = run(args, work, stdout_file=full)
        expect(status == 1, "%s: exit %d" % (args, status))
        expect(err == "tavo: (stdout): no space left on device\n", "%s: %r" % (args, err))


class FailingInput:
    """A descriptor whose reads give the first `readable` bytes of content (a
    whole number of pages) and then fail with EIO: this process's own memory
    (/proc/self/mem) at a mapping of a file that was cut short after it was
    mapped, so that the pages past its new end cannot be read."""

    def __init__(self, work, content, readable):
        self.path = write_file(work, ".backing", content)
        self.file = open(self.path, "r+b")
        self.mapping = mmap.mmap(self.file.fileno(), len(content), mmap.MAP_SHARED, mmap.PROT_READ)
        os.truncate(self.path, readable)
        os.remove(self.path)
        with open("/proc/self/maps") as maps:
            start = next(int(line.split("-")[0], 16) for line in maps if self.path in line)
        self.fd = os.open("/proc/self/mem", os.O_RDONLY)
        os.lseek(self.fd, start, os.SEEK_SET)

    def __enter__(self):
        return self.fd

    def __exit__(self, *_):
        os.close(self.fd)
        self.mapping.close()
        self.file.close()


def case_read_error_mid_input(work):
    """A read that fails after megabytes: the message and exit 1; no output
    file, an existing one kept; on standard output a stream cut where it
    stands, with neither the end marker nor the trailer, so that -t and -d
    refuse it (and -d gives only a beginning of the data), on one thread
    and on four; extraction the same."""
    readable = 2 << 20
    data = random.Random(5).randbytes(readable)
    message = "tavo: (stdin): read error: input/output error\n"

    def failing_run(args, content):
        with FailingInput(work, content, readable) as fd:
            proc = subprocess.run([TAVO] + args, cwd=work, stdin=fd, capture_output=True, timeout=120)
        expect((proc.returncode, proc.stderr.decode()) == (1, message),
               "%s: exit %d %r" % (args, proc.returncode, proc.stderr))
        return proc.stdout

    for threads in ("1", "4"):
        cut = failing_run(["-T", threads, "-c"], data + b"more")
        # One thread writes as it goes; four may not have written yet.
        expect(threads != "1" or len(cut) > readable // 2, "-T 1: only %d bytes written" % len(cut))
        for args in (["-t"], ["-d"]):
            status, out, err = run(args, work, stdin=cut)
            expect(status == 1 and err in ("tavo: (stdin): truncated stream\n", "tavo: (stdin): unexpected end of file\n"),
                   "-T %s, then %s of the %d bytes written: exit %d %r" % (threads, args, len(cut), status, err))
            expect(data.startswith(out), "-T %s, then %s: not a beginning of the data" % (threads, args))
        failing_run(["-T", threads, "-o", "out.tvc"], data + b"more")
        check_files(work, {})
        write_file(work, "out.tvc", b"precious")
        failing_run(["-T", threads, "-f", "-o", "out.tvc"], data + b"more")
        check_files(work, {"out.tvc": b"precious"})
        os.remove(os.path.join(work, "out.tvc"))
    packed = run(["--ascii"], work, stdin=TEXT * 400 + data)[1]
    expect(len(packed) > readable + (256 << 10), "%d bytes compressed" % len(packed))
    failing_run(["-d", "-o", "out"], packed)
    check_files(work, {})
    out = failing_run(["-d", "-c"], packed)
    expect((TEXT * 400 + data).startswith(out), "-d -c: not a beginning of the data")


def run_on_pty(args, work, stdin_tty, stdout_tty, stderr_tty, answer=b"", feed=None, timeout=60):
    """Runs tavo with the chosen standard streams on a pseudo-terminal (the
    others are pipes; feed: pieces for a slow standard input); returns
    (status, what the terminal showed, stdout and stderr where they were pipes)."""
    master, slave = pty.openpty()
    args = [os.ttyname(slave) if a == "TTY" else a for a in args]
    stdin = slave if stdin_tty else (subprocess.PIPE if feed else subprocess.DEVNULL)
    proc = subprocess.Popen([TAVO] + args, cwd=work,
                            stdin=stdin,
                            stdout=slave if stdout_tty else subprocess.PIPE,
                            stderr=slave if stderr_tty else subprocess.PIPE)
    os.close(slave)
    writer = slow_feed(proc, feed) if feed else None
    if answer:
        os.write(master, answer)
    shown = b""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        elif proc.poll() is not None:
            break
    out = proc.stdout.read() if proc.stdout else b""
    err = proc.stderr.read() if proc.stderr else b""
    proc.wait(timeout=timeout)
    if writer:
        writer.join()
    os.close(master)
    return proc.returncode, shown.replace(b"\r\n", b"\n"), out, err


def case_terminal_refusal(work):
    """Compressed data never goes to a terminal, nor is read from one, without -f."""
    with open(os.path.join(work, "abc"), "wb") as f:
        f.write(ABC)
    refusal = b"tavo: compressed data not written to a terminal (use -f to force)\n"
    for args in (["-c", "abc"], ["-o", "TTY", "abc"]):
        status, shown, _, _ = run_on_pty(args, work, False, True, True)
        expect(status == 1, "%s: exit %d" % (args, status))
        expect(shown == refusal, "%s: terminal showed %r" % (args, shown))
    status, shown, _, err = run_on_pty(["-f", "-c", "abc"], work, False, True, False)
    expect(status == 0 and err == b"", "-f: exit %d %r" % (status, err))
    expect(shown.startswith(ABC_STREAM[:2]), "-f: terminal showed %r" % shown)
    status, shown, out, err = run_on_pty(["-d"], work, True, False, False)
    expect(status == 1 and out == b"", "-d from a terminal: exit %d" % status)
    expect(err == b"tavo: compressed data not read from a terminal (use -f to force)\n", "%r" % err)
    check_files(work, {"abc": ABC})


def case_overwrite_question(work):
    """On a terminal the question is asked; only yes replaces."""
    for answer, status_want, content_want, tail in (
            (b"n\n", 1, b"old", b"tavo: abc.tvc: already exists; not overwritten\n"),
            (b"\n", 1, b"old", b"tavo: abc.tvc: already exists; not overwritten\n"),
            (b"y\n", 0, ABC_TVC, b"")):
        with open(os.path.join(work, "abc"), "wb") as f:
            f.write(ABC)
        with open(os.path.join(work, "abc.tvc"), "wb") as f:
            f.write(b"old")
        status, shown, _, _ = run_on_pty(["--no-progress", "abc"], work, True, False, True, answer)
        expect(status == status_want, "answer %r: exit %d" % (answer, status))
        expect(b"tavo: abc.tvc already exists; overwrite? (y/N) " in shown, "no question: %r" % shown)
        expect(shown.endswith(tail), "answer %r: terminal showed %r" % (answer, shown))
        check_files(work, {"abc": ABC, "abc.tvc": content_want})


class SlowWriter(threading.Thread):
    """Feeds a process's standard input in pieces with pauses."""

    def __init__(self, pipe, pieces, pause):
        super().__init__(daemon=True)
        self.pipe, self.pieces, self.pause = pipe, pieces, pause

    def run(self):
        try:
            for piece in self.pieces:
                self.pipe.write(piece)
                self.pipe.flush()
                time.sleep(self.pause)
            self.pipe.close()
        except (BrokenPipeError, ValueError):
            pass


def slow_feed(proc, pieces, pause=0.15):
    writer = SlowWriter(proc.stdin, pieces, pause)
    writer.start()
    return writer


def run_fed(args, work, pieces, pause=0.15, timeout=60):
    """Runs tavo with its standard input fed slowly; returns (status,
    stdout, stderr text).  communicate() would close the input at once."""
    proc = subprocess.Popen([TAVO] + args, cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    writer = slow_feed(proc, pieces, pause)
    got = {}
    reader = threading.Thread(target=lambda: got.update(out=proc.stdout.read()))
    reader.start()
    err = proc.stderr.read()
    reader.join(timeout)
    writer.join(timeout)
    proc.wait(timeout)
    return proc.returncode, got.get("out", b""), err.decode("utf-8", "replace")


STDIN_LINE = re.compile(r"\r\(stdin\)  [0-9.]+ k?B  [0-9.]+ MB/s")
CLEARED = re.compile(r"\r *\r$")


def case_progress_forced(work):
    """--progress draws on a non-terminal too: for standard input bytes and
    MB/s without a percent, for a file also a percent and the time left; the
    line is cleared at the end.  --no-progress draws nothing."""
    packed = run([], work, stdin=TEXT * 6)[1]
    for args, pieces, want_out in ((["-d", "--progress"], [packed[i::8] and packed[len(packed) * i // 8:len(packed) * (i + 1) // 8] for i in range(8)], TEXT * 6),
                                   (["--progress", "-o", "t.tvc"], [TEXT] * 6, b"")):
        status, out, err = run_fed(args, work, pieces)
        expect(status == 0, "%s: exit %d %r" % (args, status, err))
        expect(STDIN_LINE.search(err), "%s: no progress line in %r" % (args, err))
        expect("%" not in err, "%s: a percent without a known size: %r" % (args, err))
        expect(CLEARED.search(err), "%s: line not cleared: %r" % (args, err))
        expect(out == want_out, "%s: output differs" % args)
    os.remove(os.path.join(work, "t.tvc"))

    # A forced bar draws its first line at once, for one stream on threads
    # too (with an input long enough to keep four threads busy past the
    # first redraw).
    for threads, mib, shown in (("1", 4, r"4\.2"), ("4", 32, r"33\.6")):
        with open(os.path.join(work, "big"), "wb") as f:
            f.write(os.urandom(mib << 20))
        status, _, err = run(["--progress", "-f", "-T", threads, "big"], work)
        expect(status == 0, "big, -T %s: exit %d %r" % (threads, status, err))
        expect(re.search(r"\rbig  \[[#.]+\]  +\d+%  [0-9.]+ [kM]?B / " + shown +
                         r" MB  ([0-9.]+|--) MB/s  (\d+:\d\d|--:--) left", err),
               "-T %s: no percent line: %r" % (threads, err))
        expect(CLEARED.search(err), "-T %s: line not cleared: %r" % (threads, err))
    status, _, err = run(["--no-progress", "-f", "big"], work)
    expect(status == 0 and err == "", "--no-progress: %r" % err)


def case_progress_on_terminal(work):
    """A terminal on standard error gets the bar by itself after half a
    second of work; -q takes it away."""
    for args, want in ((["-o", "t.tvc"], rb"\r\(stdin\)  [0-9.]+ k?B  [0-9.]+ MB/s"), (["-q", "-f", "-o", "t.tvc"], None)):
        status, shown, _, _ = run_on_pty(args, work, False, False, True, feed=[TEXT] * 10)
        expect(status == 0, "%s: exit %d" % (args, status))
        if want:
            expect(re.search(want, shown), "%s: no bar on the terminal: %r" % (args, shown))
        else:
            expect(shown == b"", "%s: terminal showed %r" % (args, shown))


def case_interrupt_removes_temporary(work):
    """Ctrl-C in the middle, on one thread and on four: the temporary file
    goes, the target stays as it was."""
    def default_signals():
        # A shell starts background jobs with SIGINT ignored, and the tool
        # rightly leaves an ignored signal ignored.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)

    for existing, sent, threads in ((None, signal.SIGINT, "1"), (None, signal.SIGINT, "4"),
                                    (b"precious", signal.SIGINT, "1"), (b"precious", signal.SIGINT, "4"),
                                    (b"precious", signal.SIGTERM, "1")):
        if existing is not None:
            with open(os.path.join(work, "out.tvc"), "wb") as f:
                f.write(existing)
        proc = subprocess.Popen([TAVO, "-T", threads, "-f", "-o", "out.tvc"], cwd=work, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_signals)
        writer = SlowWriter(proc.stdin, [TEXT] * 200, 0.05)
        writer.start()
        deadline = time.time() + 20
        while time.time() < deadline and not any(".tavo-" in n for n in os.listdir(work)):
            time.sleep(0.02)
        expect(any(".tavo-" in n for n in os.listdir(work)), "no temporary file appeared")
        time.sleep(0.2)
        proc.send_signal(sent)
        # Not communicate(): closing the input now would race the signal
        # with a normal end.
        proc.wait(timeout=20)
        expect(proc.returncode == -sent, "exit %r, want death by signal %d" % (proc.returncode, sent))
        check_files(work, {"out.tvc": existing if existing is not None else ABSENT})


def write_file(work, name, content, mode=None):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(content)
    if mode is not None:
        os.chmod(path, mode)
    return path


def kind_at(path):
    """'fifo', 'link', 'file', or None for nothing, seen without following links."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    if stat_module.S_ISFIFO(st.st_mode):
        return "fifo"
    if stat_module.S_ISLNK(st.st_mode):
        return "link"
    return "file"


def case_special_at_derived_name(work):
    """A FIFO or a symbolic link at the output name that the tool derives is
    refused like any existing output, and with -f the name is replaced by
    the output; neither is ever written into or through (no reader on the
    FIFO means a write into it would hang)."""
    victim = write_file(work, "victim", b"precious")
    for args, plain, packed, target in ((["s"], ABC, None, "s.tvc"), (["-d", "x.tvc"], None, ABC_TVC, "x")):
        for kind in ("fifo", "link"):
            for force in (False, True):
                for name in list(os.listdir(work)):
                    if name != "victim":
                        os.remove(os.path.join(work, name))
                if plain is not None:
                    write_file(work, "s", plain)
                else:
                    write_file(work, "x.tvc", packed)
                path = os.path.join(work, target)
                if kind == "fifo":
                    os.mkfifo(path)
                else:
                    os.symlink(victim, path)
                label = "%s with a %s at %s%s" % (args, kind, target, " and -f" if force else "")
                try:
                    status, _, err = run((["-f"] if force else []) + args, work, stdin=None, timeout=10)
                except subprocess.TimeoutExpired:
                    raise Failure("%s: hung (wrote into the FIFO?)" % label)
                if force:
                    expect((status, err) == (0, ""), "%s: %d %r" % (label, status, err))
                    expect(kind_at(path) == "file", "%s: %s is no file" % (label, target))
                    with open(path, "rb") as f:
                        expect(f.read() == (ABC_TVC if plain is not None else ABC), "%s: wrong output" % label)
                else:
                    expect(status == 1 and err == "tavo: %s: already exists (use -f to overwrite)\n" % target,
                           "%s: %d %r" % (label, status, err))
                    expect(kind_at(path) == kind, "%s: the %s was touched" % (label, kind))
                with open(victim, "rb") as f:
                    expect(f.read() == b"precious", "%s: written through the link" % label)


SWAPPER = r"""
import os, sys, time
target, victim, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
fifo, link = target + ".fifo-new", target + ".link-new"
deadline = time.time() + seconds
while time.time() < deadline and not os.path.exists(target + ".stop"):
    os.mkfifo(fifo)
    os.replace(fifo, target)
    os.symlink(victim, link)
    os.replace(link, target)
"""


def case_swap_race_at_output_name(work):
    """Another process swaps the output name between a FIFO and a symbolic
    link to a file in a loop, while tavo -d runs again and again (with and
    without -f): the file behind the link is never written, and no run hangs
    on the FIFO.  Bounded: 150 runs or 20 seconds."""
    victim = write_file(work, "victim", b"precious")
    write_file(work, "x.tvc", RUN20_TVC)
    target = os.path.join(work, "x")
    swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, target, victim, "25"])
    try:
        deadline, runs = time.time() + 20, 0
        while runs < 150 and time.time() < deadline:
            args = ["-d", "-f", "x.tvc"] if runs % 2 else ["-d", "x.tvc"]
            try:
                status, _, err = run(args, work, stdin=None, timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("run %d %s hung" % (runs, args))
            expect(status in (0, 1), "run %d: exit %d %r" % (runs, status, err))
            with open(victim, "rb") as f:
                expect(f.read() == b"precious", "run %d %s: wrote through the link" % (runs, args))
            runs += 1
    finally:
        open(target + ".stop", "w").close()
        swapper.wait(timeout=30)
    expect(not [n for n in os.listdir(work) if ".tavo-" in n], "temporary files left")


def exchange_names_as(uid, a, b, seconds):
    """Forks a process that becomes uid and swaps the names a and b with
    renameat2(RENAME_EXCHANGE) until killed or for seconds; returns its id.
    A fork, not a new program: the interpreter may lie where uid cannot
    reach it."""
    libc = ctypes.CDLL(None, use_errno=True)
    pid = os.fork()
    if pid:
        return pid
    try:
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
        at_cwd, exchange = -100, 2
        deadline = time.time() + seconds
        while time.time() < deadline:
            if libc.renameat2(at_cwd, a.encode(), at_cwd, b.encode(), exchange) != 0:
                os._exit(3)
        os._exit(0)
    except BaseException:
        os._exit(4)


def case_swap_race_in_input_folder(work):
    """Another user swaps its own folder, named in the input's path, with a
    link to a folder that only root can reach, in a loop (renameat2 with
    RENAME_EXCHANGE, in a sticky folder), while root runs --rm, -d and
    -d -f on a file in it: root's file in that folder is never removed,
    nothing is read from there, nothing is written there and no temporary
    file is left there; a run either refuses the link or works in the other
    user's folder, where a --rm that succeeds leaves the output of that
    folder's input beside it.
    Bounded: 300 runs or 5 seconds."""
    if os.geteuid() != 0:
        print("skipped: needs root, to run the swapping process as another user")
        return
    if not hasattr(ctypes.CDLL(None), "renameat2"):
        print("skipped: the C library has no renameat2")
        return
    nobody = 65534
    os.chmod(work, 0o755)
    secret = os.path.join(work, "root-only")
    os.mkdir(secret, 0o700)
    write_file(secret, "x", b"root's x")
    shared = os.path.join(work, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    theirs = os.path.join(shared, "adir")
    os.mkdir(theirs, 0o755)
    os.chown(theirs, nobody, nobody)
    os.symlink(secret, os.path.join(shared, "swap"))
    os.lchown(os.path.join(shared, "swap"), nobody, nobody)
    folder = os.open(theirs, os.O_RDONLY | os.O_DIRECTORY)

    def present(name):
        try:
            os.stat(name, dir_fd=folder, follow_symlinks=False)
            return True
        except FileNotFoundError:
            return False

    def put(name, content):
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=folder)
        os.write(fd, content)
        os.close(fd)

    def drop(name):
        if present(name):
            os.unlink(name, dir_fd=folder)

    refused = "tavo: adir/%s: has a symbolic link in its path that another user could replace; not followed\n"
    packed = run([], work, stdin=TEXT)[1]
    pid = exchange_names_as(nobody, theirs, os.path.join(shared, "swap"), 12)
    runs, done = 0, 0
    try:
        deadline = time.time() + 5
        while runs < 300 and time.time() < deadline:
            kind = runs % 3
            if kind == 0:
                args, made, gone, needed, content, output = ["--rm", "adir/x"], "x.tvc", "x", "x", TEXT, packed
            else:
                args = ["-d"] + (["-f"] if kind == 2 else []) + ["adir/y.tvc"]
                made, gone, needed, content, output = "y", None, "y.tvc", RUN20_TVC, RUN20
            if not present(needed):
                put(needed, content)
            # With -f an old output stands there, to be replaced.
            if kind == 2:
                put(made, b"old")
            else:
                drop(made)
            status, _, err = run(args, shared, stdin=None, timeout=20)
            label = "run %d %s" % (runs, args)
            expect(sorted(os.listdir(secret)) == ["x"], "%s: the root-only folder holds %s" %
                   (label, sorted(os.listdir(secret))))
            with open(os.path.join(secret, "x"), "rb") as f:
                expect(f.read() == b"root's x", "%s: root's file was written" % label)
            if status == 0:
                expect(err == "" and present(made) and (gone is None or not present(gone)),
                       "%s: exit 0 %r, but the output is not in the other user's folder" % (label, err))
                fd = os.open(made, os.O_RDONLY, dir_fd=folder)
                with os.fdopen(fd, "rb") as f:
                    expect(f.read() == output, "%s: the output is not that of the other user's input" % label)
                done += 1
            else:
                expect((status, err) == (1, refused % args[-1].split("/")[1]), "%s: %d %r" % (label, status, err))
            runs += 1
        leftovers = [n for n in os.listdir(folder) if ".tavo-" in n]
        expect(os.waitpid(pid, os.WNOHANG) == (0, 0), "the swapping process stopped early")
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(folder)
    expect(runs >= 30, "only %d runs" % runs)
    expect(0 < done < runs, "%d of %d runs done: the swap never met a run" % (done, runs))
    leftovers += [n for d in (shared, secret) for n in os.listdir(d) if ".tavo-" in n]
    expect(not leftovers, "temporary files left: %s" % leftovers)
    print("%d runs, %d of them done in the other user's folder, the rest refused" % (runs, done))


def case_links_in_the_path(work):
    """A symbolic link among the folders of a name is followed only where no
    other user can have made it or replace it: the user's own link in the
    user's own folder, and the user's own in a sticky folder, are followed (for
    the input and for -o); any link in a folder that others may write
    without the sticky bit, and another user's link in a sticky folder, are
    refused, with nothing read, written or removed."""
    os.chmod(work, 0o755)
    os.mkdir(os.path.join(work, "sub"))
    write_file(work, "sub/x", ABC)
    os.symlink("sub", os.path.join(work, "own"))
    status, _, err = run(["--rm", "own/x", "-o", "own/y.tvc"], work, stdin=None)
    expect((status, err) == (0, ""), "own link: %d %r" % (status, err))
    check_files(work, {"sub/y.tvc": ABC_TVC})
    shared = os.path.join(work, "shared")
    cases = [("a link in an open", 0o777, None, False), ("our own link in a sticky", 0o1777, None, True)]
    if os.geteuid() == 0:
        cases.append(("another user's link in a sticky", 0o1777, 65534, False))
    else:
        print("skipped the link of another user: needs root")
    refused = "tavo: %s: has a symbolic link in its path that another user could replace; not followed\n"
    for label, mode, owner, followed in cases:
        shutil.rmtree(shared, ignore_errors=True)
        os.mkdir(shared)
        os.chmod(shared, mode)
        link = os.path.join(shared, "l")
        os.symlink(os.path.join(work, "sub"), link)
        if owner is not None:
            os.lchown(link, owner, owner)
        for args, named, after in ((["--rm", "shared/l/x"], "shared/l/x", {"sub/x.tvc": ABC_TVC}),
                                   (["-o", "shared/l/z.tvc", "sub/x"], "shared/l/z.tvc",
                                    {"sub/x": ABC, "sub/z.tvc": ABC_TVC})):
            shutil.rmtree(os.path.join(work, "sub"))
            os.mkdir(os.path.join(work, "sub"))
            write_file(work, "sub/x", ABC)
            status, _, err = run(args, work, stdin=None)
            want = (0, "") if followed else (1, refused % named)
            expect((status, err) == want, "%s folder, %s: %d %r" % (label, args, status, err))
            check_files(work, after if followed else {"sub/x": ABC})


def case_named_output_checks(work):
    """-o: a FIFO is written into (a reader takes the stream); a symbolic
    link is an existing name, refused or with -f replaced, never followed."""
    write_file(work, "abc", ABC)
    fifo = os.path.join(work, "p")
    os.mkfifo(fifo)
    got = {}
    reader = threading.Thread(target=lambda: got.update(data=open(fifo, "rb").read()))
    reader.start()
    status, _, err = run(["-o", "p", "abc"], work, timeout=20)
    reader.join(20)
    expect((status, err) == (0, ""), "-o FIFO: %d %r" % (status, err))
    expect(got.get("data") == ABC_TVC, "-o FIFO: the reader got %r" % got.get("data"))
    os.remove(fifo)
    victim = write_file(work, "victim", b"precious")
    os.symlink(victim, os.path.join(work, "l"))
    status, _, err = run(["-o", "l", "abc"], work, stdin=None)
    expect((status, err) == (1, "tavo: l: already exists (use -f to overwrite)\n"), "-o link: %d %r" % (status, err))
    status, _, err = run(["-f", "-o", "l", "abc"], work)
    expect((status, err) == (0, ""), "-f -o link: %d %r" % (status, err))
    expect(kind_at(os.path.join(work, "l")) == "file", "-f -o link: the link is still there")
    check_files(work, {"abc": ABC, "victim": b"precious", "l": ABC_TVC})


def case_output_is_the_input(work):
    """Standard output appended to the input (tavo -c a >> a), and -o naming
    the input by a hard link, a symbolic link or /dev/stdout: refused with
    exit 1 before anything is written, the input as it was.  (The first
    used to grow until the disk or ulimit -f stopped it.)"""
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4 << 20, 4 << 20))

    write_file(work, "a", TEXT)
    write_file(work, "a.tvc", run([], work, stdin=TEXT)[1])
    os.link(os.path.join(work, "a"), os.path.join(work, "hard"))
    os.symlink("a", os.path.join(work, "soft"))
    before = files_in(work)
    for args, stdin_name, stdout_name, label in (
            (["-c", "a"], None, "a", "(stdout)"),
            (["-d", "-c", "a.tvc"], None, "a.tvc", "(stdout)"),
            ([], "a", "a", "(stdout)"),
            (["-f", "-o", "/dev/stdout", "a"], None, "a", "/dev/stdout"),
            (["-f", "-o", "/proc/self/fd/1", "a"], None, "hard", "/proc/self/fd/1"),
            (["-f", "-o", "hard", "a"], None, None, "hard"),
            (["-f", "-o", "soft", "a"], None, None, "soft"),
            (["-o", "soft", "a"], None, None, "soft")):
        stdin = open(os.path.join(work, stdin_name), "rb") if stdin_name else subprocess.DEVNULL
        stdout = open(os.path.join(work, stdout_name), "ab") if stdout_name else subprocess.PIPE
        try:
            proc = subprocess.run([TAVO] + args, cwd=work, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                  preexec_fn=limited, timeout=30)
        finally:
            for f in (stdin, stdout):
                if f is not subprocess.DEVNULL and f is not subprocess.PIPE:
                    f.close()
        what = "%s <%s >>%s" % (args, stdin_name, stdout_name)
        expect((proc.returncode, proc.stderr) == (1, ("tavo: %s: is the input itself\n" % label).encode()),
               "%s: %d %r" % (what, proc.returncode, proc.stderr))
        check_files(work, before)
        expect(kind_at(os.path.join(work, "soft")) == "link", "%s: the link was replaced" % what)


def private_dev(args):
    """The command that runs tavo args with a /dev of its own (a private
    mount namespace, /dev a fresh tmpfs with stdout and fd links), so that
    nothing done to /dev/stdout reaches the machine's; None where that
    cannot be had."""
    script = ('mount -t tmpfs -o mode=755 tavo-dev /dev && ln -s /proc/self/fd/1 /dev/stdout && '
              'ln -s /proc/self/fd /dev/fd && exec "$@"')
    for unshare in (["unshare", "-m"], ["unshare", "-r", "-m"]):
        try:
            probe = subprocess.run(unshare + ["sh", "-c", script, "sh", "true"], capture_output=True, timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            return None
        if probe.returncode == 0:
            return unshare + ["sh", "-c", script, "sh", TAVO] + args
    return None


def case_output_through_links(work):
    """-o through a symbolic link to standard output or to a device, with or
    without -f: written through, the link kept.  /dev/stdout, /dev/fd/1 and
    /proc/self/fd/1 as given (the first two in a /dev of the test's own),
    links of the user's own to /dev/stdout, /proc/self/fd/1 and /dev/null.
    A link that another user made in a sticky folder is neither followed
    nor, with -f, replaced; a block device is not written."""
    write_file(work, "abc", ABC)
    for target, name in (("/dev/stdout", "out"), ("/proc/self/fd/1", "fd1"), ("/dev/null", "null")):
        os.symlink(target, os.path.join(work, name))
    named = [("/dev/stdout", True), ("/dev/fd/1", True), ("/proc/self/fd/1", False),
             ("out", False), ("fd1", False), ("null", False)]
    for name, in_private_dev in named:
        for force in ([], ["-f"]):
            args = force + ["-o", name, "abc"]
            command = private_dev(args) if in_private_dev else [TAVO] + args
            if command is None:
                print("skipped %s: no private mount namespace to hold a /dev of its own" % args)
                continue
            proc = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            want = b"" if name == "null" else ABC_TVC
            expect((proc.returncode, proc.stdout, proc.stderr) == (0, want, b""),
                   "%s: %d %r %r" % (args, proc.returncode, proc.stdout[:32], proc.stderr))
    for name in ("out", "fd1", "null"):
        expect(kind_at(os.path.join(work, name)) == "link", "%s: the link was replaced" % name)
    if os.geteuid() != 0:
        print("skipped the sticky folder: needs root, to make links of another user")
        return
    sticky = os.path.join(work, "sticky")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    write_file(sticky, "rootfile", b"precious")
    for name, target in (("l", os.path.join(sticky, "rootfile")), ("n", "/dev/null")):
        os.symlink(target, os.path.join(sticky, name))
        os.lchown(os.path.join(sticky, name), 65534, 65534)
        for force, message in (([], "already exists (use -f to overwrite)"),
                               (["-f"], "is another user's symbolic link in a sticky folder; not replaced")):
            args = force + ["-o", "sticky/" + name, "abc"]
            status, out, err = run(args, work, stdin=None)
            expect((status, out, err) == (1, b"", "tavo: sticky/%s: %s\n" % (name, message)),
                   "%s: %d %r %r" % (args, status, out, err))
            expect(kind_at(os.path.join(sticky, name)) == "link", "%s: the link was replaced" % args)
    with open(os.path.join(sticky, "rootfile"), "rb") as f:
        expect(f.read() == b"precious", "written through the link in the sticky folder")
    # A block device holds data in place: never written, never replaced.
    # (Device 0,0 is none at all, should a fault try to open it.)
    block = os.path.join(sticky, "b")
    os.mknod(block, stat_module.S_IFBLK | 0o600, os.makedev(0, 0))
    for force in ([], ["-f"]):
        status, out, err = run(force + ["-o", "sticky/b", "abc"], work, stdin=None)
        expect((status, err) == (1, "tavo: sticky/b: is a block device; not written\n"),
               "%s -o block device: %d %r" % (force, status, err))
        expect(stat_module.S_ISBLK(os.lstat(block).st_mode), "%s -o block device: replaced" % force)
    os.remove(block)
    # Only the links, the input and the file behind them: no output left.
    expect(sorted(os.listdir(work)) == ["abc", "fd1", "null", "out", "sticky"], "left: %s" % os.listdir(work))
    expect(sorted(os.listdir(sticky)) == ["l", "n", "rootfile"], "left: %s" % os.listdir(sticky))


def as_user(uid, gid, groups):
    def start():
        os.setgroups(groups)
        os.setgid(gid)
        os.setuid(uid)
    return start


def case_owner_and_group(work):
    """The output takes its input's owner and group; where the system does
    not allow it, no one gets more access to the output than to the input.
    Needs root, to make files of other users and to run as one."""
    if os.geteuid() != 0:
        print("skipped: needs root")
        return
    nobody, group = 65534, 65533  # an unprivileged user, and a group it is not in
    os.chmod(work, 0o777)
    # The build folder may lie where that user cannot reach (a clone in a
    # private folder): the user runs a copy of the tool.
    tool = os.path.join(work, "tavo-copy")
    shutil.copy2(TAVO, tool)
    os.chmod(tool, 0o755)
    # As root: owner and group copied.
    write_file(work, "a", TEXT, 0o640)
    os.chown(os.path.join(work, "a"), nobody, group)
    status, _, err = run(["a"], work)
    expect((status, err) == (0, ""), "as root: %d %r" % (status, err))
    st = os.stat(os.path.join(work, "a.tvc"))
    expect((st.st_uid, st.st_gid, st.st_mode & 0o7777) == (nobody, group, 0o640),
           "as root: owner %d group %d mode %o" % (st.st_uid, st.st_gid, st.st_mode & 0o7777))
    # As a user who owns neither: the output is the user's; a group it may
    # not set leaves the group what both the input's group and others had.
    for groups, want_gid, want_mode in (([], nobody, 0o644), ([group], group, 0o664)):
        for name in ("b", "b.tvc"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        write_file(work, "b", TEXT, 0o664)
        os.chown(os.path.join(work, "b"), 0, group)
        proc = subprocess.run([tool, "b"], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                              preexec_fn=as_user(nobody, nobody, groups), timeout=60)
        expect(proc.returncode == 0, "as nobody %s: %d %r" % (groups, proc.returncode, proc.stderr))
        st = os.stat(os.path.join(work, "b.tvc"))
        expect((st.st_uid, st.st_gid, st.st_mode & 0o7777) == (nobody, want_gid, want_mode),
               "as nobody with groups %s: owner %d group %d mode %o" %
               (groups, st.st_uid, st.st_gid, st.st_mode & 0o7777))


# Every signal whose default action ends a process and that a process can
# catch: all but KILL and STOP, and those ignored or stopping by default.
# The real-time ones (SIGRTMIN to SIGRTMAX) are among them.
ENDING_SIGNALS = sorted(set(signal.valid_signals()) - {
    signal.SIGKILL, signal.SIGSTOP, signal.SIGCHLD, signal.SIGCONT, signal.SIGURG, signal.SIGWINCH,
    signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU})


def case_every_signal_removes_temporary(work):
    """Each of ENDING_SIGNALS, sent while a compression and an extraction
    (-d -o) write their temporary files, ends the tool by that signal with
    the temporary file gone.  A few dozen at a time, each in a directory of
    its own."""
    def defaults():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        for s in ENDING_SIGNALS:
            signal.signal(s, signal.SIG_DFL)

    packed = run([], work, stdin=TEXT * 200)[1]
    runs = [(sent, args, pieces) for sent in ENDING_SIGNALS
            for args, pieces in ((["-f", "-o", "out"], [TEXT] * 200),
                                 (["-d", "-f", "-o", "out"], [packed[i:i + 1024] for i in range(0, len(packed), 1024)]))]
    for first in range(0, len(runs), 24):
        started = []
        for n, (sent, args, pieces) in enumerate(runs[first:first + 24]):
            directory = os.path.join(work, str(first + n))
            os.mkdir(directory)
            proc = subprocess.Popen([TAVO] + args, cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=defaults)
            SlowWriter(proc.stdin, pieces, 0.05).start()
            started.append((sent, args, directory, proc))
        for sent, args, directory, proc in started:
            deadline = time.time() + 20
            while time.time() < deadline and not any(".tavo-" in n for n in os.listdir(directory)):
                time.sleep(0.02)
            expect(any(".tavo-" in n for n in os.listdir(directory)), "%s: no temporary file appeared" % args)
        time.sleep(0.1)
        for sent, args, directory, proc in started:
            proc.send_signal(sent)
        for sent, args, directory, proc in started:
            proc.wait(timeout=20)
            label = "%s during %s" % (getattr(sent, "name", "signal %d" % sent), " ".join(args))
            expect(proc.returncode == -sent, "%s: exit %r %r" % (label, proc.returncode, proc.stderr.read()))
            left = os.listdir(directory)
            expect(not left, "%s: left %s" % (label, left))


def case_fault_removes_temporary(work):
    """A real fault in the tool's own thread (a write through a null
    pointer, abort, a trap instruction), in the middle of a compression on
    one thread and on four and of an extraction: the temporary file goes,
    the target stays as it was, and the tool ends by the fault's signal."""
    if FAULT_SHIM is None:
        print("skipped: no fault preload in an instrumented build")
        return
    packed = run([], work, stdin=TEXT * 200)[1]
    write_file(work, "out", b"precious")
    for kind, signals in (("segv", {signal.SIGSEGV}), ("abort", {signal.SIGABRT}),
                          ("trap", {signal.SIGILL, signal.SIGTRAP})):
        for args, given in ((["-f", "-o", "out"], TEXT * 200), (["-T", "4", "-f", "-o", "out"], TEXT * 200),
                            (["-d", "-f", "-o", "out"], packed)):
            environment = dict(os.environ, LD_PRELOAD=FAULT_SHIM, TAVO_TEST_FAULT=kind, TAVO_TEST_FAULT_AFTER="3")
            proc = subprocess.Popen([TAVO] + args, cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=environment,
                                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
            # Three pieces, the third read faults: the temporary file exists by then.
            SlowWriter(proc.stdin, [given[i:i + 4096] for i in range(0, len(given), 4096)], 0.02).start()
            proc.wait(timeout=20)
            expect(-proc.returncode in signals, "%s during %s: exit %r %r" %
                   (kind, " ".join(args), proc.returncode, proc.stderr.read()))
            check_files(work, {"out": b"precious"})


def case_broken_pipe_ends_quietly(work):
    """Standard output read by nobody: the tool ends by SIGPIPE without a
    word, on one thread and on four, as before the signal was caught."""
    write_file(work, "big", random.Random(3).randbytes(4 << 20))
    for threads in ("1", "4"):
        proc = subprocess.Popen([TAVO, "-T", threads, "-c", "big"], cwd=work, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, restore_signals=True)
        proc.stdout.read(1)
        proc.stdout.close()
        err = proc.stderr.read()
        proc.wait(timeout=20)
        expect((proc.returncode, err) == (-signal.SIGPIPE, b""), "-T %s: exit %r %r" % (threads, proc.returncode, err))


def case_file_size_limit(work):
    """A file size limit (ulimit -f) stops the write: with SIGXFSZ at its
    default and with it ignored, on one thread and on four, the tool reports
    the cause, exits 1 and leaves neither a temporary file nor an output."""
    data = os.urandom(1 << 20)
    write_file(work, "big", data)
    for ignore, threads in ((False, "1"), (True, "1"), (False, "4"), (True, "4")):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 10, 64 << 10))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore else signal.SIG_DFL)
        proc = subprocess.run([TAVO, "-T", threads, "big"], cwd=work, stdin=subprocess.DEVNULL,
                              capture_output=True, preexec_fn=limited, timeout=60)
        label = "-T %s, SIGXFSZ %s" % (threads, "ignored" if ignore else "default")
        expect(proc.returncode == 1, "%s: exit %d" % (label, proc.returncode))
        expect(proc.stderr == b"tavo: big.tvc: file too large\n", "%s: %r" % (label, proc.stderr))
        check_files(work, {"big": data})


def case_closed_standard_error(work):
    """With standard error closed, nothing meant for it lands in the output:
    the forced progress bar and a message go nowhere, the output is exact."""
    data = TEXT * 50
    packed = run([], work, stdin=data)[1]
    write_file(work, "x.tvc", packed)
    shell = '"$0" --progress -d -o out < x.tvc 2>&-; echo $? > status'
    subprocess.run(["sh", "-c", shell, TAVO], cwd=work, timeout=60)
    check_files(work, {"x.tvc": packed, "out": data, "status": b"0\n"})
    os.remove(os.path.join(work, "status"))
    # A failure's message has nowhere to go, but the status tells.
    shell = '"$0" -d -o out2 < out 2>&-; echo $? > status'
    subprocess.run(["sh", "-c", shell, TAVO], cwd=work, timeout=60)
    check_files(work, {"x.tvc": packed, "out": data, "status": b"1\n"})


def case_closed_standard_streams(work):
    """A closed standard input or output is no empty input and no output
    kept: where the tool would read or write it, "bad file descriptor", exit
    1, and nothing made of it (the shell's empty x.tvc stays empty); the
    other inputs are still done, and with the closed streams unused the tool
    works as ever, its own files kept off their numbers."""
    bad_out, bad_in = "tavo: (stdout): bad file descriptor\n", "tavo: (stdin): bad file descriptor\n"
    fixture = {"a": ABC, "r": RUN20, "c.tvc": ABC_TVC}
    for name, content in fixture.items():
        write_file(work, name, content)
    for shell, status, err, made in (
            ('"$0" -c a >&-', 1, bad_out, {}),
            ('"$0" -dc c.tvc >&-', 1, bad_out, {}),
            ('"$0" -T 4 < a >&-', 1, bad_out, {}),
            ('"$0" <&- > x.tvc', 1, bad_in, {"x.tvc": b""}),
            ('"$0" -d -o plain <&-', 1, bad_in, {}),
            ('"$0" -t <&-', 1, bad_in, {}),
            ('"$0" a - r <&-', 1, bad_in, {"a.tvc": ABC_TVC, "r.tvc": RUN20_TVC}),
            ('"$0" -l c.tvc >&-', 1, bad_out, {}),
            ('"$0" -l <&-', 1, bad_in, {}),
            ('"$0" -V >&-', 1, bad_out, {}),
            ('"$0" a <&- >&-', 0, "", {"a.tvc": ABC_TVC}),
            ('"$0" -d -o plain c.tvc <&- >&-', 0, "", {"plain": ABC})):
        proc = subprocess.run(["sh", "-c", shell, TAVO], cwd=work, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        expect((proc.returncode, proc.stderr.decode()) == (status, err),
               "%s: exit %d %r" % (shell, proc.returncode, proc.stderr))
        check_files(work, dict(fixture, **made))
        for name in made:
            os.remove(os.path.join(work, name))


def case_gzip_refusals(work):
    """Without -f: an input with other hard links is refused for --rm, a
    symbolic link and a set-ID or sticky file whenever a file is written;
    with -f each goes ahead.  Standard output reads them all unchanged."""
    for make, args, message in (
            (lambda: os.link(write_file(work, "a", ABC), os.path.join(work, "a2")), ["--rm", "a"],
             "tavo: a: has 1 other link -- unchanged (use -f to force)\n"),
            (lambda: os.symlink(write_file(work, "t", ABC), os.path.join(work, "a")), ["a"],
             "tavo: a: is a symbolic link -- unchanged (use -f to force)\n"),
            (lambda: write_file(work, "a", ABC, 0o4755), ["a"],
             "tavo: a: is set-user-ID -- unchanged (use -f to force)\n"),
            (lambda: write_file(work, "a", ABC, 0o3755), ["a"],
             "tavo: a: is set-group-ID and sticky -- unchanged (use -f to force)\n")):
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        make()
        before = files_in(work)
        status, _, err = run(args, work)
        expect((status, err) == (1, message), "%s: %d %r" % (args, status, err))
        check_files(work, before)
        status, out, err = run(["-c"] + args[-1:], work)
        expect((status, out, err) == (0, ABC_TVC, ""), "-c %s: %d %r" % (args, status, err))
        status, _, err = run(["-f"] + args, work)
        expect((status, err) == (0, ""), "-f %s: %d %r" % (args, status, err))
        with open(os.path.join(work, "a.tvc"), "rb") as f:
            expect(f.read() == ABC_TVC, "-f %s: wrong output" % args)
        expect(os.stat(os.path.join(work, "a.tvc")).st_mode & 0o7000 == 0, "-f %s: set-ID bits copied" % args)


def case_input_changed_while_read(work):
    """An input that grows, or is rewritten in place to the same size, while
    it is read: a warning, exit 2, the output kept and the input not removed
    for --rm."""
    def grow(f):
        f.seek(0, os.SEEK_END)
        f.write(b"more")

    def rewrite(f):
        f.write(os.urandom(4096))

    for change in (rewrite, grow):
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        path = write_file(work, "input", os.urandom(8 << 20))
        proc = subprocess.Popen([TAVO, "--rm", "input"], cwd=work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 20
        while time.time() < deadline and not any(".tavo-" in n for n in os.listdir(work)) and proc.poll() is None:
            time.sleep(0.001)
        with open(path, "r+b") as f:
            change(f)
        with open(path, "rb") as f:
            changed = f.read()
        out, err = proc.communicate(timeout=60)
        label = change.__name__
        expect(proc.returncode == 2, "%s: exit %d %r" % (label, proc.returncode, err))
        expect(err == b"tavo: input: changed while it was read; the output may be inconsistent\n",
               "%s: %r" % (label, err))
        check_files(work, {"input": changed, "input.tvc": lambda c: c[:2] == b"\x00\x06"})


def case_bit_flips_never_pass(work):
    """200 single-bit flips anywhere in a compressed file: -d either fails or
    gives the original bytes, and -t passes only a file that -d gives back
    intact."""
    data = TEXT[:3000]
    packed = run([], work, stdin=data)[1]
    rng = random.Random(12)
    positions = sorted(rng.sample(range(len(packed) * 8), 200))
    for bit in positions:
        damaged = bytearray(packed)
        damaged[bit // 8] ^= 1 << (bit % 8)
        write_file(work, "f.tvc", bytes(damaged))
        status, out, err = run(["-dc", "f.tvc"], work)
        expect(status != 0 or out == data, "bit %d: exit 0 with wrong data" % bit)
        test_status = run(["-t", "f.tvc"], work)[0]
        expect(test_status != 0 or (status == 0 and out == data), "bit %d: -t passed damaged data" % bit)


def case_bench_memory_runs_out(work):
    """-b with less memory than a file needs: that file fails with a
    message, exit 1, no crash."""
    if SANITIZED:
        print("skipped: the sanitizers reserve more address space than the limit")
        return
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (96 << 20, 96 << 20))
    proc = subprocess.run([TAVO, "-b", "/dev/zero"], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=limited, timeout=120)
    expect(proc.returncode == 1, "exit %d %r" % (proc.returncode, proc.stderr))
    expect(proc.stderr == b"tavo: /dev/zero: not enough memory to hold it and its copies\n", "%r" % proc.stderr)


def case_memory_runs_out_anywhere(work):
    """Under every limit on the address space from too little to start up
    to enough (ulimit -v, in steps of 64 KiB), compression on one thread and
    on four, extraction, and two files on two workers, each into files, and
    -V with thousands of names to hold, either succeed with the exact
    outputs or fail with the one message and exit 1, leaving no output but
    exact ones of the files not named as failed: never a crash, never a
    temporary file.  The allocations that
    fail are the tool's own wherever the limit falls (the threads' stacks,
    the buffers, the names), so each limit tries other points.  Under the
    lowest limits the program does not start (the loader gives up, exit 127,
    or the kernel cannot lay out its stack and ends it by SIGSEGV, without a
    word), and just above them the C++ runtime has no room for even its
    reserve for exceptions: for each command the limits 128 KiB above the
    first at which it started are checked, as nothing a program does can
    help below."""
    if SANITIZED:
        print("skipped: the sanitizers reserve more address space than the limit")
        return
    plain = random.Random(11).randbytes(300 << 10)
    packed = run([], work, stdin=plain)[1]
    other = TEXT * 10
    jobs = (("1", ["-f", "-o", "out", "in"], {"in": plain}, {"out": packed}),
            ("4", ["-T", "4", "-f", "-o", "out", "in"], {"in": plain}, {"out": packed}),
            ("d", ["-d", "-f", "-o", "out", "in"], {"in": packed}, {"out": plain}),
            ("2", ["-T", "2", "in", "other"], {"in": plain, "other": other},
             {"in.tvc": packed, "other.tvc": run([], work, stdin=other)[1]}),
            ("V", ["-V"] + ["f" * 100] * 4000, {}, {}))
    outcomes, lock = {}, threading.Lock()

    def attempt(limit, job):
        name, args, given, made = job
        directory = os.path.join(work, "%d-%s" % (limit, name))
        os.mkdir(directory)
        for file_name, content in given.items():
            write_file(directory, file_name, content)
        # The shell sets the limit: a preexec_fn is not safe with threads.
        proc = subprocess.run(["sh", "-c", 'ulimit -v %d && exec "$0" "$@"' % (limit >> 10), TAVO] + args,
                              cwd=directory, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        err = proc.stderr.decode("utf-8", "replace")
        have = files_in(directory)
        failed = set(re.findall(r"^tavo: (\S+): not enough memory$", err, re.M))
        exact = all(have.get(n) == c for n, c in given.items()) and all(
            made.get(n) == c for n, c in have.items() if n not in given)
        if proc.returncode == 0 and err == "" and have == dict(given, **made):
            kind = "done"
        elif (proc.returncode == 1 and re.fullmatch(r"(tavo: (\S+: )?not enough memory\n)+", err) and exact
              and not any(n + ".tvc" in have for n in failed)):
            kind = "no memory"
        else:
            kind = "exit %d %r, left %s" % (proc.returncode, err, sorted(have))
        shutil.rmtree(directory)
        with lock:
            outcomes[(limit, name)] = (kind, proc.returncode != 127 and (proc.returncode, err) != (-signal.SIGSEGV, ""))

    limits = range(2 << 20, 24 << 20, 64 << 10)
    tasks = [(limit, job) for limit in limits for job in jobs]

    def worker(mine):
        for limit, job in mine:
            attempt(limit, job)

    threads = [threading.Thread(target=worker, args=(tasks[k::6],)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    floor = {}
    for name, *_ in jobs:
        started = [limit for limit in limits if outcomes[(limit, name)][1]]
        expect(started, "%s: the tool never started" % name)
        floor[name] = started[0] + (128 << 10)
    checked = [(limit, name, kind) for (limit, name), (kind, _) in sorted(outcomes.items()) if limit >= floor[name]]
    wrong = ["%s under %d KiB: %s" % (name, limit >> 10, kind) for limit, name, kind in checked
             if kind not in ("done", "no memory")]
    expect(not wrong, "%d wrong, the first: %s" % (len(wrong), "; ".join(wrong[:4])))
    seen = set(kind for _, _, kind in checked)
    expect(seen == {"done", "no memory"}, "outcomes seen: %s" % sorted(seen))
    print("limits checked from (KiB): %s" % ", ".join("%s %d" % (n, f >> 10) for n, f in sorted(floor.items())))


def case_bench_endless_input(work):
    """-b on an endless input measures its first 256 MiB and says so."""
    status, out, err = run(["-b", "/dev/zero"], work, timeout=600)
    expect(status == 0, "exit %d %r" % (status, err))
    expect(err == "tavo: /dev/zero: larger than 256 MiB: its first 256 MiB are measured\n", "%r" % err)
    expect(b"/dev/zero: 268435456 -> " in out, "%r" % out)


def case_large_stream(work):
    """More than 4 GiB through a pipe in constant memory, bytes intact."""
    size = (4 << 30) + (1 << 20) + 7
    block = bytearray(1 << 20)
    marker = b"tavo-large-%d"

    # One thread each: the memory bound below is one thread's.
    compressor = subprocess.Popen([TAVO, "-c", "-T", "1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    extractor = subprocess.Popen([TAVO, "-d", "-T", "1"], stdin=compressor.stdout, stdout=subprocess.PIPE)
    compressor.stdout.close()
    sent = hashlib.sha256()

    def feed():
        left, n = size, 0
        while left > 0:
            piece = block[:min(left, len(block))]
            tag = (marker % n)[:len(piece)]
            piece[:len(tag)] = tag
            compressor.stdin.write(piece)
            sent.update(piece)
            left -= len(piece)
            n += 1
        compressor.stdin.close()

    def peak_kib(pid):
        # The high-water mark of the running program itself; a child's
        # rusage would also count the copy of this interpreter that it was
        # before exec.
        try:
            with open("/proc/%d/status" % pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    writer = threading.Thread(target=feed)
    writer.start()
    got, count, peak = hashlib.sha256(), 0, 0
    while True:
        piece = extractor.stdout.read(1 << 20)
        if not piece:
            break
        got.update(piece)
        count += len(piece)
        if count % (256 << 20) == 0:
            peak = max(peak, peak_kib(compressor.pid), peak_kib(extractor.pid))
    writer.join()
    expect(compressor.wait() == 0 and extractor.wait() == 0, "exit statuses")
    expect(count == size, "extracted %d bytes, want %d" % (count, size))
    expect(got.digest() == sent.digest(), "extracted bytes differ")
    expect(0 < peak < 16 * 1024, "peak resident memory %d KiB" % peak)
    print("4 GiB + 1 MiB + 7 bytes round trip, peak resident memory of tavo %d KiB" % peak)


FUNCTIONS = {
    "help_text": case_help_text,
    "version_text": case_version_text,
    "bench_report": case_bench_report,
    "corpus_through_pipes": case_corpus_through_pipes,
    "threads_same_bytes": case_threads_same_bytes,
    "threads_extract_same_output": case_threads_extract_same_output,
    "threads_by_affinity": case_threads_by_affinity,
    "recursive_links_skipped": case_recursive_links_skipped,
    "recursive_swap_race": case_recursive_swap_race,
    "man_page": case_man_page,
    "dev_full_stdout": case_dev_full_stdout,
    "read_error_mid_input": case_read_error_mid_input,
    "terminal_refusal": case_terminal_refusal,
    "overwrite_question": case_overwrite_question,
    "progress_forced": case_progress_forced,
    "progress_on_terminal": case_progress_on_terminal,
    "interrupt_removes_temporary": case_interrupt_removes_temporary,
    "special_at_derived_name": case_special_at_derived_name,
    "swap_race_at_output_name": case_swap_race_at_output_name,
    "swap_race_in_input_folder": case_swap_race_in_input_folder,
    "links_in_the_path": case_links_in_the_path,
    "named_output_checks": case_named_output_checks,
    "output_is_the_input": case_output_is_the_input,
    "output_through_links": case_output_through_links,
    "owner_and_group": case_owner_and_group,
    "every_signal_removes_temporary": case_every_signal_removes_temporary,
    "broken_pipe_ends_quietly": case_broken_pipe_ends_quietly,
    "fault_removes_temporary": case_fault_removes_temporary,
    "file_size_limit": case_file_size_limit,
    "closed_standard_error": case_closed_standard_error,
    "closed_standard_streams": case_closed_standard_streams,
    "gzip_refusals": case_gzip_refusals,
    "input_changed_while_read": case_input_changed_while_read,
    "bit_flips_never_pass": case_bit_flips_never_pass,
    "bench_memory_runs_out": case_bench_memory_runs_out,
    "memory_runs_out_anywhere": case_memory_runs_out_anywhere,
}
for _mode, _dict in HEADERS:
    FUNCTIONS["corpus_round_trip_%s_%d" % (_mode, _dict)] = corpus_round_trip(_mode, _dict)
    FUNCTIONS["threads_one_stream_%s_%d" % (_mode, _dict)] = threads_same_bytes_one_stream(_mode, _dict)
# Long: a minute in an optimised build; CMake registers it there only.
SLOW = {"large_stream_4gib": case_large_stream, "bench_endless_input": case_bench_endless_input}


def all_cases():
    table = {row.name: row for row in CASES}
    table.update(FUNCTIONS)
    table.update(SLOW)
    return table


def main():
    global TAVO, CORPUS, SANITIZED, FAULT_SHIM
    parser = argparse.ArgumentParser()
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--tavo", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--fault-shim")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--list-slow", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    TAVO, CORPUS = os.path.abspath(args.tavo), os.path.abspath(args.corpus)
    SANITIZED = args.sanitized
    FAULT_SHIM = args.fault_shim and os.path.abspath(args.fault_shim)
    if args.list or args.list_slow:
        names = SLOW if args.list_slow else [n for n in all_cases() if n not in SLOW]
        print(";".join(names))
        return 0
    table = all_cases()
    if args.case not in table:
        print("no case %r" % args.case)
        return 2
    work = tempfile.mkdtemp(prefix="tavo-cli-")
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
