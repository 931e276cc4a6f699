// The library's file writer and reader, driven from the tool's sources and
// sinks: the tool owns the loop and the buffers, and turns the library's
// results into its own words.
#include "cli/engine_runs.h"

#include <new>
#include <vector>

#include <tavo/file.h>

#include "cli/cli_options.h"

namespace tavo_cli {

// Input and output buffers of a size that keeps system calls rare (the
// sources and sinks buffer 128 KiB themselves).  The reader keeps what a
// judgment waits for in its own object, so any size serves.
constexpr size_t RUN_INPUT_SIZE = 64 * 1024;
constexpr size_t RUN_OUTPUT_SIZE = 128 * 1024;
// A reader on threads takes in about a MiB a thread before it writes: reads
// of a MiB bring a batch's input in a few system calls.
constexpr size_t THREADED_INPUT_SIZE = 1024 * 1024;

static_assert(MAX_THREADS <= TAVO_MAX_THREADS, "every -T the tool accepts is a thread count the library takes");

struct WorkAreas {
    tavo_file_writer *writer = nullptr;
    tavo_file_options writerOptions{};
    tavo_file_reader *reader = nullptr;
    unsigned readerThreads = 1;
    std::vector<uint8_t> input, output;

    WorkAreas() = default;
    WorkAreas(const WorkAreas &) = delete;
    WorkAreas &operator=(const WorkAreas &) = delete;
    ~WorkAreas() {
        tavo_file_writer_free(writer);
        tavo_file_reader_free(reader);
    }

    // A writer for these options, made again only when they change (the
    // thread count follows each input's size).
    int32_t WriterFor(const tavo_file_options &options) {
        const tavo_file_options &had = writerOptions;
        if (writer && options.literal_mode == had.literal_mode && options.dictionary_size == had.dictionary_size &&
            options.checksum == had.checksum && options.threads == had.threads)
            return tavo_file_writer_reset(writer);
        tavo_file_writer_free(writer);
        writer = nullptr;
        writerOptions = options;
        return tavo_file_writer_create(&writer, &options);
    }

    // The reader for this thread count, made again only when it changes.
    // On threads the output grows to the reader's room, so that the
    // threads write the data straight into it as they decode, and the
    // input to THREADED_INPUT_SIZE.
    int32_t ReaderFor(unsigned threads) {
        if (reader && threads == readerThreads) return tavo_file_reader_reset(reader);
        tavo_file_reader_free(reader);
        reader = nullptr;
        readerThreads = threads;
        const int32_t made = tavo_file_reader_create(&reader, static_cast<int32_t>(threads));
        if (made != TAVO_OK || threads == 1) return made;
        try {
            const size_t room = tavo_file_reader_room(reader);
            if (output.size() < room) output.resize(room);
            if (input.size() < THREADED_INPUT_SIZE) input.resize(THREADED_INPUT_SIZE);
        } catch (const std::bad_alloc &) {
            return TAVO_NO_MEMORY;
        }
        return TAVO_OK;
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
    if (tavo_file_reader_create(&areas->reader, 1) != TAVO_OK) return WorkAreasPtr();
    return areas;
}

namespace {

// The smallest input that can begin a stream: the two bytes of its header.
constexpr uint64_t HEADER_BYTES = 2;

StreamOutcome OutcomeOf(int32_t result) {
    switch (result) {
    case TAVO_UNKNOWN_FORMAT: return StreamOutcome::NOT_TAVO_FORMAT;
    case TAVO_TRUNCATED: return StreamOutcome::TRUNCATED;
    case TAVO_BAD_SIZE: return StreamOutcome::SIZE_MISMATCH;
    case TAVO_BAD_CHECKSUM: return StreamOutcome::CHECKSUM_MISMATCH;
    case TAVO_DAMAGED: return StreamOutcome::ENDED_BEFORE_TRAILER;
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

// Reads the rest of the input and drops it, so that all of it counts as
// read (for -l's compressed size, -v's counts and the check that the file
// did not change while it was read).
void Drain(ByteSource &source, std::vector<uint8_t> &buffer) {
    while (source.Read(buffer.data(), buffer.size()) == buffer.size()) {
    }
}

// The member the reader has just completed, into the counts.
void CountMember(const tavo_file_reader *reader, StreamResult *r) {
    tavo_member_info info{};
    uint64_t members = 0;
    if (tavo_file_reader_member(reader, &info, &members) != TAVO_OK) return;
    r->members = members;
    if (!info.has_trailer) ++r->unchecked;
}

}  // namespace

unsigned UsefulStreamThreads(unsigned threads, uint64_t inputSize) {
    const uint64_t segments = inputSize / STREAM_SEGMENT_SIZE + (inputSize % STREAM_SEGMENT_SIZE != 0 ? 1 : 0);
    if (segments < threads) threads = static_cast<unsigned>(segments);
    return threads == 0 ? 1 : threads;
}

StreamResult CompressStream(ByteSource &source, ByteSink &sink, WorkAreas &areas, int32_t literalMode,
                            int32_t dictionarySize, bool withTrailer, unsigned threads) {
    StreamResult r;
    tavo_file_options options;
    tavo_file_options_init(&options);
    options.literal_mode = literalMode;
    options.dictionary_size = dictionarySize;
    options.checksum = withTrailer ? 1 : 0;
    options.threads = static_cast<int32_t>(threads);
    const int32_t made = areas.WriterFor(options);
    if (made != TAVO_OK) {
        r.outcome = OutcomeOf(made);
        return Finish(source, sink, r);
    }
    tavo_in_buffer in{areas.input.data(), 0, 0};
    bool end = false;
    for (;;) {
        if (in.pos == in.size && !end) {
            const size_t got = source.Read(areas.input.data(), areas.input.size());
            // A stream that ended where the input failed would look whole:
            // the writer is not told the end, nor called again, and what it
            // holds is never written.
            if (source.error() != 0) return Finish(source, sink, r);
            in.size = got;
            in.pos = 0;
            end = got < areas.input.size();
        }
        tavo_out_buffer out{areas.output.data(), areas.output.size(), 0};
        const int32_t result = tavo_file_write(areas.writer, &out, &in, end ? 1 : 0);
        sink.Write(areas.output.data(), out.pos);
        // A sink that failed keeps its errno; stopping at once spares the
        // work on the rest of the input.
        if (sink.error() != 0 || result == TAVO_STREAM_END) break;
        if (result == TAVO_NEEDS_INPUT && !end && in.pos == in.size) continue;
        if (result == TAVO_NEEDS_ROOM && out.pos == out.size) continue;
        // Anything else is a failure, or a stop that the buffers do not
        // explain: the writer would only say it again.
        r.outcome = result == TAVO_NEEDS_INPUT || result == TAVO_NEEDS_ROOM ? StreamOutcome::LIBRARY_ERROR
                                                                            : OutcomeOf(result);
        break;
    }
    return Finish(source, sink, r);
}

StreamResult ExtractStreams(ByteSource &source, ByteSink &sink, WorkAreas &areas, unsigned threads) {
    StreamResult r;
    const int32_t made = areas.ReaderFor(threads);
    if (made != TAVO_OK) {
        r.outcome = made == TAVO_NO_MEMORY ? StreamOutcome::NO_MEMORY : StreamOutcome::LIBRARY_ERROR;
        return Finish(source, sink, r);
    }
    tavo_in_buffer in{areas.input.data(), 0, 0};
    bool end = false;
    uint64_t read = 0;
    for (;;) {
        if (in.pos == in.size && !end) {
            // A read that fails ends the input: the source keeps the errno
            // for Finish, which puts it in place of the reader's judgment.
            const size_t got = source.Read(areas.input.data(), areas.input.size());
            read += got;
            in.size = got;
            in.pos = 0;
            end = got < areas.input.size();
        }
        tavo_out_buffer out{areas.output.data(), areas.output.size(), 0};
        const int32_t result = tavo_file_read(areas.reader, &out, &in, end ? 1 : 0);
        sink.Write(areas.output.data(), out.pos);
        if (sink.error() != 0 || result == TAVO_STREAM_END) break;
        if (result == TAVO_MEMBER_END) {
            CountMember(areas.reader, &r);
            continue;
        }
        if (result == TAVO_NEEDS_INPUT && !end && in.pos == in.size) continue;
        if (result == TAVO_NEEDS_ROOM && out.pos == out.size) continue;
        if (result == TAVO_TRAILING_DATA) {
            // The output is complete; the reader said so as soon as it was
            // certain, which may be long before the input's end.
            r.trailingGarbage = true;
            if (!end) Drain(source, areas.input);
            break;
        }
        if (result == TAVO_NEEDS_INPUT || result == TAVO_NEEDS_ROOM) {
            r.outcome = StreamOutcome::LIBRARY_ERROR;
        } else if (r.members == 0 && read < HEADER_BYTES &&
                   (result == TAVO_TRUNCATED || result == TAVO_UNKNOWN_FORMAT)) {
            // Too short to say what it is: no stream began at all.
            r.outcome = StreamOutcome::UNEXPECTED_END;
        } else {
            r.outcome = OutcomeOf(result);
        }
        break;
    }
    return Finish(source, sink, r);
}

const char *DescribeStreamOutcome(StreamOutcome outcome) {
    switch (outcome) {
    case StreamOutcome::OK: return "ok";
    // A file that is no .tvc file at all, in gzip's words.  After a member,
    // bytes that begin no stream are trailing garbage instead.
    case StreamOutcome::NOT_TAVO_FORMAT: return "not in tavo format";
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
