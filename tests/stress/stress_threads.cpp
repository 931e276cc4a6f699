// Many threads compressing and extracting at once, for the thread sanitizer.
//
// Sixteen threads start together and each runs a few hundred operations of
// every kind through the five exported functions: pipe round trips with
// uneven deliveries, file round trips on temporary files with progress
// reports, extractions of damaged streams, cancelled operations, operations
// started from inside the callbacks of a running one (two levels deep), one
// stream compressed and extracted on several threads, and
// short-lived threads that do one operation and end.  Every result, every
// output byte and every stream is checked: the compressor clears its window
// at each call, so the stream of an input depends on nothing else and must
// equal the one made beforehand on the main thread.  The library shares no
// mutable data between threads, so any race that the sanitizer reports, and
// any difference, is a fault.
//
//   tavo_stress [THREADS] [OPERATIONS]   (default 16 and 300)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <tavo/compress_api.h>
#include <tavo/file.h>
#include <tavo/stream.h>
#include "api/file_reader_tuning.h"
#include "tests/support/parallel_compress_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::atomic<int> failures{0};
std::atomic<long> checks{0};
// Operations run from inside a callback, by depth (1 and 2): a run without
// them would not have tested what it claims.
std::atomic<long> nestedRuns[3];

void Expect(bool holds, const char *what, int thread, int op) {
    checks.fetch_add(1, std::memory_order_relaxed);
    if (holds) return;
    if (failures.fetch_add(1) < 20) std::fprintf(stderr, "thread %d, operation %d: %s\n", thread, op, what);
}

// xorshift64*: each thread draws from its own.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull | 1) {}
    uint32_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Data of four kinds: noise, words, runs, and text with long repeats.
Bytes MakeData(Random &r, size_t size) {
    static const char *const words[] = {"the ", "compress", "window ", "of ", "tokens ", "and ",
                                        "match ", "\n", "literal ", "4096 ", "stream"};
    Bytes data;
    data.reserve(size);
    uint32_t kind = r.Below(4);
    while (data.size() < size) {
        switch (kind) {
        case 0: data.push_back(static_cast<uint8_t>(r.Next())); break;
        case 1: {
            const char *w = words[r.Below(11)];
            data.insert(data.end(), w, w + std::strlen(w));
            break;
        }
        case 2: data.insert(data.end(), 1 + r.Below(700), static_cast<uint8_t>(r.Below(3))); break;
        default:
            if (data.size() > 16 && r.Below(3) == 0) {
                size_t from = r.Below(static_cast<uint32_t>(data.size()));
                size_t n = std::min<size_t>(data.size() - from, 1 + r.Below(600));
                for (size_t i = 0; i < n; i++) data.push_back(data[from + i]);
            } else {
                data.push_back(static_cast<uint8_t>('a' + r.Below(26)));
            }
        }
    }
    data.resize(size);
    return data;
}

// A source that hands out its bytes in pieces of at most `most`, and a sink.
struct Pipe {
    const Bytes *input;
    size_t pos = 0;
    uint32_t most;
    Bytes output;
    std::vector<int32_t> writes;
    // Called once from inside the first read (or write), to start a nested
    // operation while the engine is in the middle of its own.
    void (*nested)(void *) = nullptr;
    void *nestedParam = nullptr;
    bool nestInWrite = false;

    void RunNested() {
        auto run = nested;
        nested = nullptr;
        run(nestedParam);
    }

    Pipe(const Bytes *bytes, uint32_t piece) : input(bytes), most(piece) {}

    static uint32_t TAVO_CALL Read(void *buffer, int32_t *count, void *param) {
        auto *self = static_cast<Pipe *>(param);
        if (self->nested && !self->nestInWrite) self->RunNested();
        size_t n = std::min<size_t>({static_cast<size_t>(*count), self->most, self->input->size() - self->pos});
        std::memcpy(buffer, self->input->data() + self->pos, n);
        self->pos += n;
        return static_cast<uint32_t>(n);
    }
    static void TAVO_CALL Write(const void *buffer, int32_t *count, void *param) {
        auto *self = static_cast<Pipe *>(param);
        auto *bytes = static_cast<const uint8_t *>(buffer);
        self->writes.push_back(*count);
        // The nested operation runs before the bytes are taken: they lie in
        // the running engine's window, which it must leave alone.
        if (self->nested && self->nestInWrite) self->RunNested();
        self->output.insert(self->output.end(), bytes, bytes + *count);
    }
};

struct Reference {
    Bytes data;
    Bytes stream;
};

Bytes PipeCompressOf(const Bytes &data, uint32_t piece, int32_t *result) {
    Pipe pipe(&data, piece);
    *result = PipeCompress(Pipe::Read, Pipe::Write, &pipe);
    return pipe.output;
}

Bytes PipeExtractOf(const Bytes &stream, uint32_t piece, int32_t *result) {
    Pipe pipe(&stream, piece);
    *result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    return pipe.output;
}

std::vector<Reference> references;

// --- temporary files -------------------------------------------------------

// A file that exists only as its descriptor: created, unlinked at once.
int TempFile() {
    const char *dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/tavo-stress-XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(2);
    }
    unlink(name.c_str());
    return fd;
}

int FileWith(const Bytes &bytes) {
    int fd = TempFile();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror("write");
            std::exit(2);
        }
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

Bytes ContentOf(int fd) {
    Bytes bytes;
    lseek(fd, 0, SEEK_SET);
    uint8_t buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// --- progress reports ------------------------------------------------------

// The progress callback has no parameter, so what it checks and does lives
// in a per-thread record; each level of nesting saves and restores it.
struct ProgressWatch {
    int32_t total = 0;
    int32_t lastDone = -1;
    int calls = 0;
    bool wrong = false;
    int cancelAt = -1;               // the call (from 0) that returns 0
    void (*nested)(void *) = nullptr;  // run once, from the second call
    void *nestedParam = nullptr;
};
thread_local ProgressWatch *watch = nullptr;

int32_t TAVO_CALL Progress(int32_t done, int32_t zero, int32_t total) {
    ProgressWatch *w = watch;
    if (zero != 0 || total != w->total || done < w->lastDone || done > total) w->wrong = true;
    w->lastDone = done;
    int call = w->calls++;
    if (call == 1 && w->nested) {
        auto run = w->nested;
        w->nested = nullptr;
        run(w->nestedParam);
        watch = w;
    }
    return call == w->cancelAt ? 0 : 1;
}

// --- the operations --------------------------------------------------------

struct Context {
    int thread;
    int op;
    Random *random;
    int depth;
};

void PipeRoundTrip(Context &c);
void FileRoundTrip(Context &c);

// From inside a callback: another operation on the same thread, one level
// down; at the first level it nests once more.
void NestedOperation(void *param) {
    auto *outer = static_cast<Context *>(param);
    Context inner{outer->thread, outer->op, outer->random, outer->depth + 1};
    nestedRuns[inner.depth].fetch_add(1, std::memory_order_relaxed);
    if (outer->random->Below(2))
        PipeRoundTrip(inner);
    else
        FileRoundTrip(inner);
}

void PipeRoundTrip(Context &c) {
    Random &r = *c.random;
    const Reference &ref = references[r.Below(static_cast<uint32_t>(references.size()))];
    uint32_t piece = 1 + r.Below(r.Below(2) ? 64 : 5000);
    bool nest = c.depth < 2 && r.Below(3) == 0;

    Pipe compress(&ref.data, piece);
    if (nest) compress.nested = NestedOperation, compress.nestedParam = &c;
    int32_t result = PipeCompress(Pipe::Read, Pipe::Write, &compress);
    Expect(result == RESULT_OK, "PipeCompress failed", c.thread, c.op);
    Expect(compress.output == ref.stream, "PipeCompress wrote another stream than alone", c.thread, c.op);

    Bytes stream = compress.output;
    if (ref.data.empty()) stream.push_back(0);  // 4 bytes alone are a short first read
    Pipe extract(&stream, std::max<uint32_t>(5, piece));
    if (nest && r.Below(2)) {
        extract.nested = NestedOperation, extract.nestedParam = &c;
        extract.nestInWrite = r.Below(2) == 0;
    }
    result = PipeExtract(Pipe::Read, Pipe::Write, &extract);
    Expect(result == RESULT_OK, "PipeExtract of a good stream failed", c.thread, c.op);
    Expect(extract.output == ref.data, "PipeExtract gave other bytes", c.thread, c.op);
    bool piecesRight = !extract.writes.empty() && extract.writes.back() < 4096;
    for (size_t i = 0; i + 1 < extract.writes.size(); i++) piecesRight = piecesRight && extract.writes[i] == 4096;
    Expect(piecesRight, "PipeExtract wrote pieces of the wrong sizes", c.thread, c.op);
}

void FileRoundTrip(Context &c) {
    Random &r = *c.random;
    const Reference &ref = references[r.Below(static_cast<uint32_t>(references.size()))];
    bool nest = c.depth < 2 && r.Below(3) == 0;
    ProgressWatch *saved = watch;

    int source = FileWith(ref.data);
    int packed = TempFile();
    ProgressWatch w;
    w.total = ref.data.empty() ? 1 : static_cast<int32_t>(ref.data.size());
    if (nest) w.nested = NestedOperation, w.nestedParam = &c;
    watch = &w;
    int32_t result = Compress(TAVO_FD_HANDLE(source), TAVO_FD_HANDLE(packed), static_cast<uint32_t>(w.total),
                              Progress);
    watch = saved;
    Expect(result == RESULT_OK, "Compress failed", c.thread, c.op);
    Expect(!w.wrong && w.calls >= 1, "Compress reported progress wrongly", c.thread, c.op);
    Bytes stream = ContentOf(packed);
    if (ref.data.empty()) {
        // A size of 1 on an empty file: the stream of no input.
        Expect(stream == ref.stream, "Compress wrote another stream than alone", c.thread, c.op);
        close(source), close(packed);
        return;
    }
    Expect(stream == ref.stream, "Compress wrote another stream than PipeCompress", c.thread, c.op);

    lseek(packed, 0, SEEK_SET);
    int unpacked = TempFile();
    ProgressWatch x;
    x.total = static_cast<int32_t>(stream.size());
    if (nest && r.Below(2)) x.nested = NestedOperation, x.nestedParam = &c;
    watch = &x;
    result = Extract(TAVO_FD_HANDLE(packed), TAVO_FD_HANDLE(unpacked), static_cast<uint32_t>(stream.size()),
                     Progress);
    watch = saved;
    Expect(result == RESULT_OK, "Extract failed", c.thread, c.op);
    Expect(!x.wrong && x.lastDone == x.total, "Extract reported progress wrongly", c.thread, c.op);
    Expect(ContentOf(unpacked) == ref.data, "Extract gave other bytes", c.thread, c.op);
    close(source), close(packed), close(unpacked);
}

// Damaged streams: every one gives its own result, whatever runs elsewhere.
void DamagedStreams(Context &c) {
    Random &r = *c.random;
    const Reference &ref = references[r.Below(static_cast<uint32_t>(references.size()))];
    int32_t result;
    if (ref.stream.size() > 6) {
        Bytes cut(ref.stream.begin(), ref.stream.end() - 1 - r.Below(static_cast<uint32_t>(ref.stream.size() - 6)));
        Bytes out = PipeExtractOf(cut, 5 + r.Below(3000), &result);
        Expect(result == RESULT_CORRUPT, "a cut stream did not give 14", c.thread, c.op);
        Expect(out.size() <= ref.data.size() && std::equal(out.begin(), out.end(), ref.data.begin()),
               "a cut stream gave bytes that are not a prefix", c.thread, c.op);
    }
    Bytes bad = {0x00, 0x07, 0xC2, 0x88, 0x19, 0x0B};
    PipeExtractOf(bad, 4096, &result);
    Expect(result == RESULT_BAD_DICTIONARY, "a bad dictionary code did not give 11", c.thread, c.op);
    bad[0] = 0x02, bad[1] = 0x06;
    PipeExtractOf(bad, 4096, &result);
    Expect(result == RESULT_BAD_MODE, "a bad literal mode did not give 12", c.thread, c.op);
    PipeExtractOf(bad, 4, &result);
    Expect(result == RESULT_SHORT_INPUT, "a short first read did not give 13", c.thread, c.op);
    Expect(PipeExtract(nullptr, Pipe::Write, nullptr) == RESULT_NO_CALLBACK, "a null callback did not give 3",
           c.thread, c.op);
    int32_t major = 0, minor = -1;
    GetCompressorVersion(&major, &minor);
    Expect(major == 1 && minor == 0, "the version is not 1.0", c.thread, c.op);
}

// A cancel in the middle of a file operation, and the next one runs normally.
void CancelledOperation(Context &c) {
    Random &r = *c.random;
    const Reference &ref = references[r.Below(static_cast<uint32_t>(references.size()))];
    if (ref.data.empty()) return;
    ProgressWatch *saved = watch;
    int source = FileWith(ref.data);
    int packed = TempFile();
    ProgressWatch w;
    w.total = static_cast<int32_t>(ref.data.size());
    // Compress reports before each request of a block: ceil(size / 4096)
    // times with data to come, and once more when it finds the limit.
    w.cancelAt = static_cast<int>(r.Below(static_cast<uint32_t>((ref.data.size() + 4095) / 4096 + 1)));
    watch = &w;
    int32_t result = Compress(TAVO_FD_HANDLE(source), TAVO_FD_HANDLE(packed), static_cast<uint32_t>(w.total),
                              Progress);
    watch = saved;
    Expect(result == RESULT_CANCELLED, "a cancelled Compress did not give 6", c.thread, c.op);
    close(source), close(packed);
}

void Worker(int thread, int operations, std::atomic<int> *ready, const std::atomic<bool> *go) {
    Random r(static_cast<uint64_t>(thread) + 1);
    ready->fetch_add(1);
    while (!go->load()) std::this_thread::yield();
    for (int op = 0; op < operations; op++) {
        Context c{thread, op, &r, 0};
        switch (r.Below(9)) {
        case 0: case 1: case 2: PipeRoundTrip(c); break;
        case 3: case 4: FileRoundTrip(c); break;
        case 5: DamagedStreams(c); break;
        case 6: CancelledOperation(c); break;
        case 7: {
            // A thread that lives for one operation: its record is made on
            // its first call and freed when it ends.
            std::thread brief([&] {
                Random own(r.Next());
                Context inner{thread, op, &own, 0};
                PipeRoundTrip(inner);
            });
            brief.join();
            break;
        }
        default: PipeRoundTrip(c), DamagedStreams(c);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    int threads = argc > 1 ? std::atoi(argv[1]) : 16;
    int operations = argc > 2 ? std::atoi(argv[2]) : 300;

    // Descriptor 0 counts as a missing handle; when the program runs with
    // standard input closed, a temporary file could otherwise get it.
    if (fcntl(0, F_GETFD) < 0) open("/dev/null", O_RDONLY);

    Random r(12345);
    const size_t sizes[] = {0, 1, 3, 100, 2047, 4096, 4097, 5000, 9000, 12289};
    for (size_t size : sizes) {
        for (int k = 0; k < 2; k++) {
            Reference ref;
            ref.data = MakeData(r, size);
            int32_t result;
            ref.stream = PipeCompressOf(ref.data, 4096, &result);
            if (result != RESULT_OK) {
                std::fprintf(stderr, "PipeCompress failed on the main thread\n");
                return 1;
            }
            references.push_back(std::move(ref));
        }
    }
    Bytes abc = {'a', 'b', 'c'};
    int32_t result;
    const Bytes abcStream = {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07};
    if (PipeCompressOf(abc, 4096, &result) != abcStream) {
        std::fprintf(stderr, "abc does not compress to its worked stream\n");
        return 1;
    }

    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) pool.emplace_back(Worker, t, operations, &ready, &go);
    while (ready.load() < threads) std::this_thread::yield();
    go.store(true);
    for (auto &t : pool) t.join();

    // One stream on several threads, from several threads at once: the
    // workers of each call share its segments, and each stream must be the
    // one of a single thread.  The input is large enough for a few
    // segments of the chosen size.
    const Bytes large = MakeData(r, 400000);
    Bytes largeStream(tavo_compress_bound(large.size()));
    size_t largeSize = 0;
    if (tavo_compress(largeStream.data(), largeStream.size(), &largeSize, large.data(), large.size(), 0, 4096, 1) !=
        TAVO_OK) {
        std::fprintf(stderr, "tavo_compress failed on the main thread\n");
        return 1;
    }
    largeStream.resize(largeSize);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; t++) {
        callers.emplace_back([&, t] {
            for (int op = 0; op < 3; op++) {
                const int32_t workers = 2 + (t * 3 + op * 5) % 15;
                Bytes stream(tavo_compress_bound(large.size()));
                size_t size = 0;
                const int32_t result = tavo_compress(stream.data(), stream.size(), &size, large.data(), large.size(),
                                                     0, 4096, workers);
                stream.resize(size);
                Expect(result == TAVO_OK && stream == largeStream,
                       "a stream on several threads is not the one-thread stream", t, op);
            }
            // One stream extracted on several threads, cut into small
            // segments so that every worker has many: the workers of each
            // call share its batches, and a cut stream gives the one-thread
            // result, the bytes before the cut and TAVO_TRUNCATED.
            for (int op = 0; op < 3; op++) {
                const int32_t workers = 2 + (t * 5 + op * 3) % 15;
                const size_t given = op == 2 ? largeStream.size() * 2 / 3 : largeStream.size();
                tavo_file_reader *reader = nullptr;
                if (tavo_file_reader_create(&reader, workers) != TAVO_OK) {
                    Expect(false, "no threaded reader", t, op);
                    return;
                }
                tavo::SetReaderBatchPlan(reader, 20000, 0);
                Bytes data(large.size() + 1);
                tavo_in_buffer in = {largeStream.data(), given, 0};
                tavo_out_buffer out = {data.data(), data.size(), 0};
                int32_t result = TAVO_NEEDS_INPUT;
                while (result == TAVO_NEEDS_INPUT || result == TAVO_MEMBER_END)
                    result = tavo_file_read(reader, &out, &in, 1);
                const bool prefix = out.pos <= large.size() && std::equal(data.begin(), data.begin() + out.pos,
                                                                          large.begin());
                Expect(tavo::ReaderParallelStats(reader).segments > 4, "the reader used no threads", t, op);
                tavo_file_reader_free(reader);
                if (op < 2)
                    Expect(result == TAVO_STREAM_END && out.pos == large.size() && prefix,
                           "a stream extracted on several threads is not the data", t, op);
                else
                    Expect(result == TAVO_TRUNCATED && out.pos < large.size() && prefix,
                           "a cut stream extracted on several threads is not the one-thread result", t, op);
            }
            // The push compressor's pool works between the calls too: small
            // pieces and little room, a stream cut off by a reset, then a
            // whole one.
            tavo_compressor *c = nullptr;
            if (tavo_compressor_create(&c, 0, 4096) != TAVO_OK ||
                tavo_compressor_set_threads(c, 2 + t * 2) != TAVO_OK) {
                Expect(false, "no threaded push compressor", t, 0);
                return;
            }
            for (int op = 0; op < 2; op++) {
                Random pieces(77 + t * 10 + op);
                Bytes stream;
                uint8_t room[3000];
                size_t fed = 0;
                const size_t cut = op == 0 ? large.size() / 3 : large.size();
                int32_t result = TAVO_OK;
                while (result == TAVO_OK) {
                    const size_t piece = std::min<size_t>(1 + pieces.Next() % 5000, large.size() - fed);
                    tavo_in_buffer in = {large.data() + fed, piece, 0};
                    tavo_out_buffer out = {room, 1 + pieces.Next() % sizeof room, 0};
                    result = tavo_compress_stream(c, &out, &in, fed + piece == large.size());
                    fed += in.pos;
                    stream.insert(stream.end(), room, room + out.pos);
                    if (op == 0 && fed >= cut) break;
                }
                if (op == 0) {
                    Expect(result == TAVO_OK, "a threaded push call failed", t, op);
                    tavo_compressor_reset(c);
                } else {
                    Expect(result == TAVO_STREAM_END && stream == largeStream,
                           "a threaded push stream is not the one-thread stream", t, op);
                }
            }
            tavo_compressor_free(c);
        });
    }
    for (auto &t : callers) t.join();

    // Segments of two blocks over 1.5 MB: some 190 segments, so that the
    // pages of segment records are let go behind the stream while the
    // threads still look in the records after them.
    const Bytes longer = MakeData(r, 1500000);
    Bytes longerStream(tavo_compress_bound(longer.size()));
    size_t longerSize = 0;
    const bool sequential = tavo_compress(longerStream.data(), longerStream.size(), &longerSize, longer.data(),
                                          longer.size(), 0, 4096, 1) == TAVO_OK;
    longerStream.resize(longerSize);
    for (uint32_t workers : {3u, 8u}) {
        Bytes stream(tavo_compress_bound(longer.size()));
        size_t size = 0;
        const int32_t made = tavo::ParallelCompress(stream.data(), stream.size(), &size, longer.data(),
                                                    longer.size(), 0, 4096, workers, 8192);
        stream.resize(size);
        Expect(sequential && made == TAVO_OK && stream == longerStream,
               "a stream of small segments is not the one-thread stream", static_cast<int>(workers), 0);
    }

    std::printf("tavo_stress: %d threads x %d operations, %ld nested one deep and %ld two deep, %ld checks, "
                "%d failed\n",
                threads, operations, nestedRuns[1].load(), nestedRuns[2].load(), checks.load(), failures.load());
    if (nestedRuns[1].load() == 0 || nestedRuns[2].load() == 0) {
        std::fprintf(stderr, "tavo_stress: no operation ran nested\n");
        return 1;
    }
    return failures.load() == 0 ? 0 : 1;
}
