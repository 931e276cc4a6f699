// How an engine's or a driver's Status becomes a library result: the one
// place where the internal statuses meet the public numbers.
#ifndef TAVO_RESULT_CODES_H
#define TAVO_RESULT_CODES_H

#include <cassert>
#include <cstdint>

#include <tavo/compress_api.h>
#include <tavo/stream.h>
#include "common/status.h"
#include "compressor/parallel/parallel_status.h"
#include "format/stream_format.h"

namespace tavo {

// The result of the five functions for a callback driver's Status (DONE or
// a failure).
inline int32_t ResultOf(Status status) {
    switch (status) {
        case Status::BAD_DICTIONARY: return RESULT_BAD_DICTIONARY;
        case Status::BAD_MODE: return RESULT_BAD_MODE;
        case Status::SHORT_INPUT: return RESULT_SHORT_INPUT;
        case Status::CORRUPT: return RESULT_CORRUPT;
        default: assert(status == Status::DONE); return RESULT_OK;
    }
}

// The result of a push-mode call that stops with `status`: TAVO_OK while
// the stream goes on (input or room wanted, parameters accepted),
// TAVO_STREAM_END once it is complete, else the failure.
inline int32_t StreamResultOf(Status status) {
    switch (status) {
        case Status::DONE: return TAVO_STREAM_END;
        case Status::BAD_DICTIONARY: return TAVO_BAD_DICTIONARY;
        case Status::BAD_MODE: return TAVO_BAD_MODE;
        case Status::CORRUPT: return TAVO_TRUNCATED;
        default:
            assert(status == Status::OK || status == Status::NEEDS_INPUT || status == Status::OUTPUT_READY);
            return TAVO_OK;
    }
}

// Why a push-mode call stopped (tavo_compressor_stop_reason,
// tavo_extractor_stop_reason): what it waits for, the stream's end, or the
// failure.
inline int32_t StopReasonOf(Status status) {
    switch (status) {
        case Status::NEEDS_INPUT: return TAVO_NEEDS_INPUT;
        case Status::OUTPUT_READY: return TAVO_NEEDS_ROOM;
        default: return StreamResultOf(status);
    }
}

// The parallel scheduler's failures (compressor/parallel/): a refused
// allocation, or an input past the segment records' reach, which is a
// memory limit too.
inline int32_t StreamResultOf(ParallelStatus status) {
    switch (status) {
        case ParallelStatus::OK: return TAVO_OK;
        case ParallelStatus::NO_MEMORY:
        case ParallelStatus::TOO_MANY_SEGMENTS: return TAVO_NO_MEMORY;
    }
    return TAVO_NO_MEMORY;
}

// The library's own compressing operations write this kind of stream.
constexpr int32_t LIBRARY_LITERAL_MODE = LITERAL_BINARY;
constexpr int32_t LIBRARY_DICTIONARY_SIZE = 4096;

}  // namespace tavo

#endif
