// One stream through one engine: the callbacks that join the library's
// engines to a ByteSource and a ByteSink, and the tool's rules for the
// smallest inputs.
//
// Empty input.  The compressor turns an empty input into the 4-byte stream
// of a header and an end marker, which the extractor refuses (its first read
// must give more than 4 bytes).  The tool follows the library's own Compress
// and Extract, which do nothing for a size of 0: an empty input compresses
// to an empty output, and an empty compressed input extracts to nothing.
// The 4-byte stream that other writers may produce for an empty input is
// read here too, as nothing, under any of the six headers.
//
// Stopping.  The extractor's write callback cannot fail the engine, and
// neither engine can be told to stop; after a write or read failure the read
// callback reports the end of the input, so the engine runs out at once.
#ifndef TAVO_CLI_ENGINE_RUNS_H
#define TAVO_CLI_ENGINE_RUNS_H

#include <cstdint>

#include "cli/byte_streams.h"
#include "compressor/compressor_work_area.h"
#include "extractor/extractor_work_area.h"

namespace tavo_cli {

enum class StreamOutcome {
    OK,
    READ_ERROR,      // errno in StreamResult::error
    WRITE_ERROR,     // errno in StreamResult::error
    BAD_DICTIONARY,  // header byte 1 is no dictionary code
    BAD_MODE,        // header byte 0 is no literal mode
    TRUNCATED,       // the stream ended before its end marker
};

struct StreamResult {
    StreamOutcome outcome;
    int error;  // errno for READ_ERROR and WRITE_ERROR
};

// The memory of both engines for one thread; the tool allocates one per
// worker and reuses it for every file of that worker.
struct WorkAreas {
    tavo::CompressorWorkArea compressor;
    tavo::ExtractorWorkArea extractor;
};

// literalMode LITERAL_BINARY or LITERAL_ASCII, dictionarySize 1024, 2048 or
// 4096.  The sink is flushed before the result is made.
StreamResult CompressStream(ByteSource &source, ByteSink &sink, WorkAreas &areas,
                            int32_t literalMode, int32_t dictionarySize);
StreamResult ExtractStream(ByteSource &source, ByteSink &sink, WorkAreas &areas);

// The cause in plain words, for "tavo: NAME: cause".
const char *DescribeStreamOutcome(StreamOutcome outcome);

}  // namespace tavo_cli

#endif
