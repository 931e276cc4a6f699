// POSIX form of the platform layer.
//
// There are no thread notifications here: the slot is a pthread key, whose
// destructor is the slot's release as each thread ends.  Load and unload
// are the shared object's constructor and destructor; a constructor cannot
// refuse the load, so a load that fails stops the process.
#include <errno.h>
#include <pthread.h>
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

namespace {

// A write into a pipe whose reader is gone raises SIGPIPE, whose default
// action ends the process: a library must report that as a failed write and
// leave the caller's process alone.  The signal is blocked on the calling
// thread alone for the length of the write (the mask is per thread, so other
// threads and the caller's own handling are untouched), and the SIGPIPE that
// the failed write left pending on this thread is taken away before the mask
// is restored.  A caller that blocks SIGPIPE itself gets the write as it is:
// the library then neither blocks nor consumes anything.
class BrokenPipeGuard {
public:
    BrokenPipeGuard() {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        sigset_t before;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipeSignal_, &before) == 0 && !sigismember(&before, SIGPIPE);
    }
    BrokenPipeGuard(const BrokenPipeGuard &) = delete;
    BrokenPipeGuard &operator=(const BrokenPipeGuard &) = delete;
    // Call after a write failed with EPIPE.  The signal was unblocked on this
    // thread before the write, so any SIGPIPE pending on it now is the one
    // the write raised.
    void ConsumeRaisedSignal() {
        if (!blocked_) return;
        const struct timespec noWait = {0, 0};
        while (sigtimedwait(&pipeSignal_, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    ~BrokenPipeGuard() {
        if (blocked_) pthread_sigmask(SIG_UNBLOCK, &pipeSignal_, nullptr);
    }

private:
    sigset_t pipeSignal_;
    bool blocked_ = false;
};

}  // namespace

WriteOutcome PlatformWriteFile(TavoHandle file, const void *buffer, uint32_t count) {
    const char *bytes = static_cast<const char *>(buffer);
    BrokenPipeGuard guard;
    // write may take only part of the count (pipes, signals): a chunk counts
    // as written once all of it is.  A chunk of 0 bytes is still one call, so
    // that a handle the system rejects shows as it would for any chunk.
    for (;;) {
        ssize_t n = write(Descriptor(file), bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            if (error == EPIPE) guard.ConsumeRaisedSignal();
            return (error == ENOSPC || error == EDQUOT) ? WriteOutcome::DISK_FULL : WriteOutcome::FAILED;
        }
        if (n == 0 && count > 0) return WriteOutcome::FAILED;  // no progress possible
        bytes += n;
        count -= static_cast<uint32_t>(n);
        if (count == 0) return WriteOutcome::WRITTEN;
    }
}

}  // namespace tavo
