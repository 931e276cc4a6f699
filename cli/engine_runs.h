// One input through the library: compression into one stream with its
// integrity trailer (integrity_trailer.h), and extraction of every member of
// a compressed input, one after another.
//
// Reading a compressed input.  A member is a stream, then its trailer if it
// has one.  After a stream's end marker: the magic means a trailer, whose
// size and hash are checked against what the stream gave; then, if bytes
// remain and they begin a valid header (literal mode 0 or 1, dictionary code
// 4, 5 or 6), another member follows; zero bytes to the end are padding,
// accepted silently; any other bytes are trailing garbage, reported as such
// with the output kept, as gzip does; but where they follow
// a member without a trailer and hold the trailer's magic, a damaged stream
// has ended early and the input is refused as damaged.  A member without a
// trailer is accepted; the result counts it.  An input of 0 or 1 byte has
// no stream at all, since the smallest stream (the 4 bytes of an empty
// input: header and end marker) needs more: it is "unexpected end of file".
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
    BAD_DICTIONARY,     // header byte 1 is no dictionary code
    BAD_MODE,           // header byte 0 is no literal mode
    TRUNCATED,          // a stream or its trailer ended early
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

// What one worker thread keeps for all its files: the library's objects,
// made on first use.
struct WorkAreas;
struct WorkAreasFree {
    void operator()(WorkAreas *areas) const;
};
using WorkAreasPtr = std::unique_ptr<WorkAreas, WorkAreasFree>;
WorkAreasPtr NewWorkAreas();  // null when out of memory

// literalMode LITERAL_BINARY or LITERAL_ASCII, dictionarySize 1024, 2048 or
// 4096.  withTrailer false writes the bare stream, byte for byte what the
// library writes.  The sink is flushed before the result is made.
StreamResult CompressStream(ByteSource &source, ByteSink &sink, WorkAreas &areas, int32_t literalMode,
                            int32_t dictionarySize, bool withTrailer);
// The input that each thread of a stream takes at a time.  An input of n
// segments keeps at most n threads busy.
constexpr size_t STREAM_SEGMENT_SIZE = 256 << 10;
// threads, or fewer for an input of known size that has fewer segments;
// at least 1.
unsigned UsefulStreamThreads(unsigned threads, uint64_t inputSize);

// The same stream, byte for byte, made by `threads` threads (2 to
// MAX_THREADS) from segments of STREAM_SEGMENT_SIZE of the input, read and written as it goes in
// memory bounded by the thread count, whatever the input's size.  The
// source and the sink are used on the library's threads, one call at a
// time, so neither may belong to another thread meanwhile.
StreamResult CompressStreamThreaded(ByteSource &source, ByteSink &sink, int32_t literalMode, int32_t dictionarySize,
                                    bool withTrailer, unsigned threads);
StreamResult ExtractStreams(ByteSource &source, ByteSink &sink, WorkAreas &areas);

// The cause in plain words, for "tavo: NAME: cause".
const char *DescribeStreamOutcome(StreamOutcome outcome);

}  // namespace tavo_cli

#endif
