// POSIX form of the platform layer.
//
// There are no thread notifications here: the slot is a pthread key, whose
// destructor is the slot's release as each thread ends.  Load and unload
// are the shared object's constructor and destructor; a constructor cannot
// refuse the load, so a load that fails stops the process.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/platform.h"

namespace tavo {

namespace {

pthread_key_t threadSlot;

__attribute__((constructor)) void NoticeLoad() {
    if (!OnLibraryLoad()) abort();
}

__attribute__((destructor)) void NoticeUnload() { OnLibraryUnload(); }

int Descriptor(TavoHandle file) { return TAVO_HANDLE_FD(file); }

}  // namespace

bool PlatformSlotCreate(SlotRelease release) { return pthread_key_create(&threadSlot, release) == 0; }

void PlatformSlotDelete() { pthread_key_delete(threadSlot); }

void *PlatformSlotGet() { return pthread_getspecific(threadSlot); }

void PlatformSlotSet(void *value) { pthread_setspecific(threadSlot, value); }

void *PlatformAllocateZeroed(size_t size) { return calloc(1, size); }

void PlatformFree(void *block) { free(block); }

struct PlatformThread {
    pthread_t id;
    ThreadBody body;
    void *argument;
};

namespace {

void *RunThreadBody(void *thread) {
    auto *self = static_cast<PlatformThread *>(thread);
    self->body(self->argument);
    return nullptr;
}

}  // namespace

bool PlatformStartThread(PlatformThread **thread, ThreadBody body, void *argument) {
    *thread = nullptr;
    auto *self = static_cast<PlatformThread *>(calloc(1, sizeof(PlatformThread)));
    if (!self) return false;
    self->body = body;
    self->argument = argument;
    if (pthread_create(&self->id, nullptr, RunThreadBody, self) != 0) {
        free(self);
        return false;
    }
    *thread = self;
    return true;
}

void PlatformJoinThread(PlatformThread *thread) {
    pthread_join(thread->id, nullptr);
    free(thread);
}

void PlatformYield() { sched_yield(); }

struct PlatformMonitor {
    pthread_mutex_t lock;
    pthread_cond_t condition;
};

bool PlatformMonitorCreate(PlatformMonitor **monitor) {
    *monitor = nullptr;
    auto *made = static_cast<PlatformMonitor *>(calloc(1, sizeof(PlatformMonitor)));
    if (!made) return false;
    if (pthread_mutex_init(&made->lock, nullptr) != 0) {
        free(made);
        return false;
    }
    if (pthread_cond_init(&made->condition, nullptr) != 0) {
        pthread_mutex_destroy(&made->lock);
        free(made);
        return false;
    }
    *monitor = made;
    return true;
}

void PlatformMonitorFree(PlatformMonitor *monitor) {
    if (!monitor) return;
    pthread_cond_destroy(&monitor->condition);
    pthread_mutex_destroy(&monitor->lock);
    free(monitor);
}

void PlatformMonitorEnter(PlatformMonitor *monitor) { pthread_mutex_lock(&monitor->lock); }

void PlatformMonitorLeave(PlatformMonitor *monitor) { pthread_mutex_unlock(&monitor->lock); }

void PlatformMonitorWait(PlatformMonitor *monitor) { pthread_cond_wait(&monitor->condition, &monitor->lock); }

void PlatformMonitorWakeAll(PlatformMonitor *monitor) { pthread_cond_broadcast(&monitor->condition); }

uint32_t PlatformProcessorCount() {
    // WebAssembly's libc declares the affinity calls but implements none.
#if defined(CPU_COUNT_S) && !defined(__EMSCRIPTEN__)
    // The affinity mask, not the machine: a process pinned by taskset or a
    // container's cpuset gains nothing from threads beyond it.  A kernel
    // set larger than cpu_set_t (EINVAL) is asked for with a larger set.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t *set = CPU_ALLOC(static_cast<size_t>(size));
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(size));
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0 && count > 0) return static_cast<uint32_t>(count);
        if (got == 0 || errno != EINVAL) break;
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1;
}

bool PlatformReadFile(TavoHandle file, void *buffer, uint32_t count, uint32_t *got) {
    *got = 0;
    ssize_t n;
    do {
        n = read(Descriptor(file), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    *got = static_cast<uint32_t>(n);
    return true;
}

// A write into a pipe whose reader is gone raises SIGPIPE, whose default
// action ends the process: a library must report that as a failed write and
// leave the caller's process alone.  So for the length of a file operation
// the signal is blocked on the calling thread alone (the mask is per thread:
// other threads and the caller's own handling are untouched), a write into
// a broken pipe fails with EPIPE, and the SIGPIPE that it left pending on
// this thread is taken away before the mask is restored.  Once per operation
// rather than around each write: the two mask changes would cost more than
// a 4 KiB write itself.  A caller that blocks SIGPIPE itself keeps all of it
// as it is: the library then neither blocks nor consumes anything.  (The
// operation's progress callback runs inside, so a write of its own into a
// broken pipe also fails with EPIPE instead of ending the process.)
bool PlatformBeginWrites() {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &pipeSignal, &before) == 0 && !sigismember(&before, SIGPIPE);
}

void PlatformEndWrites(bool blocked) {
    if (!blocked) return;
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The signal was unblocked on this thread before, so a SIGPIPE pending
    // now was raised while it was blocked, by a write into a broken pipe.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const struct timespec noWait = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
}

WriteOutcome PlatformWriteFile(TavoHandle file, const void *buffer, uint32_t count) {
    const char *bytes = static_cast<const char *>(buffer);
    // write may take only part of the count (pipes, signals): a chunk counts
    // as written once all of it is.  A chunk of 0 bytes is still one call, so
    // that a handle the system rejects shows as it would for any chunk.
    for (;;) {
        ssize_t n = write(Descriptor(file), bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return (errno == ENOSPC || errno == EDQUOT) ? WriteOutcome::DISK_FULL : WriteOutcome::FAILED;
        }
        if (n == 0 && count > 0) return WriteOutcome::FAILED;  // no progress possible
        bytes += n;
        count -= static_cast<uint32_t>(n);
        if (count == 0) return WriteOutcome::WRITTEN;
    }
}

}  // namespace tavo
