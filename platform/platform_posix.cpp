// POSIX form of the platform layer.
//
// There are no thread notifications here: the slot is a pthread key, whose
// destructor is the slot's release as each thread ends.  Load and unload
// are the shared object's constructor and destructor; a constructor cannot
// refuse the load, so a load that fails stops the process.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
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

WriteOutcome PlatformWriteFile(TavoHandle file, const void *buffer, uint32_t count) {
    const char *bytes = static_cast<const char *>(buffer);
    // write may take only part of the count (pipes, signals): a chunk counts
    // as written once all of it is.  A chunk of 0 bytes is still one call, so
    // that a handle the system rejects shows as it would for any chunk.
    for (;;) {
        ssize_t n = write(Descriptor(file), bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return (errno == ENOSPC || errno == EDQUOT) ? WriteOutcome::DISK_FULL
                                                       : WriteOutcome::FAILED;
        }
        if (n == 0 && count > 0) return WriteOutcome::FAILED;  // no progress possible
        bytes += n;
        count -= static_cast<uint32_t>(n);
        if (count == 0) return WriteOutcome::WRITTEN;
    }
}

}  // namespace tavo
