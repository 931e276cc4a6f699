#include "api/extract_thread_pool.h"

#include <atomic>
#include <new>

#include <tavo/stream.h>
#include "platform/platform.h"

namespace tavo {

struct ExtractThreadPool {
    PlatformMonitor *monitor;
    PlatformThread *helpers[TAVO_MAX_THREADS];
    uint32_t helperCount;
    // Under the monitor: the step's number (a helper works once per new
    // number), the helpers still in the step, and the request to end.
    uint64_t generation;
    uint32_t working;
    // Copies of generation and working, written under the monitor and read
    // without it: a thread spins on them a while before it sleeps, since a
    // batch's steps come every millisecond or so and a wake-up from sleep
    // costs tens of microseconds on each of them.
    std::atomic<uint64_t> published;
    std::atomic<uint32_t> stillWorking;
    bool quit;
    // The step.  next is taken without the lock.
    PoolTask task;
    void *context;
    uint32_t count;
    std::atomic<uint32_t> next;
};

namespace {

void TakeTasks(ExtractThreadPool *pool) {
    for (;;) {
        const uint32_t i = pool->next.fetch_add(1);
        if (i >= pool->count) return;
        pool->task(pool->context, i);
    }
}

void RunHelper(void *argument) {
    auto *pool = static_cast<ExtractThreadPool *>(argument);
    uint64_t seen = 0;
    PlatformMonitorEnter(pool->monitor);
    for (;;) {
        if (pool->generation == seen && !pool->quit) {
            PlatformMonitorLeave(pool->monitor);
            for (uint32_t k = 0; k < SPINS_BEFORE_SLEEP && pool->published.load(std::memory_order_acquire) == seen;
                 k++)
                SpinPause();
            PlatformMonitorEnter(pool->monitor);
        }
        while (pool->generation == seen && !pool->quit) PlatformMonitorWait(pool->monitor);
        if (pool->quit) break;
        seen = pool->generation;
        PlatformMonitorLeave(pool->monitor);
        TakeTasks(pool);
        PlatformMonitorEnter(pool->monitor);
        pool->stillWorking.store(--pool->working, std::memory_order_release);
        if (pool->working == 0) PlatformMonitorWakeAll(pool->monitor);
    }
    PlatformMonitorLeave(pool->monitor);
}

}  // namespace

ExtractThreadPool *CreateExtractThreadPool(uint32_t helpers) {
    void *memory = PlatformAllocateZeroed(sizeof(ExtractThreadPool));
    if (!memory) return nullptr;
    auto *pool = new (memory) ExtractThreadPool;
    pool->helperCount = 0;
    pool->generation = 0;
    pool->working = 0;
    pool->quit = false;
    pool->count = 0;
    pool->next.store(0);
    pool->published.store(0);
    pool->stillWorking.store(0);
    if (!PlatformMonitorCreate(&pool->monitor)) {
        pool->~ExtractThreadPool();
        PlatformFree(memory);
        return nullptr;
    }
    if (helpers > TAVO_MAX_THREADS) helpers = TAVO_MAX_THREADS;
    for (uint32_t i = 0; i < helpers; i++) {
        if (!PlatformStartThread(&pool->helpers[pool->helperCount], RunHelper, pool)) break;
        pool->helperCount++;
    }
    return pool;
}

void FreeExtractThreadPool(ExtractThreadPool *pool) {
    if (!pool) return;
    PlatformMonitorEnter(pool->monitor);
    pool->quit = true;
    PlatformMonitorWakeAll(pool->monitor);
    PlatformMonitorLeave(pool->monitor);
    for (uint32_t i = 0; i < pool->helperCount; i++) PlatformJoinThread(pool->helpers[i]);
    PlatformMonitorFree(pool->monitor);
    pool->~ExtractThreadPool();
    PlatformFree(pool);
}

uint32_t ExtractPoolThreads(const ExtractThreadPool *pool) { return pool->helperCount + 1; }

void RunOnPool(ExtractThreadPool *pool, PoolTask task, void *context, uint32_t count) {
    if (pool->helperCount == 0 || count <= 1) {
        for (uint32_t i = 0; i < count; i++) task(context, i);
        return;
    }
    PlatformMonitorEnter(pool->monitor);
    pool->task = task;
    pool->context = context;
    pool->count = count;
    pool->next.store(0);
    pool->working = pool->helperCount;
    pool->stillWorking.store(pool->working, std::memory_order_relaxed);
    pool->generation++;
    pool->published.store(pool->generation, std::memory_order_release);
    PlatformMonitorWakeAll(pool->monitor);
    PlatformMonitorLeave(pool->monitor);
    TakeTasks(pool);
    // The step's fields stay until every helper has left it.
    for (uint32_t k = 0; k < SPINS_BEFORE_SLEEP && pool->stillWorking.load(std::memory_order_acquire) != 0; k++)
        SpinPause();
    PlatformMonitorEnter(pool->monitor);
    while (pool->working != 0) PlatformMonitorWait(pool->monitor);
    PlatformMonitorLeave(pool->monitor);
}

}  // namespace tavo
