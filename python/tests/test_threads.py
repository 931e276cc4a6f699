"""Threads: the engines run without the interpreter lock, so several
threads work at once; each gets exactly its own result."""
import threading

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
