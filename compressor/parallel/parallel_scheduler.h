// One stream compressed by several threads, byte for byte the stream of one.
//
// Algorithm.  The input is cut into segments of whole blocks; each segment
// is parsed by a worker of its own from its first block boundary on
// (compressor_engine.h, BeginSegment), which logs its tokens.  The parse of each
// segment is then continued past its end until it shares a token boundary
// with the next segment's parse (segment_join.h); the stream takes the bits
// of the first segment up to there, then those of the next, and so on.
// Every thread runs the same steps: write out the part of the stream that
// is settled, continue a parse whose next parse is done, else parse the
// next segment, as long as it lies within a window of a few segments per
// thread ahead of the stream's settled part.
//
// Long runs and periods.  There two parses can stay out of step for as long
// as the run lasts.  A continuation that passes the next segment without
// meeting its parse waits until the stream reaches it; the stream's current
// segment alone goes on through the segments after it, which are freed as
// it passes them, and hands its bits out as it goes.  Such input costs the
// time of one thread over the run, never more memory.
//
// Push mode.  The scheduler owns no thread and never waits.  Its owner (the
// one thread at a time that holds the job) hands input in and takes the
// stream out; any number of threads, the owner among them, run steps.  The
// input goes into a ring of one chunk per segment of the window and a few
// more: when the ring is full, input is refused until parses let chunks go;
// when the stream's unsent part reaches OUTPUT_HOLD, the stream stops
// advancing, so the window stops too, until the owner takes output.  So the
// memory is that of the window whatever the input's size or the owner's
// pace.
//
// Cost.  Per segment, one index of the dictionary before it and the
// continuation to the meeting point, a few tokens almost everywhere; the
// memory is the window's (input, work area, token log and bits of each
// segment in it); the records of the segments behind it are let go.
//
// Threads.  RunParallelStep may be called from any number of threads at
// once; the owner's calls (Feed, End, Take and the queries) from one
// thread at a time, which may also run steps.  A step that returns false
// found nothing to do: another thread must make progress (its step then
// returns true) or the owner must feed or take before there is; a thread
// that waits for the next true step or owner call misses no work.
#ifndef TAVO_PARALLEL_SCHEDULER_H
#define TAVO_PARALLEL_SCHEDULER_H

#include <cstddef>
#include <cstdint>

#include "compressor/parallel/parallel_memory.h"
#include "compressor/parallel/parallel_status.h"

namespace tavo {

struct ParallelJob;

// Segments of at least two blocks: the first block a segment may start at
// is the second (the third with the 4096-byte dictionary, block 2), and
// segments start at whole multiples of their size from the first on.
constexpr uint64_t PARALLEL_MIN_SEGMENT_BLOCKS = 2;

struct ParallelSettings {
    int32_t literalMode;      // checked by the caller (CheckCompressorParameters)
    int32_t dictionarySize;
    uint32_t threads;         // 1 or more: sizes the window
    size_t segmentSize;       // rounded down to whole blocks, at least PARALLEL_MIN_SEGMENT_BLOCKS
    uint32_t segmentsPerThread;  // the window ahead of the stream, per thread
};

// The segment size for an input of known size: at least enough that a
// worker's start and continuation are small against its work, at most
// what keeps the memory to a few MiB per thread.  For a stream of unknown
// size, ParallelChosenSegmentSize(SIZE_MAX, threads).
size_t ParallelChosenSegmentSize(size_t inputSize, uint32_t threads);
// The bytes of one segment's input after rounding.
uint64_t ParallelChunkSize(size_t segmentSize);

// Allocates the job's fixed parts (the records' page table, the ring's
// table; the ring's chunks come as the input fills them).
ParallelStatus CreateParallelJob(ParallelJob **job, const ParallelSettings &settings, const ParallelMemory &memory);
// Only once no thread runs steps any more.
void FreeParallelJob(ParallelJob *job);

// Copies up to count input bytes into the ring; returns how many it took
// (fewer, possibly 0, while the ring is full).  Not after EndParallelInput.
size_t FeedParallelInput(ParallelJob *job, const uint8_t *bytes, size_t count);
// The input is complete.
void EndParallelInput(ParallelJob *job);
bool ParallelInputEnded(const ParallelJob *job);
// The input chunks complete so far: input fed without completing one
// gives the steps nothing new to do.
uint64_t ParallelChunksLoaded(const ParallelJob *job);
// More than one segment: threads besides the owner can help.
bool ParallelJobHasSegments(const ParallelJob *job);

// Copies up to room bytes of the stream, in order, to dst.  *taken is how
// many; *waiting tells whether settled bytes are still waiting beyond them.
// When another thread is assembling at that moment, nothing is taken (a
// later call succeeds).  Returns true, as a step does, when it changed
// anything.
bool TakeParallelOutput(ParallelJob *job, uint8_t *dst, size_t room, size_t *taken, bool *waiting);
// The whole stream is settled and taken.
bool ParallelJobFinished(const ParallelJob *job);
ParallelStatus ParallelJobStatus(const ParallelJob *job);

// For tests: the pages of segment records held (parallel_job.h).
uint32_t ParallelRecordPagesHeld(const ParallelJob *job);

// One step of the shared work; true when it changed anything (or saw
// another thread busy on what it would have done).
bool RunParallelStep(ParallelJob *job);

}  // namespace tavo

#endif
