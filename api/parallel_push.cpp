#include "api/parallel_push.h"

#include <atomic>
#include <new>

#include "api/result_codes.h"
#include "platform/platform.h"

namespace tavo {

struct ParallelPush {
    ParallelJob *job;
    uint32_t threads;
    bool helpersStarted;
    uint32_t helperCount;
    PlatformThread *helpers[TAVO_MAX_THREADS];
    // News: bumped after every step or owner call that changed the job; a
    // thread with nothing to do looks out for it a while, then sleeps on
    // the monitor until it moves.
    PlatformMonitor *monitor;
    std::atomic<uint64_t> news;
    std::atomic<uint32_t> sleepers;
    std::atomic<bool> stopping;
    std::atomic<size_t> heldBytes;
    std::atomic<size_t> peakBytes;
};

namespace {

// Each block carries its size in front, so that the bytes held can be
// counted; 16 bytes keep the block's alignment.
constexpr size_t SIZE_PREFIX = 16;

void *AllocateCounted(void *context, size_t size) {
    auto *push = static_cast<ParallelPush *>(context);
    if (size > SIZE_MAX - SIZE_PREFIX) return nullptr;
    auto *block = static_cast<uint8_t *>(PlatformAllocateZeroed(size + SIZE_PREFIX));
    if (!block) return nullptr;
    *reinterpret_cast<size_t *>(block) = size;
    const size_t held = push->heldBytes.fetch_add(size) + size;
    size_t peak = push->peakBytes.load();
    while (held > peak && !push->peakBytes.compare_exchange_weak(peak, held)) {
    }
    return block + SIZE_PREFIX;
}

void ReleaseCounted(void *context, void *block) {
    if (!block) return;
    auto *push = static_cast<ParallelPush *>(context);
    uint8_t *start = static_cast<uint8_t *>(block) - SIZE_PREFIX;
    push->heldBytes.fetch_sub(*reinterpret_cast<size_t *>(start));
    PlatformFree(start);
}

// A thread with nothing to do looks for news this many times, yielding its
// processor between the looks, before it sleeps.  News comes every few
// hundred microseconds where the threads run short of work (while the
// first chunks come in, and near the end), and a thread that slept there
// came back late: on eight threads one was measured asleep for 5 ms while
// segments it could have parsed waited, its wake-up paced by the
// scheduler rather than by the news.  The looks last some hundred
// microseconds, and give way to any thread that can run.
constexpr uint32_t LOOKS_BEFORE_SLEEP = 256;

void Announce(ParallelPush *push) {
    push->news.fetch_add(1);
    // A sleeper counts itself before it looks at the news under the lock,
    // and this reads the count after the news changed: one of the two
    // sees the other.  Taking the lock lets a sleeper that saw the old
    // news get into its wait first.
    if (push->sleepers.load() == 0) return;
    PlatformMonitorEnter(push->monitor);
    PlatformMonitorLeave(push->monitor);
    PlatformMonitorWakeAll(push->monitor);
}

void WaitForNews(ParallelPush *push, uint64_t seen) {
    for (uint32_t look = 0; look < LOOKS_BEFORE_SLEEP; look++) {
        if (push->news.load() != seen || push->stopping.load()) return;
        PlatformYield();
    }
    PlatformMonitorEnter(push->monitor);
    push->sleepers.fetch_add(1);
    while (push->news.load() == seen && !push->stopping.load()) PlatformMonitorWait(push->monitor);
    push->sleepers.fetch_sub(1);
    PlatformMonitorLeave(push->monitor);
}

void RunHelper(void *argument) {
    auto *push = static_cast<ParallelPush *>(argument);
    while (!push->stopping.load()) {
        // Read before the step: news that comes while it looks wakes it.
        const uint64_t seen = push->news.load();
        if (RunParallelStep(push->job)) {
            Announce(push);
            continue;
        }
        WaitForNews(push, seen);
    }
}

// A helper that cannot be started leaves its share to the others and to
// the calling thread: slower, never wrong.
void StartHelpers(ParallelPush *push) {
    push->helpersStarted = true;
    for (uint32_t t = 0; t + 1 < push->threads; t++) {
        if (PlatformStartThread(&push->helpers[push->helperCount], RunHelper, push)) push->helperCount++;
    }
}

}  // namespace

int32_t CreateParallelPush(ParallelPush **made, const ParallelSettings &settings) {
    *made = nullptr;
    void *memory = PlatformAllocateZeroed(sizeof(ParallelPush));
    if (!memory) return TAVO_NO_MEMORY;
    auto *push = new (memory) ParallelPush;
    push->threads = settings.threads;
    const ParallelMemory lent = {push, AllocateCounted, ReleaseCounted};
    if (!PlatformMonitorCreate(&push->monitor) || CreateParallelJob(&push->job, settings, lent) != ParallelStatus::OK) {
        FreeParallelPush(push);
        return TAVO_NO_MEMORY;
    }
    *made = push;
    return TAVO_OK;
}

void FreeParallelPush(ParallelPush *push) {
    if (!push) return;
    if (push->monitor) {
        PlatformMonitorEnter(push->monitor);
        push->stopping.store(true);
        PlatformMonitorLeave(push->monitor);
        PlatformMonitorWakeAll(push->monitor);
    }
    for (uint32_t t = 0; t < push->helperCount; t++) PlatformJoinThread(push->helpers[t]);
    if (push->job) FreeParallelJob(push->job);
    PlatformMonitorFree(push->monitor);
    push->~ParallelPush();
    PlatformFree(push);
}

int32_t PushParallel(ParallelPush *push, tavo_out_buffer *out, tavo_in_buffer *in, bool end) {
    ParallelJob *job = push->job;
    for (;;) {
        const uint64_t seen = push->news.load();
        const size_t room = out->size - out->pos;
        size_t taken = 0;
        bool waiting = false;
        bool moved = TakeParallelOutput(job, room ? static_cast<uint8_t *>(out->dst) + out->pos : nullptr, room,
                                        &taken, &waiting);
        out->pos += taken;
        if (ParallelJobStatus(job) != ParallelStatus::OK) return StreamResultOf(ParallelJobStatus(job));
        if (ParallelJobFinished(job)) return TAVO_STREAM_END;
        // Input is news for the steps only once it completes a chunk: the
        // part of a chunk gives them nothing to do.
        bool news = moved;
        if (!ParallelInputEnded(job)) {
            if (in->pos < in->size) {
                const uint64_t loaded = ParallelChunksLoaded(job);
                const size_t fed =
                    FeedParallelInput(job, static_cast<const uint8_t *>(in->src) + in->pos, in->size - in->pos);
                in->pos += fed;
                moved = moved || fed > 0;
                news = news || ParallelChunksLoaded(job) != loaded;
            }
            if (end && in->pos == in->size) {
                EndParallelInput(job);
                moved = news = true;
            }
        }
        if (news) Announce(push);
        // Feeding may have failed too (a ring chunk, a page of records).
        if (ParallelJobStatus(job) != ParallelStatus::OK) return StreamResultOf(ParallelJobStatus(job));
        if (!push->helpersStarted && push->threads > 1 && ParallelJobHasSegments(job)) StartHelpers(push);
        if (out->pos == out->size && waiting) return TAVO_NEEDS_ROOM;
        if (!end && in->pos == in->size) return TAVO_NEEDS_INPUT;
        if (out->pos == out->size) return TAVO_NEEDS_ROOM;
        if (moved) continue;
        // The ring is full or the input has ended: work beside the helpers
        // until the stream or the ring moves.
        if (RunParallelStep(job)) {
            Announce(push);
            continue;
        }
        WaitForNews(push, seen);
    }
}

size_t ParallelPushPeakBytes(const ParallelPush *push) { return push->peakBytes.load(); }

}  // namespace tavo
