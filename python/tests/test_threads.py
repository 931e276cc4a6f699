"""Threads: the engines run without the interpreter lock, so several
threads work at once; each gets exactly its own result."""
import io
import os
import random
import threading
import time

import pytest

import tavocompress
from conftest import HEADERS


def run_in_threads(work, count):
    results = [None] * count
    errors = []

    def body(i):
        try:
            results[i] = work(i)
        except BaseException as exc:  # reported below, in the test's thread
            errors.append(exc)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


def test_threads_compress_and_extract_their_own_data():
    inputs = [(b"thread %d says hello. " % i) * (2000 + 300 * i) for i in range(8)]
    expected = [tavocompress.compress(d, ascii=HEADERS[i % 6][0], dictionary=HEADERS[i % 6][1])
                for i, d in enumerate(inputs)]

    def work(i):
        ascii, dictionary = HEADERS[i % 6]
        mine = []
        for _ in range(5):
            stream = tavocompress.compress(inputs[i], ascii=ascii, dictionary=dictionary)
            compressor = tavocompress.Compressor(ascii=ascii, dictionary=dictionary)
            pieces = [compressor.compress(inputs[i][j:j + 999]) for j in range(0, len(inputs[i]), 999)]
            mine.append((stream, b"".join(pieces) + compressor.flush(),
                         tavocompress.decompress(stream)))
        return mine

    for i, runs in enumerate(run_in_threads(work, len(inputs))):
        for stream, incremental, extracted in runs:
            assert stream == expected[i] and incremental == expected[i] and extracted == inputs[i]


def test_one_compressor_shared_by_threads_stays_whole():
    # Calls on one object are serialized.  The pieces together stay below
    # one block, so at most the first call gives output, whatever order the
    # threads run in, and the stream is whole.
    for _ in range(20):
        compressor = tavocompress.Compressor()
        pieces = [bytes([65 + i]) * 400 for i in range(8)]
        outputs = run_in_threads(lambda i: compressor.compress(pieces[i]), len(pieces))
        assert sum(1 for o in outputs if o) <= 1
        extracted = tavocompress.decompress(b"".join(outputs) + compressor.flush())
        assert sorted(extracted[i:i + 400] for i in range(0, len(extracted), 400)) == pieces


def peak_threads_while(work):
    """The most threads the process had while work ran (Linux: its tasks),
    sampled from another thread while the engines run without the lock."""
    tasks = "/proc/self/task"
    if not os.path.isdir(tasks):
        pytest.skip("no /proc/self/task to count threads")
    done = threading.Event()
    peak = [0]

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], len(os.listdir(tasks)))
            time.sleep(0.0005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        result = work()
    finally:
        done.set()
        sampler.join()
    return result, peak[0]


def write_file(data, threads):
    out = io.BytesIO()
    with tavocompress.open(out, "wb", threads=threads) as f:
        for i in range(0, len(data), 1 << 20):
            f.write(data[i:i + (1 << 20)])
    return out.getvalue()


def compress_in_pieces(data, threads):
    compressor = tavocompress.Compressor(threads=threads)
    return b"".join(compressor.compress(data[i:i + (1 << 20)]) for i in range(0, len(data), 1 << 20)) + \
        compressor.flush()


@pytest.mark.parametrize("work", [compress_in_pieces, write_file], ids=["Compressor", "open"])
def test_incremental_threads_are_real_and_leave_the_bytes_alone(work):
    # Below the sampler and this thread, a one-thread compressor adds none;
    # four workers add at least two while a long input goes through.
    data = random.Random(5).randbytes(1 << 16) * 96 + b"words repeated, " * 200000
    single, alone = peak_threads_while(lambda: work(data, 1))
    shared, together = peak_threads_while(lambda: work(data, 4))
    assert shared == single
    assert tavocompress.decompress(single) == data
    assert together >= alone + 2, (alone, together)
