"""python3 -m tavocompress: compress, expand, test or list files from the
command line.

Like python3 -m gzip, with the options and the care of the tavo command:
the output goes to a temporary file beside its target and takes the
target's name only when it is complete, so a failure, a read error or a
signal leaves no partial file, and an existing file is never replaced
without -f.  Inputs are kept, as tavo keeps them (-k is accepted for
gzip's sake).
"""
import argparse
import os
import signal
import stat
import sys
import tempfile
import threading
import time

from . import Error, TavoFile, __version__
from ._tavo import MAX_THREADS

SUFFIX = ".tvc"
CHUNK = 128 * 1024


class _ReadFailed(Exception):
    """An input that could not be read to its end: its output must not be
    completed, or the part read would pass for the whole."""

    def __init__(self, cause):
        super().__init__(cause)
        self.cause = cause


def _fail(name, message):
    print(f"tavocompress: {name}: {message}", file=sys.stderr)


def _message(exc):
    if isinstance(exc, _ReadFailed):
        return "read error: " + _message(exc.cause)
    if isinstance(exc, OSError) and exc.strerror:
        return exc.strerror
    return str(exc)


class _Counter:
    """The bytes that went through a file object, for -v and -l; a read
    that fails raises _ReadFailed, also beneath a TavoFile that reads."""

    def __init__(self, fp):
        self.fp = fp
        self.count = 0

    def read(self, size=-1):
        try:
            data = self.fp.read(size)
        except OSError as exc:
            raise _ReadFailed(exc) from exc
        self.count += len(data)
        return data

    def write(self, data):
        written = self.fp.write(data)
        self.count += len(data)
        return written

    def flush(self):
        self.fp.flush()


def _copy(source, target):
    while True:
        chunk = source.read(CHUNK)
        if not chunk:
            return
        target.write(chunk)


class _Discard:
    def write(self, data):
        return len(data)


def _work(source, target, args):
    """Copies source to target (None: nowhere), compressing or expanding;
    returns the bytes read and written."""
    source = _Counter(source)
    target = _Counter(target if target is not None else _Discard())
    if args.decompress:
        with TavoFile(source, "rb") as reader:
            _copy(reader, target)
    else:
        writer = TavoFile(target, "wb", ascii=args.ascii, dictionary=args.dictionary,
                          threads=args.threads)
        try:
            _copy(source, writer)
        except BaseException:
            # No end marker, no trailer: on standard output the stream
            # stays visibly cut; a temporary file is removed by the caller.
            writer._abandon()
            raise
        writer.close()
    return source.count, target.count


# -- signals -----------------------------------------------------------------

def _guarded_signals():
    """Every signal whose default action ends the process and that a
    program may take.  Left out: KILL and STOP, which cannot be taken, and
    the faults (SEGV, BUS, FPE, ILL, TRAP, SYS, ABRT), which belong to the
    thread that caused them."""
    names = ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM",
             "SIGPIPE", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR",
             "SIGSTKFLT", "SIGBREAK"]
    found = {getattr(signal, name) for name in names if hasattr(signal, name)}
    if hasattr(signal, "SIGRTMIN"):
        found.update(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))
    return found & signal.valid_signals()


class _TempFiles:
    """The temporary outputs that exist now, removed when a signal ends the
    process, which then ends by that signal so that its parent sees it.

    As in the tavo command, the signals are blocked and one thread waits
    for them.  A handler in Python would run only between bytecodes, so a
    signal that came just before a read of a pipe or a FIFO would wait as
    long as the read does.  The lock keeps files from being made or moved
    while the waiting thread removes them, and it holds the lock until the
    process has ended.

    A signal that the caller ignores (nohup) stays ignored; PIPE and XFSZ
    are the exceptions, because the interpreter ignores them itself, so
    that their state before it started cannot be seen.  Blocked, PIPE
    and XFSZ from this process's own writes wait unseen; the writes fail
    with EPIPE and EFBIG and are reported as errors.

    Where the system has no sigwait, handlers in Python do the same, as
    well as they can.
    """

    def __init__(self):
        self.paths = set()
        # Reentrant for the handlers, which run in the thread that may hold it.
        self.lock = threading.RLock()
        self._previous = {}
        self._mask = None
        self._waiter = None
        self._stopping = False

    def install(self):
        ignored_by_python = {getattr(signal, n) for n in ("SIGPIPE", "SIGXFSZ") if hasattr(signal, n)}
        waits = hasattr(signal, "sigwait") and hasattr(signal, "pthread_sigmask")
        for number in _guarded_signals():
            try:
                before = signal.getsignal(number)
                if before == signal.SIG_IGN and number not in ignored_by_python:
                    continue
                # Blocked and taken by sigwait, the signal needs its default
                # action only for the end; a handler answers it otherwise.
                signal.signal(number, signal.SIG_DFL if waits else self._handle)
            except (OSError, ValueError, RuntimeError):
                continue  # not to be taken, or not from this thread
            self._previous[number] = before
        if waits and self._previous:
            self._mask = signal.pthread_sigmask(signal.SIG_BLOCK, set(self._previous))
            self._stopping = False
            waiter = threading.Thread(target=self._wait, args=(set(self._previous),),
                                      name="tavocompress signals", daemon=True)
            try:
                waiter.start()
            except RuntimeError:
                # No thread to take them: the signals act as they would have.
                signal.pthread_sigmask(signal.SIG_SETMASK, self._mask)
                self._mask = None
                return
            self._waiter = waiter

    def uninstall(self):
        if self._waiter is not None:
            self._stopping = True
            signal.pthread_kill(self._waiter.ident, next(iter(self._previous)))
            self._waiter.join()
            self._waiter = None
        for number, before in self._previous.items():
            signal.signal(number, before if before is not None else signal.SIG_DFL)
        if self._mask is not None:
            signal.pthread_sigmask(signal.SIG_SETMASK, self._mask)
            self._mask = None
        self._previous = {}

    def _wait(self, numbers):
        number = signal.sigwait(numbers)
        if not self._stopping:
            self._end(number)

    def _handle(self, number, frame):
        signal.signal(number, signal.SIG_DFL)
        self._end(number)

    def _end(self, number):
        self.lock.acquire()
        for path in list(self.paths):
            try:
                os.unlink(path)
            except OSError:
                pass
        if hasattr(signal, "pthread_sigmask"):
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {number})
        signal.raise_signal(number)
        os._exit(128 + number)  # only if the signal could not end us

    def create(self, folder):
        """A new private temporary file in folder: (fd, path)."""
        with self.lock:
            fd, path = tempfile.mkstemp(dir=folder, prefix=".tavocompress-", suffix=".tmp")
            self.paths.add(path)
        return fd, path

    def place(self, path, target, force):
        """Gives the temporary file at path its target's name."""
        with self.lock:
            try:
                _place(path, target, force)
            finally:
                self.paths.discard(path)

    def remove(self, path):
        with self.lock:
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
            self.paths.discard(path)


_temp_files = _TempFiles()


# -- one input ---------------------------------------------------------------

def _place(temp_path, target, force):
    if force:
        os.replace(temp_path, target)
        return
    # A hard link fails if the target exists, with no window in which a
    # file made meanwhile would be replaced.
    try:
        os.link(temp_path, target)
    except FileExistsError:
        raise
    except OSError:
        if os.path.lexists(target):
            raise FileExistsError(f"{target} already exists")
        os.rename(temp_path, target)
        return
    os.unlink(temp_path)


def _percent(part, whole):
    return "-" if whole == 0 else f"{100.0 * part / whole:.2f}%"


def _report(args, label, target_label, counts, seconds):
    """-v: as tavo -v reports each input."""
    read, written = counts
    plain, packed = (written, read) if args.decompress or args.test else (read, written)
    line = label + (f" -> {target_label}" if target_label else "")
    line += (f": {read} -> {written} bytes ({_percent(packed, plain)}), "
             f"{plain / max(seconds, 1e-9) / 1e6:.1f} MB/s")
    if args.test:
        line += ", OK"
    print(line, file=sys.stderr)


def _target_name(path, args):
    if args.decompress:
        if not path.endswith(SUFFIX) or len(os.path.basename(path)) == len(SUFFIX):
            raise ValueError(f"unknown suffix, expected {SUFFIX}")
        return path[:-len(SUFFIX)]
    if path.endswith(SUFFIX) and not args.force:
        raise ValueError(f"already has the {SUFFIX} suffix, left unchanged (use -f to compress it again)")
    return path + SUFFIX


def _refuse_terminal(args):
    if not args.decompress and not args.test and sys.stdout.isatty():
        raise ValueError("compressed data not written to a terminal")


def _one_input(path, args):
    start = time.monotonic()
    if path == "-":
        to_stdout = not args.test
        if to_stdout:
            _refuse_terminal(args)
        counts = _work(sys.stdin.buffer, sys.stdout.buffer if to_stdout else None, args)
        if to_stdout:
            sys.stdout.buffer.flush()
        target_label = "(stdout)" if to_stdout else None
    elif args.test or args.stdout:
        with open(path, "rb") as source:
            if args.stdout:
                _refuse_terminal(args)
            counts = _work(source, None if args.test else sys.stdout.buffer, args)
            if args.stdout:
                sys.stdout.buffer.flush()
        target_label = None if args.test else "(stdout)"
    else:
        target = _target_name(path, args)
        with open(path, "rb") as source:
            if os.path.lexists(target) and not args.force:
                raise FileExistsError(f"{target} already exists; use -f to replace it")
            folder = os.path.dirname(os.path.abspath(target))
            fd, temp_path = _temp_files.create(folder)
            try:
                # mkstemp makes the file private; the result gets the
                # source's permissions, as gzip gives them.
                os.chmod(temp_path, stat.S_IMODE(os.fstat(source.fileno()).st_mode))
                with os.fdopen(fd, "wb") as out:
                    counts = _work(source, out, args)
                _temp_files.place(temp_path, target, args.force)
            except BaseException:
                _temp_files.remove(temp_path)
                raise
        target_label = target
    if args.verbose:
        _report(args, "stdin" if path == "-" else path, target_label, counts, time.monotonic() - start)


# -- listing -----------------------------------------------------------------

def _list_one(path):
    """(compressed, uncompressed) bytes of a file, by expanding it all, so
    that every member counts and a damaged file is reported."""
    args = argparse.Namespace(decompress=True)
    if path == "-":
        return _work(sys.stdin.buffer, None, args)
    with open(path, "rb") as source:
        return _work(source, None, args)


def _saved(compressed, uncompressed):
    """The space saved, as gzip -l gives it."""
    if uncompressed == 0:
        return "-"
    return f"{100.0 * (uncompressed - compressed) / uncompressed:.1f}%"


def _print_row(compressed, uncompressed, name):
    print(f"{compressed:12d} {uncompressed:13d} {_saved(compressed, uncompressed):>8}  {name}")


def _list(files):
    print(f"{'compressed':>12} {'uncompressed':>13} {'ratio':>8}  uncompressed_name")
    status = 0
    totals = [0, 0]
    listed = 0
    for path in files:
        try:
            compressed, uncompressed = _list_one(path)
        except (Error, OSError, ValueError, _ReadFailed) as exc:
            _fail("stdin" if path == "-" else path, _message(exc))
            status = 1
            continue
        name = "stdin" if path == "-" else path[:-len(SUFFIX)] if path.endswith(SUFFIX) else path
        _print_row(compressed, uncompressed, name)
        totals[0] += compressed
        totals[1] += uncompressed
        listed += 1
    if listed > 1:
        _print_row(totals[0], totals[1], "(totals)")
    return status


# -- the command -------------------------------------------------------------

def _thread_count(text):
    """-T as tavo takes it: a count, 0 for every processor, more than the
    library's limit taken as the limit."""
    if not text.isdigit():
        raise argparse.ArgumentTypeError(f"-T needs a number of threads, not {text!r}")
    return min(int(text), MAX_THREADS)


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m tavocompress",
        description="Compress FILE to FILE.tvc, or with -d expand FILE.tvc to FILE. "
                    "Without FILE, or with -, standard input goes to standard output. "
                    "Inputs are kept; an existing output is never replaced without -f.",
        epilog="Exit status: 0 on success, 1 if any file failed, 2 for a usage error.")
    parser.add_argument("files", nargs="*", metavar="FILE")
    modes = parser.add_mutually_exclusive_group()
    parser.add_argument("-d", "--decompress", action="store_true", help="expand instead of compressing")
    modes.add_argument("-t", "--test", action="store_true",
                       help="expand each file completely, writing nothing: every stream must end "
                            "with its end marker and match its trailer where it has one")
    modes.add_argument("-l", "--list", action="store_true",
                       help="list compressed size, uncompressed size, space saved and name")
    parser.add_argument("-c", "--stdout", action="store_true", help="write to standard output")
    parser.add_argument("-f", "--force", action="store_true",
                        help="replace existing output files; compress a file that already ends in .tvc")
    parser.add_argument("-k", "--keep", action="store_true", help="keep the inputs (the default)")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="report name, sizes, ratio and speed of each file")
    parser.add_argument("-T", "--threads", type=_thread_count, default=1, metavar="N",
                        help="threads for compression (0: one per processor), as compress() "
                             "takes them; the output is the same for every N")
    parser.add_argument("--ascii", action="store_true", help="use the literal code tuned for text")
    parser.add_argument("--dictionary", type=int, default=4096, choices=(1024, 2048, 4096),
                        help="window size in bytes (default 4096)")
    parser.add_argument("-V", "--version", action="version", version=f"tavocompress {__version__}")
    return parser


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    if (args.test or args.list) and args.stdout:
        parser.error(f"{'-t' if args.test else '-l'} writes no output: -c does not apply")
    files = args.files or ["-"]
    if args.list:
        return _list(files)
    if args.test:
        args.decompress = True
    _temp_files.install()
    try:
        status = 0
        for path in files:
            try:
                _one_input(path, args)
            except (Error, OSError, ValueError, _ReadFailed) as exc:
                _fail("stdin" if path == "-" else path, _message(exc))
                status = 1
        return status
    finally:
        _temp_files.uninstall()


if __name__ == "__main__":
    sys.exit(main())
