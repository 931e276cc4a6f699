// One stream extracted on several threads, byte for byte what one thread
// gives, with no index in the stream.
//
// Algorithm.  The stream's bits after the header go in batches.  A batch
// starts at a true token start P with its history H, the 4096 bytes before
// P, known and final (zeros at the stream's start).  Its bits are cut into
// segments of S bits, a few per thread:
//  1. In parallel, segment 0 is decoded from P with H; every later segment
//     finds a likely token start s_i near its first bit
//     (extractor/parallel/token_start_search.h) and is decoded from there
//     with its history unknown (extractor/parallel/tracked_expansion.h),
//     each to the first token start e_i at or after the next segment's
//     first bit.
//  2. In order, as the decodes finish (by whichever thread finishes the
//     segment next in order, one thread at a time): segment i joins only
//     if s_i == e_(i-1), since then both are the same true token start;
//     one that does not was out of step past the search's margin and is
//     decoded again from e_(i-1), with its history known by then, so the
//     batch goes on past it.  A segment that met the end marker or filled
//     its buffer ends the batch.  The last 4096 bytes of each counted
//     segment are resolved in order, from the bytes of the segment before.
//  3. Every counted segment is resolved into its place in the output
//     (extractor/parallel/tracked_resolution.h): where the caller gives
//     the output with the batch, in the same step, each segment as soon as
//     it is joined, so that threads resolve while others still decode;
//     else in a step of its own once the caller has the room.
// The next batch starts where the last counted segment ended, with that
// segment's last 4096 bytes as its history.
//
// S follows the bits per output byte of the batch before, so that a
// segment's output seldom fills its buffer: a segment that fills it stops
// the batch there and the later segments' work is lost, which on highly
// compressible data would leave one thread doing the work.
//
// Near the end of the input (the batch would have one segment), or where
// segment 0 itself cannot finish, the caller hands the stream to the
// one-thread engine from P with H: so the input's last bits, where streams
// are cut or damaged, are always decoded by the engine itself, and every
// result is the one-thread result.
//
// Cost.  Per segment of a batch (three per thread) a buffer of
// SEGMENT_ENTRIES 16-bit entries (1 MiB) and 4 KiB of final bytes.  Each byte is decoded once, by one thread, into 16
// bits, and resolved once; in order per batch only the segments' last 4096
// bytes.
#ifndef TAVO_PARALLEL_STREAM_EXTRACT_H
#define TAVO_PARALLEL_STREAM_EXTRACT_H

#include <cstddef>
#include <cstdint>

namespace tavo {

struct ParallelStream;

// The output entries a segment's buffer holds.
constexpr uint32_t SEGMENT_ENTRIES = 512 * 1024;

// The most threads one stream is extracted on: past it, the threads'
// memory would grow for little gain.
constexpr uint32_t MOST_EXTRACT_THREADS = 64;

// The thread count for a given one: 0 means every processor the process
// may use; the result is at most MOST_EXTRACT_THREADS.
uint32_t ChosenExtractThreads(int32_t threads);

// Memory and threads for `threads` (2 or more) segments a batch; null when
// there is no memory, or the system gives no thread at all.
ParallelStream *CreateParallelStream(uint32_t threads);
void FreeParallelStream(ParallelStream *stream);

// A stream's body begins (its header checked): history zeros.
// segmentBits: 0 to choose, else a fixed S (tests).
void BeginParallelStream(ParallelStream *stream, uint32_t literalMode, uint32_t dictionaryBits,
                         uint64_t segmentBits = 0);

// The bits from P on that a full batch needs in the input, and the most
// bytes a batch gives.
uint64_t ParallelBatchBits(const ParallelStream *stream);
size_t ParallelBatchMostBytes(const ParallelStream *stream);
// The most input bytes a batch's ParallelBatchBits take from a bit in a
// first byte on.
size_t ParallelBatchMostInputBytes(const ParallelStream *stream);

struct BatchOutcome {
    bool handOver;       // nothing decoded: the one-thread engine takes over at P
    bool streamEnded;    // the end marker ends the batch
    uint64_t endBit;     // the next batch's P; after the end marker, the bit after it
    size_t outputBytes;  // for ResolveParallelBatch
};

// Steps 1 and 2 of a batch from bit P of view[0, size) (bits counted from
// view[0], bit 0 first; the header is not in it).  endGiven: the view holds
// all the input there will be; else it holds at least P +
// ParallelBatchBits bits.  Reads only inside the view.
// side, if not null, runs once on one of the threads while the segments
// are decoded (the caller's in-order work on the batch before: its hash).
struct BatchSideTask {
    void (*run)(void *context);
    void *context;
};
// dst, if not null, has room for ParallelBatchMostBytes: step 3 is done
// into it in the same step, each segment resolved as soon as it is joined
// (so the threads resolve while others still decode).
BatchOutcome RunParallelBatch(ParallelStream *stream, const uint8_t *view, size_t size, uint64_t P, bool endGiven,
                              uint8_t *dst = nullptr, BatchSideTask side = BatchSideTask{nullptr, nullptr});

// Step 3: the batch's outputBytes into dst (the one given to
// RunParallelBatch, if one was, where they are already); then the history
// is the batch's last 4096 bytes.
void ResolveParallelBatch(ParallelStream *stream, uint8_t *dst);

// The 4096 bytes before the current P.
const uint8_t *ParallelHistory(const ParallelStream *stream);

// For tests and the closing notes: what the batches did so far.
struct ParallelStreamStats {
    uint64_t batches;
    uint64_t segments;      // counted
    uint64_t outOfStep;     // segments whose start did not match, decoded again
    uint64_t fullBuffers;   // batches ended by a full buffer
};
ParallelStreamStats ParallelStats(const ParallelStream *stream);

}  // namespace tavo

#endif
