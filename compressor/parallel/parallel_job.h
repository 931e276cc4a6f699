// The state the scheduler's parts share: the segments' records, the input
// ring, the stream's assembly.  Private to compressor/parallel/.
#ifndef TAVO_PARALLEL_JOB_H
#define TAVO_PARALLEL_JOB_H

#include <atomic>
#include <cstdint>

#include "compressor/compressor_work_area.h"
#include "compressor/parallel/growing_bytes.h"
#include "compressor/parallel/parallel_memory.h"
#include "compressor/parallel/parallel_status.h"
#include "compressor/parallel/spare_blocks.h"
#include "compressor/segment_join.h"

namespace tavo {

// A continuation meets the next segment's parse within a few tokens on all
// but runs and periods; a log of this many tokens covers at least as many
// input bytes of the segment, past which the continuation stops looking in
// it and goes on to the segment after.
constexpr uint32_t TOKEN_LOG_CAPACITY = 1u << 15;

// Input chunks kept besides the window's: the continuations run a little
// past their segments, and the next parse needs the chunk before its own.
constexpr uint32_t SPARE_CHUNKS = 3;

// Segment records in pages that never move while anyone may look at them,
// found through a ring of page slots: page p (segments p * SEGMENT_PAGE_SIZE
// on) is in slot p % SEGMENT_PAGES.  Pages the stream has passed are freed,
// so the records held are those of the window and a page or two behind it,
// whatever the input's size; the ring bounds only the span between the
// oldest page still held and the newest, far beyond any window.
constexpr uint32_t SEGMENT_PAGE_SIZE = 64;
constexpr uint32_t SEGMENT_PAGES = 4096;

// A segment's continuation hands its bits over after this much coding, and
// the stream stops advancing while this much of it waits to be taken.
constexpr size_t OUTPUT_FLUSH_SIZE = 64 * 1024;
constexpr size_t OUTPUT_HOLD = OUTPUT_FLUSH_SIZE;

enum Continuation : uint32_t {
    UNPARSED,   // not parsed yet
    RUNNING,    // parsed; its continuation has not met a later parse yet
    JOINED,     // meets segment `next` at bit nextBit of that one's string
    TO_END,     // its string runs to the end of the stream
    DISCARDED,  // the stream passed it before it settled: its engine is gone
};

inline bool Settled(uint32_t state) { return state == JOINED || state == TO_END; }

struct Segment {
    uint64_t start;  // input position of its parse's first token
    CompressorWorkArea *work;
    uint16_t *log;
    uint32_t logCount;
    // Its string from byte bitsBase on (the bytes before it are out).
    GrowingBytes bits;
    uint64_t bitsBase;
    std::atomic<uint64_t> readPosition;  // the next input byte its engine takes
    bool engineDone;
    // Set once the parse is done, with the log complete (release).
    std::atomic<uint32_t> state;
    // Held by the thread that continues it, or that takes its bits out.
    std::atomic<bool> busy;
    // Another thread found it held: the holder's release is news.
    std::atomic<bool> wanted;
    // The stream has passed it: no one needs its continuation.
    std::atomic<bool> cancelled;
    // RUNNING: the later segment whose parse the continuation waits for,
    // and the input chunk it waits for (0: none).
    std::atomic<uint32_t> waitFor;
    // Its continuation passed the next parse's log without meeting it: it
    // goes on only as the stream's current segment (any other is likely to
    // be passed by the one before it, as inside a long run).
    std::atomic<bool> parked;
    std::atomic<uint64_t> waitChunk;
    uint32_t cursorSegment;  // the later segment whose log is walked, 0 before the first
    TokenBoundaryCursor cursor;
    uint64_t exitBit;  // settled: its string's bits used end here
    uint32_t next;
    uint64_t nextBit;
};

// Where the stream stands: the segment whose bits come next, from which bit
// of its string; the bits not taken yet.
struct Assembly {
    uint32_t current;
    uint64_t entryBit;
    // Whole bytes, then pendingBits % 8 bits of the last one; size
    // ceil(pendingBits / 8).  The first `sent` bytes are taken already.
    GrowingBytes pending;
    uint64_t pendingBits;
    size_t sent;
    bool complete;
    uint32_t settledBelow;  // every segment below this one is settled or discarded
    uint32_t logsFreedBelow;
    uint32_t discardedBelow;  // segments below this one hold no bits and no engine
    uint32_t crossedBelow;    // the same, for those between the current one and its cursor
};

struct ParallelJob {
    ParallelMemory memory;
    // The work areas and logs that settled segments let go of, for the
    // next parses.
    SpareBlocks spareWork;
    SpareBlocks spareLogs;
    int32_t literalMode;
    int32_t dictionarySize;
    uint64_t chunkSize;  // one segment's input
    uint32_t window;     // segments parsed ahead of the stream's current one

    // Input chunk c (bytes c * chunkSize on) is ring[c % ringChunks] while
    // droppedChunks <= c < loadedChunks; the owner fills chunk loadedChunks
    // (chunkFill bytes so far) before it publishes it.
    uint8_t **ring;
    uint32_t ringChunks;
    uint64_t chunkFill;
    std::atomic<uint64_t> loadedChunks;
    std::atomic<uint64_t> droppedChunks;
    std::atomic<bool> inputEnded;
    uint64_t inputSize;  // once inputEnded

    Segment **pages;
    uint32_t madePages;               // the owner's: pages allocated so far
    std::atomic<uint32_t> freedPages;  // pages below this one are gone
    // Pages from freedPages to retiredPages are passed, and freed once no
    // thread that began looking before they were passed looks any more:
    // a thread looks under a generation (BeginLooking), and passing pages
    // flips the generation; the old one's lookers reach 0 as they finish.
    uint32_t retiredPages;  // these three: the holder of `assembling` only
    bool retiring;
    std::atomic<uint32_t> generation;
    std::atomic<uint32_t> lookers[2];
    // Segment k starts at input byte k * chunkSize (the first at 0); it
    // exists once the input reaches there.
    std::atomic<uint32_t> known;
    std::atomic<bool> knownFinal;  // no segment beyond those known

    std::atomic<uint32_t> claimed;  // segments below this are parsed or being parsed
    std::atomic<uint32_t> front;    // the stream's current segment
    // The later segment whose log the current segment's continuation walks:
    // the segments between the two are passed.
    std::atomic<uint32_t> frontCursor;
    std::atomic<uint32_t> settledBelow;
    std::atomic<bool> assembling;
    // A thread found `assembling` held: the holder assembles once more.
    std::atomic<bool> assemblyWanted;
    std::atomic<bool> complete;  // the stream is settled (not necessarily taken)
    std::atomic<bool> finished;  // ... and taken
    // News that the next step (or the owner's take) to end reports: a
    // segment released that someone wanted, or the owner turned away.
    std::atomic<bool> contended;
    std::atomic<int32_t> failure;  // a ParallelStatus
    Assembly out;                  // touched only by the thread that holds `assembling`
};

inline Segment *SegmentAt(const ParallelJob *job, uint32_t k) {
    return &job->pages[k / SEGMENT_PAGE_SIZE % SEGMENT_PAGES][k % SEGMENT_PAGE_SIZE];
}

// Around anything that reads the records from a shared position on
// (settledBelow, claimed): the pages it may reach stay until EndLooking.
inline uint32_t BeginLooking(ParallelJob *job) {
    for (;;) {
        const uint32_t generation = job->generation.load();
        job->lookers[generation].fetch_add(1);
        // A flip between the two: count under the new generation instead.
        if (job->generation.load() == generation) return generation;
        job->lookers[generation].fetch_sub(1);
    }
}

inline void EndLooking(ParallelJob *job, uint32_t generation) { job->lookers[generation].fetch_sub(1); }

inline void Fail(ParallelJob *job, ParallelStatus status) {
    int32_t expected = static_cast<int32_t>(ParallelStatus::OK);
    job->failure.compare_exchange_strong(expected, static_cast<int32_t>(status));
}

// A segment found busy: true when its holder will report its release as
// news (the caller may pass it by), false when it is free again already.
inline bool HeldForNow(ParallelJob *job, Segment *segment) {
    segment->wanted.store(true);
    if (segment->busy.load()) return true;
    job->contended.store(true);
    return false;
}

// Releases a segment; its release is news when someone found it busy.
inline void ReleaseSegment(ParallelJob *job, Segment *segment) {
    segment->busy.store(false);
    if (segment->wanted.exchange(false)) job->contended.store(true);
}

inline bool Failed(const ParallelJob *job) {
    return job->failure.load() != static_cast<int32_t>(ParallelStatus::OK);
}

}  // namespace tavo

#endif
