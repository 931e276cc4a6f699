"""Throughput of the package next to the C library's, on one file.

    PYTHONPATH=build-python/site /usr/bin/python3 python/benchmarks/throughput.py \
        [FILE] [--library build/libTavoCompress.so] [--threads 4]

The C library is called through ctypes, one call per run, so its figure is
the engines' own; the package's figures include its buffers and checks.
The thread figure is the total rate of N threads each compressing the
whole file at once, next to one thread: the engines run without the
interpreter lock.  The median of several runs is printed, in MB/s of
uncompressed data (10**6 bytes).
"""
import argparse
import ctypes
import io
import pathlib
import statistics
import threading
import time

import tavocompress

ROOT = pathlib.Path(__file__).resolve().parents[2]


def rate(size, work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return size / statistics.median(times) / 1e6


def c_library(path):
    lib = ctypes.CDLL(str(path))
    lib.tavo_compress_bound.restype = ctypes.c_size_t
    lib.tavo_compress_bound.argtypes = [ctypes.c_size_t]
    for name in ("tavo_compress", "tavo_extract"):
        getattr(lib, name).restype = ctypes.c_int32
    return lib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file", nargs="?", default=ROOT / "corpus" / "large" / "bible.txt")
    parser.add_argument("--library", default=ROOT / "build" / "libTavoCompress.so")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    data = pathlib.Path(args.file).read_bytes()
    size, runs = len(data), args.runs
    stream = tavocompress.compress(data)
    print(f"{args.file}: {size} bytes, stream {len(stream)} bytes")

    lib = c_library(args.library)
    capacity = lib.tavo_compress_bound(size)
    dst = ctypes.create_string_buffer(capacity)
    out = ctypes.create_string_buffer(size)
    used = ctypes.c_size_t()

    def c_compress():
        assert lib.tavo_compress(dst, ctypes.c_size_t(capacity), ctypes.byref(used), data,
                                 ctypes.c_size_t(size), 0, 4096, 1) == 0

    def c_extract():
        assert lib.tavo_extract(out, ctypes.c_size_t(size), ctypes.byref(used), stream,
                                ctypes.c_size_t(len(stream)), None) == 0

    packed_file = io.BytesIO()
    with tavocompress.open(packed_file, "wb") as f:
        f.write(data)

    def file_write():
        with tavocompress.open(io.BytesIO(), "wb") as f:
            for i in range(0, size, 1 << 20):
                f.write(data[i:i + (1 << 20)])

    def file_read():
        packed_file.seek(0)
        with tavocompress.open(packed_file) as f:
            while f.read(1 << 20):
                pass

    rows = [
        ("C library     tavo_compress", rate(size, c_compress, runs)),
        ("C library     tavo_extract", rate(size, c_extract, runs)),
        ("tavocompress  compress()", rate(size, lambda: tavocompress.compress(data), runs)),
        ("tavocompress  decompress()", rate(size, lambda: tavocompress.decompress(stream), runs)),
        ("tavocompress  open() write, 1 MiB", rate(size, file_write, runs)),
        ("tavocompress  open() read, 1 MiB", rate(size, file_read, runs)),
    ]
    for name, value in rows:
        print(f"{name:34s} {value:8.1f} MB/s")

    def in_threads(count):
        def work():
            threads = [threading.Thread(target=tavocompress.compress, args=(data,))
                       for _ in range(count)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        return rate(size * count, work, max(1, runs // 2))

    one, many = in_threads(1), in_threads(args.threads)
    print(f"compress() in 1 thread {one:.1f} MB/s, in {args.threads} threads at once "
          f"{many:.1f} MB/s in total ({many / one:.1f}x)")


if __name__ == "__main__":
    main()
