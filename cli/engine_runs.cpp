// The library's push interface, driven from the tool's sources and sinks:
// the tool owns the loop and the buffers, so it sees exactly where each
// stream ends and can read what follows it.
#include "cli/engine_runs.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <tavo/stream.h>

#include "api/parallel_compress.h"
#include "cli/cli_options.h"
#include "cli/integrity_trailer.h"

namespace tavo_cli {

// Input and output buffers of a size that keeps system calls rare (the
// sources and sinks buffer 128 KiB themselves); the input buffer must hold a
// whole trailer, which is read ahead before it is judged.
constexpr size_t RUN_INPUT_SIZE = 64 * 1024;
constexpr size_t RUN_OUTPUT_SIZE = 128 * 1024;
static_assert(RUN_INPUT_SIZE >= TRAILER_SIZE, "a trailer fits the input buffer");

struct WorkAreas {
    tavo_compressor *compressor = nullptr;
    int32_t compressorMode = -1, compressorDictionary = -1;
    tavo_extractor *extractor = nullptr;
    std::vector<uint8_t> input, output;

    WorkAreas() = default;
    WorkAreas(const WorkAreas &) = delete;
    WorkAreas &operator=(const WorkAreas &) = delete;
    ~WorkAreas() {
        tavo_compressor_free(compressor);
        tavo_extractor_free(extractor);
    }

    // A compressor for this header, made again only when the header changes.
    int32_t CompressorFor(int32_t mode, int32_t dictionary) {
        if (compressor && mode == compressorMode && dictionary == compressorDictionary)
            return tavo_compressor_reset(compressor);
        tavo_compressor_free(compressor);
        compressor = nullptr;
        int32_t result = tavo_compressor_create(&compressor, mode, dictionary);
        compressorMode = mode;
        compressorDictionary = dictionary;
        return result;
    }
};

void WorkAreasFree::operator()(WorkAreas *areas) const { delete areas; }

WorkAreasPtr NewWorkAreas() {
    WorkAreasPtr areas(new (std::nothrow) WorkAreas());
    if (!areas) return areas;
    try {
        areas->input.resize(RUN_INPUT_SIZE);
        areas->output.resize(RUN_OUTPUT_SIZE);
    } catch (const std::bad_alloc &) {
        return WorkAreasPtr();
    }
    if (tavo_extractor_create(&areas->extractor) != TAVO_OK) return WorkAreasPtr();
    return areas;
}

namespace {

StreamOutcome OutcomeOf(int32_t result) {
    switch (result) {
    case TAVO_BAD_DICTIONARY: return StreamOutcome::BAD_DICTIONARY;
    case TAVO_BAD_MODE: return StreamOutcome::BAD_MODE;
    case TAVO_TRUNCATED: return StreamOutcome::TRUNCATED;
    case TAVO_NO_MEMORY: return StreamOutcome::NO_MEMORY;
    default: return StreamOutcome::LIBRARY_ERROR;
    }
}

// A failure of the sink or the source explains everything the library said
// after it; the sink first, since its failure is what stopped the input.
StreamResult Finish(ByteSource &source, ByteSink &sink, StreamResult r) {
    sink.Flush();
    if (sink.error() != 0) {
        r.outcome = StreamOutcome::WRITE_ERROR;
        r.error = sink.error();
    } else if (source.error() != 0) {
        r.outcome = StreamOutcome::READ_ERROR;
        r.error = source.error();
    }
    return r;
}

// The input as a window that can look ahead: what a stream left unread
// stays, and more is appended behind it on demand.
class InputWindow {
public:
    InputWindow(ByteSource &source, std::vector<uint8_t> &buffer) : source_(source), buffer_(buffer) {}

    const uint8_t *data() const { return buffer_.data() + pos_; }
    size_t available() const { return size_ - pos_; }
    void Skip(size_t count) { pos_ += count; }

    // Makes at least count bytes available where the input has them (count
    // at most the buffer's size); returns what is available.
    size_t Fill(size_t count) {
        if (available() >= count || ended_) return available();
        std::memmove(buffer_.data(), buffer_.data() + pos_, available());
        size_ -= pos_;
        pos_ = 0;
        while (size_ < count && !ended_) {
            size_t wanted = buffer_.size() - size_;
            size_t got = source_.Read(buffer_.data() + size_, wanted);
            size_ += got;
            ended_ = got < wanted;  // a source fills every request until its end
        }
        return available();
    }

    // What the rest of an input held.
    struct Rest {
        bool magic = false;     // the trailer's magic somewhere
        bool allZero = true;    // nothing but zero bytes
    };

    // Reads the rest of the input and drops it, so that all of it counts as
    // read, and says what it held.
    Rest Drain() {
        // The last bytes of one piece may begin the magic that the next ends.
        uint8_t carry[2 * TRAILER_MAGIC_SIZE];
        size_t carried = 0;
        Rest rest;
        for (;;) {
            const uint8_t *bytes = data();
            size_t count = available();
            for (size_t i = 0; i < count && !rest.magic; i++) {
                rest.allZero = rest.allZero && bytes[i] == 0;
                if (carried == sizeof carry) {
                    std::memmove(carry, carry + TRAILER_MAGIC_SIZE, TRAILER_MAGIC_SIZE);
                    carried = TRAILER_MAGIC_SIZE;
                }
                carry[carried++] = bytes[i];
                rest.magic = carried >= TRAILER_MAGIC_SIZE &&
                             std::memcmp(carry + carried - TRAILER_MAGIC_SIZE, TRAILER_MAGIC, TRAILER_MAGIC_SIZE) == 0;
            }
            if (rest.magic) rest.allZero = false;
            pos_ = size_ = 0;
            if (ended_) return rest;
            size_ = source_.Read(buffer_.data(), buffer_.size());
            ended_ = size_ < buffer_.size();
        }
    }

    tavo_in_buffer AsInBuffer() const { return tavo_in_buffer{buffer_.data(), size_, pos_}; }
    void Took(const tavo_in_buffer &in) { pos_ = in.pos; }

private:
    ByteSource &source_;
    std::vector<uint8_t> &buffer_;
    size_t pos_ = 0, size_ = 0;
    bool ended_ = false;
};

// One stream, from its header to its end marker.
StreamOutcome ExtractOneStream(InputWindow &window, ByteSink &sink, WorkAreas &areas, ContentHash *hash) {
    tavo_extractor_reset(areas.extractor);
    hash->Reset();
    for (;;) {
        if (window.available() == 0 && window.Fill(1) == 0) return StreamOutcome::TRUNCATED;
        tavo_in_buffer in = window.AsInBuffer();
        size_t before = in.pos;
        tavo_out_buffer out{areas.output.data(), areas.output.size(), 0};
        int32_t result = tavo_extract_stream(areas.extractor, &out, &in);
        window.Took(in);
        hash->Update(areas.output.data(), out.pos);
        sink.Write(areas.output.data(), out.pos);
        if (sink.error() != 0) return StreamOutcome::WRITE_ERROR;
        if (result == TAVO_STREAM_END) return StreamOutcome::OK;
        if (result != TAVO_OK) return OutcomeOf(result);
        // Neither input taken nor output made: the extractor waits for
        // bytes behind those it was given.
        if (in.pos == before && out.pos == 0) {
            size_t had = window.available();
            if (had >= areas.input.size()) return StreamOutcome::LIBRARY_ERROR;
            if (window.Fill(had + 1) == had) return StreamOutcome::TRUNCATED;
        }
    }
}

// After a stream: its trailer, if there is one.
StreamOutcome ReadTrailer(InputWindow &window, const ContentHash &hash, StreamResult *r) {
    size_t available = window.Fill(TRAILER_SIZE);
    if (available >= TRAILER_MAGIC_SIZE && StartsLikeMagic(window.data(), TRAILER_MAGIC_SIZE)) {
        if (available < TRAILER_SIZE) return StreamOutcome::TRUNCATED;
        Trailer recorded = DecodeTrailer(window.data()), actual = hash.Result();
        window.Skip(TRAILER_SIZE);
        if (recorded.size != actual.size) return StreamOutcome::SIZE_MISMATCH;
        if (recorded.hash != actual.hash) return StreamOutcome::CHECKSUM_MISMATCH;
        return StreamOutcome::OK;
    }
    // The input ends inside the magic: a trailer cut short.
    if (available > 0 && available < TRAILER_MAGIC_SIZE && StartsLikeMagic(window.data(), available))
        return StreamOutcome::TRUNCATED;
    ++r->unchecked;
    return StreamOutcome::OK;
}

bool BeginsStream(const uint8_t *bytes, size_t available) {
    return available >= 2 && bytes[0] <= 1 && bytes[1] >= 4 && bytes[1] <= 6;
}

}  // namespace

StreamResult CompressStream(ByteSource &source, ByteSink &sink, WorkAreas &areas, int32_t literalMode,
                            int32_t dictionarySize, bool withTrailer) {
    StreamResult r;
    int32_t made = areas.CompressorFor(literalMode, dictionarySize);
    if (made != TAVO_OK) {
        r.outcome = OutcomeOf(made);
        return Finish(source, sink, r);
    }
    ContentHash hash;
    tavo_in_buffer in{areas.input.data(), 0, 0};
    bool end = false;
    for (;;) {
        if (in.pos == in.size && !end) {
            size_t got = source.Read(areas.input.data(), areas.input.size());
            // A stream that ended where the input failed would look whole:
            // the end marker and the trailer are never written then.
            if (source.error() != 0) return Finish(source, sink, r);
            hash.Update(areas.input.data(), got);
            in.size = got;
            in.pos = 0;
            end = got < areas.input.size() || sink.error() != 0;
        }
        tavo_out_buffer out{areas.output.data(), areas.output.size(), 0};
        int32_t result = tavo_compress_stream(areas.compressor, &out, &in, end ? 1 : 0);
        sink.Write(areas.output.data(), out.pos);
        if (result == TAVO_STREAM_END) break;
        if (result != TAVO_OK) {
            r.outcome = OutcomeOf(result);
            return Finish(source, sink, r);
        }
    }
    if (withTrailer) {
        uint8_t trailer[TRAILER_SIZE];
        EncodeTrailer(hash.Result(), trailer);
        sink.Write(trailer, sizeof trailer);
    }
    return Finish(source, sink, r);
}

namespace {

static_assert(MAX_THREADS <= TAVO_MAX_THREADS, "every -T the tool accepts is a thread count the library takes");

// What the library's threads read from and write into.  The hash is taken
// as the input is read, so the trailer needs no second pass.
struct ThreadedRun {
    ByteSource &source;
    ByteSink &sink;
    ContentHash hash;
    // Set on the reading thread, seen on the writing one.
    std::atomic<bool> readFailed{false};
};

// The library knows no failed read: the short read ends the input like its
// end, and the source keeps the errno for Finish.
size_t ReadForThreads(void *param, uint8_t *buffer, size_t capacity) {
    ThreadedRun *run = static_cast<ThreadedRun *>(param);
    size_t got = run->source.Read(buffer, capacity);
    if (run->source.error() != 0) run->readFailed.store(true);
    run->hash.Update(buffer, got);
    return got;
}

// A sink that failed keeps its errno; stopping at once spares the work on
// the rest of the input.  After a failed read nothing more is written: the
// end of the stream, which the library makes once the input has ended,
// would make what was read look like all of it.
bool WriteForThreads(void *param, const uint8_t *bytes, size_t count) {
    ThreadedRun *run = static_cast<ThreadedRun *>(param);
    if (run->readFailed.load()) return false;
    run->sink.Write(bytes, count);
    return run->sink.error() == 0;
}

}  // namespace

unsigned UsefulStreamThreads(unsigned threads, uint64_t inputSize) {
    const uint64_t segments = inputSize / STREAM_SEGMENT_SIZE + (inputSize % STREAM_SEGMENT_SIZE != 0 ? 1 : 0);
    if (segments < threads) threads = static_cast<unsigned>(segments);
    return threads == 0 ? 1 : threads;
}

StreamResult CompressStreamThreaded(ByteSource &source, ByteSink &sink, int32_t literalMode, int32_t dictionarySize,
                                    bool withTrailer, unsigned threads) {
    StreamResult r;
    ThreadedRun run{source, sink, ContentHash()};
    int32_t result = tavo::ParallelCompressStream(ReadForThreads, WriteForThreads, &run, literalMode, dictionarySize,
                                                  threads, STREAM_SEGMENT_SIZE);
    if (result != TAVO_OK) {
        // A refused write is the sink's failure or the source's, whose errno
        // Finish puts in place of the library's result.
        r.outcome = OutcomeOf(result);
        return Finish(source, sink, r);
    }
    if (withTrailer) {
        uint8_t trailer[TRAILER_SIZE];
        EncodeTrailer(run.hash.Result(), trailer);
        sink.Write(trailer, sizeof trailer);
    }
    return Finish(source, sink, r);
}

StreamResult ExtractStreams(ByteSource &source, ByteSink &sink, WorkAreas &areas) {
    StreamResult r;
    InputWindow window(source, areas.input);
    if (window.Fill(2) < 2) {
        r.outcome = StreamOutcome::UNEXPECTED_END;
        return Finish(source, sink, r);
    }
    ContentHash hash;
    for (;;) {
        r.outcome = ExtractOneStream(window, sink, areas, &hash);
        if (r.outcome != StreamOutcome::OK) break;
        ++r.members;
        const uint64_t uncheckedBefore = r.unchecked;
        r.outcome = ReadTrailer(window, hash, &r);
        if (r.outcome != StreamOutcome::OK) break;
        size_t available = window.Fill(2);
        if (available == 0) break;
        if (BeginsStream(window.data(), available)) continue;
        // Zero bytes alone are padding (a tape's block, a device's sector),
        // accepted without a word as gzip accepts them.  A stream that the
        // tool wrote ends in a trailer.  Where a member without one is
        // followed by bytes holding the trailer's magic, a damaged stream
        // has most likely ended early, before its trailer: taking the rest
        // for garbage would keep wrong data with a warning.
        const bool lastUnchecked = r.unchecked != uncheckedBefore;
        const InputWindow::Rest rest = window.Drain();
        if (rest.allZero) break;
        if (rest.magic && lastUnchecked) {
            r.outcome = StreamOutcome::ENDED_BEFORE_TRAILER;
            break;
        }
        r.trailingGarbage = true;
        break;
    }
    return Finish(source, sink, r);
}

const char *DescribeStreamOutcome(StreamOutcome outcome) {
    switch (outcome) {
    case StreamOutcome::OK: return "ok";
    // Only a file's first member can have a bad header: after a member,
    // bytes that begin no stream are trailing garbage.  So either means a
    // file that is no .tvc file at all, in gzip's words.
    case StreamOutcome::BAD_DICTIONARY:
    case StreamOutcome::BAD_MODE: return "not in tavo format";
    case StreamOutcome::TRUNCATED: return "truncated stream";
    case StreamOutcome::READ_ERROR: return "read error";
    case StreamOutcome::WRITE_ERROR: return "write error";
    case StreamOutcome::UNEXPECTED_END: return "unexpected end of file";
    case StreamOutcome::SIZE_MISMATCH: return "damaged: the size differs from the one recorded in its trailer";
    case StreamOutcome::CHECKSUM_MISMATCH: return "damaged: the checksum differs from the one recorded in its trailer";
    case StreamOutcome::ENDED_BEFORE_TRAILER: return "damaged: a stream ended before its trailer";
    case StreamOutcome::NO_MEMORY: return "not enough memory";
    case StreamOutcome::LIBRARY_ERROR: return "the library refused the call";
    }
    return "unknown failure";
}

}  // namespace tavo_cli
