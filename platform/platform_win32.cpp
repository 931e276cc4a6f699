// Windows form of the platform layer.
//
// The loader tells the library about every thread: DllMain reports the load
// and, since the loading thread gets no attach notification of its own, that
// thread's start too; each thread that starts later is reported at its
// attach notification, and the slot's release runs at its detach
// notification.  Threads that were running before the load get no attach
// notification; their detach notification releases their slot like any
// other.
#include <windows.h>

#include "platform/platform.h"

namespace tavo {

namespace {

// Set by PlatformSlotCreate and put back to TLS_OUT_OF_INDEXES once
// released, so that a detach after a failed attach never frees an index
// that is not ours.
DWORD threadSlot = TLS_OUT_OF_INDEXES;
SlotRelease releaseSlotValue = nullptr;

void ReleaseThreadSlot() {
    // The slot value is left as it is: the thread is ending.
    void *value = TlsGetValue(threadSlot);
    if (value && releaseSlotValue) releaseSlotValue(value);
}

}  // namespace

bool PlatformSlotCreate(SlotRelease release) {
    threadSlot = TlsAlloc();
    if (threadSlot == TLS_OUT_OF_INDEXES) return false;
    releaseSlotValue = release;
    return true;
}

void PlatformSlotDelete() {
    TlsFree(threadSlot);
    threadSlot = TLS_OUT_OF_INDEXES;
    releaseSlotValue = nullptr;
}

void *PlatformSlotGet() { return TlsGetValue(threadSlot); }

void PlatformSlotSet(void *value) { TlsSetValue(threadSlot, value); }

void *PlatformAllocateZeroed(size_t size) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void PlatformFree(void *block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

struct PlatformThread {
    HANDLE handle;
    ThreadBody body;
    void *argument;
};

namespace {

DWORD WINAPI RunThreadBody(LPVOID thread) {
    auto *self = static_cast<PlatformThread *>(thread);
    self->body(self->argument);
    return 0;
}

}  // namespace

bool PlatformStartThread(PlatformThread **thread, ThreadBody body, void *argument) {
    *thread = nullptr;
    auto *self = static_cast<PlatformThread *>(PlatformAllocateZeroed(sizeof(PlatformThread)));
    if (!self) return false;
    self->body = body;
    self->argument = argument;
    self->handle = CreateThread(nullptr, 0, RunThreadBody, self, 0, nullptr);
    if (!self->handle) {
        PlatformFree(self);
        return false;
    }
    *thread = self;
    return true;
}

void PlatformJoinThread(PlatformThread *thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    PlatformFree(thread);
}

void PlatformYield() { SwitchToThread(); }

// A slim lock and a condition variable need no clean-up of their own.
struct PlatformMonitor {
    SRWLOCK lock;
    CONDITION_VARIABLE condition;
};

bool PlatformMonitorCreate(PlatformMonitor **monitor) {
    *monitor = static_cast<PlatformMonitor *>(PlatformAllocateZeroed(sizeof(PlatformMonitor)));
    if (!*monitor) return false;
    InitializeSRWLock(&(*monitor)->lock);
    InitializeConditionVariable(&(*monitor)->condition);
    return true;
}

void PlatformMonitorFree(PlatformMonitor *monitor) { PlatformFree(monitor); }

void PlatformMonitorEnter(PlatformMonitor *monitor) { AcquireSRWLockExclusive(&monitor->lock); }

void PlatformMonitorLeave(PlatformMonitor *monitor) { ReleaseSRWLockExclusive(&monitor->lock); }

void PlatformMonitorWait(PlatformMonitor *monitor) {
    SleepConditionVariableSRW(&monitor->condition, &monitor->lock, INFINITE, 0);
}

void PlatformMonitorWakeAll(PlatformMonitor *monitor) { WakeAllConditionVariable(&monitor->condition); }

uint32_t PlatformProcessorCount() {
    // The process's affinity mask, not the machine: a process limited to
    // some processors gains nothing from threads beyond them.  (A mask
    // covers one processor group, at most 64 processors.)
    DWORD_PTR process = 0, system = 0;
    uint32_t count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        for (; process != 0; process &= process - 1) count++;
    }
    if (count > 0) return count;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

bool PlatformReadFile(TavoHandle file, void *buffer, uint32_t count, uint32_t *got) {
    // Zero first: a failed read may leave the count untouched.
    DWORD n = 0;
    BOOL ok = ReadFile(file, buffer, count, &n, nullptr);
    *got = n;
    return ok != FALSE;
}

// A write into a pipe without a reader fails here without any signal.
bool PlatformBeginWrites() { return false; }
void PlatformEndWrites(bool) {}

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
        if (!OnLibraryLoad()) return FALSE;
        if (!OnThreadStart()) {
            OnLibraryUnload();
            return FALSE;
        }
        return TRUE;
    case DLL_THREAD_ATTACH:
        // Without memory the thread runs on without a record; its first call
        // tries again.
        return OnThreadStart();
    case DLL_THREAD_DETACH:
        ReleaseThreadSlot();
        return TRUE;
    case DLL_PROCESS_DETACH:
        if (threadSlot == TLS_OUT_OF_INDEXES) return TRUE;
        OnLibraryUnload();
        return TRUE;
    default:
        return TRUE;
    }
}
