// One input through the library's checked files (tavo/file.h): compression
// into one member (its stream and, unless --no-check, its integrity
// trailer) through a file writer, and extraction of every member of a
// compressed input through a file reader, which checks each trailer and
// judges what follows the last member.
//
// The reader's judgments, and the tool's words for them: a trailer's size
// or checksum that differs, and a trailer's magic after a member without a
// trailer (a damaged stream that ended early), are failures; bytes after
// the last member that begin no stream are trailing garbage, reported with
// the output kept, as gzip does, unless they are zeros alone (padding,
// accepted silently); a byte after a member that could begin a header (0
// or 1) and nothing after it is a header cut short.  An input of 0 or 1
// byte has no stream at all, since the smallest stream (the 4 bytes of an
// empty input: header and end marker) needs more: it is "unexpected end of
// file".
#ifndef TAVO_CLI_ENGINE_RUNS_H
#define TAVO_CLI_ENGINE_RUNS_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/byte_streams.h"

namespace tavo_cli {

enum class StreamOutcome {
    OK,
    READ_ERROR,         // errno in StreamResult::error
    WRITE_ERROR,        // errno in StreamResult::error
    NOT_TAVO_FORMAT,    // the input does not begin with a stream header
    TRUNCATED,          // a stream, its trailer or a later member's header ended early
    UNEXPECTED_END,     // 0 or 1 byte: no stream at all
    SIZE_MISMATCH,      // a trailer gives another size than its stream
    CHECKSUM_MISMATCH,  // a trailer gives another hash than its stream
    ENDED_BEFORE_TRAILER,  // bytes holding the trailer's magic after a member without one
    NO_MEMORY,
    LIBRARY_ERROR,      // a call the library refused: a fault of the tool
};

struct StreamResult {
    StreamOutcome outcome = StreamOutcome::OK;
    int error = 0;                // errno for READ_ERROR and WRITE_ERROR
    uint64_t members = 0;         // streams read (extraction)
    uint64_t unchecked = 0;       // of those, without a trailer
    bool trailingGarbage = false; // bytes after the last member that begin none and are not all zero
};

// What one worker thread keeps for all its files: the library's objects
// (the writer made on first use, again when its options change) and the
// buffers between them and the sources and sinks.
struct WorkAreas;
struct WorkAreasFree {
    void operator()(WorkAreas *areas) const;
};
using WorkAreasPtr = std::unique_ptr<WorkAreas, WorkAreasFree>;
WorkAreasPtr NewWorkAreas();  // null when out of memory

// The input that each thread of a stream takes at a time (the library's
// chosen segment size for a stream of unknown length).  An input of n
// segments keeps at most n threads busy.
constexpr size_t STREAM_SEGMENT_SIZE = 256 << 10;
// threads, or fewer for an input of known size that has fewer segments;
// at least 1.
unsigned UsefulStreamThreads(unsigned threads, uint64_t inputSize);

// literalMode LITERAL_BINARY or LITERAL_ASCII, dictionarySize 1024, 2048 or
// 4096.  withTrailer false writes the bare stream, byte for byte what the
// library's compressor writes.  threads (1 to MAX_THREADS) compress the
// stream, the same bytes for every count, in memory bounded by the count
// whatever the input's size.  A read that fails ends the work where it
// stands: nothing more is written, so neither the end marker nor the
// trailer, and what was written cannot pass for a whole file.  The sink is
// flushed before the result is made.
StreamResult CompressStream(ByteSource &source, ByteSink &sink, WorkAreas &areas, int32_t literalMode,
                            int32_t dictionarySize, bool withTrailer, unsigned threads);
// Every member of the input into the sink, each trailer checked, members
// and those without a trailer counted; trailing garbage is read to the end
// of the input, so that all of it counts as read.  A read that fails ends
// the input: READ_ERROR then, whatever the reader made of what it had.
// threads (1 to MAX_THREADS) decode each stream, the same output and
// outcome for every count.
StreamResult ExtractStreams(ByteSource &source, ByteSink &sink, WorkAreas &areas, unsigned threads = 1);

// The cause in plain words, for "tavo: NAME: cause".
const char *DescribeStreamOutcome(StreamOutcome outcome);

}  // namespace tavo_cli

#endif
