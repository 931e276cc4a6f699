"""python3 -m tavocompress: compress or expand files from the command line.

Like python3 -m gzip, with the care of the tavo command: the output goes
to a temporary file beside its target and takes the target's name only when
it is complete, so a failure or Ctrl-C leaves no partial file, and an
existing file is never replaced without -f.
"""
import argparse
import os
import stat
import sys
import tempfile

from . import Error, TavoFile, __version__

SUFFIX = ".tvc"
CHUNK = 128 * 1024


def _fail(name, message):
    print(f"tavocompress: {name}: {message}", file=sys.stderr)


def _copy(source, target):
    while True:
        chunk = source.read(CHUNK)
        if not chunk:
            return
        target.write(chunk)


def _work(source, target, args):
    """Copies source to target, compressing or expanding."""
    if args.decompress:
        with TavoFile(source, "rb") as reader:
            _copy(reader, target)
    else:
        with TavoFile(target, "wb", ascii=args.ascii, dictionary=args.dictionary) as writer:
            _copy(source, writer)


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


def _one_file(path, args):
    if args.decompress:
        if not path.endswith(SUFFIX) or len(path) == len(SUFFIX):
            raise ValueError(f"unknown suffix, expected {SUFFIX}")
        target = path[:-len(SUFFIX)]
    else:
        target = path + SUFFIX
    with open(path, "rb") as source:
        if args.stdout:
            if not args.decompress and sys.stdout.isatty():
                raise ValueError("compressed data not written to a terminal")
            _work(source, sys.stdout.buffer, args)
            sys.stdout.buffer.flush()
            return
        if os.path.lexists(target) and not args.force:
            raise FileExistsError(f"{target} already exists; use -f to replace it")
        folder = os.path.dirname(os.path.abspath(target))
        fd, temp_path = tempfile.mkstemp(dir=folder, prefix=".tavocompress-", suffix=".tmp")
        try:
            # mkstemp makes the file private; the result gets the source's
            # permissions, as gzip gives them.
            os.chmod(temp_path, stat.S_IMODE(os.fstat(source.fileno()).st_mode))
            with os.fdopen(fd, "wb") as out:
                _work(source, out, args)
            _place(temp_path, target, args.force)
        except BaseException:
            try:
                os.unlink(temp_path)
            except FileNotFoundError:
                pass
            raise


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tavocompress",
        description="Compress FILE to FILE.tvc, or with -d expand FILE.tvc to FILE. "
                    "Without FILE, or with -, standard input goes to standard output.")
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("-d", "--decompress", action="store_true", help="expand instead of compressing")
    parser.add_argument("-c", "--stdout", action="store_true", help="write to standard output")
    parser.add_argument("-f", "--force", action="store_true", help="replace existing output files")
    parser.add_argument("--ascii", action="store_true", help="use the literal code tuned for text")
    parser.add_argument("--dictionary", type=int, default=4096, choices=(1024, 2048, 4096),
                        help="window size in bytes (default 4096)")
    parser.add_argument("-V", "--version", action="version", version=f"tavocompress {__version__}")
    args = parser.parse_args(argv)

    status = 0
    for path in args.files or ["-"]:
        try:
            if path == "-":
                if not args.decompress and sys.stdout.isatty():
                    raise ValueError("compressed data not written to a terminal")
                _work(sys.stdin.buffer, sys.stdout.buffer, args)
                sys.stdout.buffer.flush()
            else:
                _one_file(path, args)
        except (Error, OSError, ValueError) as exc:
            message = exc.strerror if isinstance(exc, OSError) and exc.strerror else str(exc)
            _fail("stdin" if path == "-" else path, message)
            status = 1
        except KeyboardInterrupt:
            return 130
    return status


if __name__ == "__main__":
    sys.exit(main())
