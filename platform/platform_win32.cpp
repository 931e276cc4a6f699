// Windows form of the platform layer.
//
// The loader tells the library about every thread: DllMain reserves the
// thread-local slot at load and gives the loading thread its record, each
// thread that starts later gets its own at its attach notification, and a
// thread's records (its own and any nested ones below it) go back to the
// process heap when it ends.  Threads that were running before the load get
// no attach notification; ThreadStateLease gives them a record on first use,
// and their detach notification frees it like any other.  At unload only the
// unloading thread's records are freed: records of threads still running
// then stay allocated, since no list of them is kept.
#include <windows.h>

#include "api/thread_state.h"
#include "platform/platform.h"

namespace tavo {

namespace {

// Set at process attach and put back to TLS_OUT_OF_INDEXES once released, so
// that a detach after a failed attach never frees an index that is not ours.
DWORD threadStateSlot = TLS_OUT_OF_INDEXES;

BOOL AttachThread() {
    ThreadRecord *record = CreateThreadRecord();
    if (!record) return FALSE;
    TlsSetValue(threadStateSlot, record);
    return TRUE;
}

void DetachThread() {
    // The slot value is left as it is: the thread is ending, or the slot is
    // about to be released.
    FreeThreadRecords(static_cast<ThreadRecord *>(TlsGetValue(threadStateSlot)));
}

void ReleaseSlot() {
    TlsFree(threadStateSlot);
    threadStateSlot = TLS_OUT_OF_INDEXES;
}

}  // namespace

void *PlatformSlotGet() { return TlsGetValue(threadStateSlot); }

void PlatformSlotSet(void *value) { TlsSetValue(threadStateSlot, value); }

void *PlatformAllocateZeroed(size_t size) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void PlatformFree(void *block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

bool PlatformReadFile(TavoHandle file, void *buffer, uint32_t count, uint32_t *got) {
    // Zero first: a failed read may leave the count untouched.
    DWORD n = 0;
    BOOL ok = ReadFile(file, buffer, count, &n, nullptr);
    *got = n;
    return ok != FALSE;
}

WriteOutcome PlatformWriteFile(TavoHandle file, const void *buffer, uint32_t count) {
    const char *bytes = static_cast<const char *>(buffer);
    // A synchronous write to a disk file takes the whole count or fails, but
    // pipes and consoles may take less: a chunk counts as written once all of
    // it is.  A chunk of 0 bytes is still one call, so that a handle the
    // system rejects shows as it would for any chunk.
    for (;;) {
        DWORD n = 0;
        if (!WriteFile(file, bytes, count, &n, nullptr))
            return GetLastError() == ERROR_DISK_FULL ? WriteOutcome::DISK_FULL : WriteOutcome::FAILED;
        if (n == 0 && count > 0) return WriteOutcome::FAILED;  // no progress possible
        bytes += n;
        count -= n;
        if (count == 0) return WriteOutcome::WRITTEN;
    }
}

}  // namespace tavo

using namespace tavo;

// Called by the runtime's own entry point, after its start-up for attach
// notifications and before its tear-down for detach notifications.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        threadStateSlot = TlsAlloc();
        if (threadStateSlot == TLS_OUT_OF_INDEXES) return FALSE;
        if (!AttachThread()) {
            ReleaseSlot();
            return FALSE;
        }
        return TRUE;
    case DLL_THREAD_ATTACH:
        // Without memory the thread runs on without a record; its first call
        // tries again.
        return AttachThread();
    case DLL_THREAD_DETACH:
        DetachThread();
        return TRUE;
    case DLL_PROCESS_DETACH:
        if (threadStateSlot == TLS_OUT_OF_INDEXES) return TRUE;
        DetachThread();
        ReleaseSlot();
        return TRUE;
    default:
        return TRUE;
    }
}
