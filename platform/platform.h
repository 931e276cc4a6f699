// The thin operating-system layer: one file per platform implements it.  It
// knows nothing of what the library keeps per thread; it offers memory, a
// per-thread slot and file reading and writing, and it turns the system's
// load and thread notifications into calls of the four lifetime functions
// below, which the library defines above this layer.
#ifndef TAVO_PLATFORM_H
#define TAVO_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include <tavo/compress_api.h>

namespace tavo {

// One slot per thread for one pointer, null until set.  release is called
// with a thread's slot value, when it is not null, as that thread ends.
// Create returns false when the system has no slot to give.
using SlotRelease = void (*)(void *value);
bool PlatformSlotCreate(SlotRelease release);
void PlatformSlotDelete();
void *PlatformSlotGet();
void PlatformSlotSet(void *value);

void *PlatformAllocateZeroed(size_t size);
void PlatformFree(void *block);

// Reads up to count bytes at the handle's position; *got is what arrived
// (0 at the end of the file).  False on failure.
bool PlatformReadFile(TavoHandle file, void *buffer, uint32_t count, uint32_t *got);

enum class WriteOutcome { WRITTEN, DISK_FULL, FAILED };

// Writes all count bytes at the handle's position, finishing partial writes.
WriteOutcome PlatformWriteFile(TavoHandle file, const void *buffer, uint32_t count);

// Around a file operation on the calling thread: between the two, a write
// into a pipe without a reader fails (FAILED) instead of raising a signal
// that ends the process.  PlatformEndWrites takes what PlatformBeginWrites
// returned.
bool PlatformBeginWrites();
void PlatformEndWrites(bool begun);

// A thread running body(argument).  Start returns false, and *thread is
// null, when the system cannot start one; Join waits for the thread to end
// and frees what Start took.
struct PlatformThread;
using ThreadBody = void (*)(void *argument);
bool PlatformStartThread(PlatformThread **thread, ThreadBody body, void *argument);
void PlatformJoinThread(PlatformThread *thread);
// Lets another thread run on this processor.
void PlatformYield();

// A lock with one condition to wait on, for threads that sleep until another
// one has news for them.  Create returns false (and *monitor is null) when
// the system has nothing to give; Wait releases the lock while it sleeps and
// holds it again when it returns, which it may do without a WakeAll.
struct PlatformMonitor;
bool PlatformMonitorCreate(PlatformMonitor **monitor);
void PlatformMonitorFree(PlatformMonitor *monitor);
void PlatformMonitorEnter(PlatformMonitor *monitor);
void PlatformMonitorLeave(PlatformMonitor *monitor);
void PlatformMonitorWait(PlatformMonitor *monitor);
void PlatformMonitorWakeAll(PlatformMonitor *monitor);

// The processors this process may run on (its affinity, not the machine's
// count), at least 1.
uint32_t PlatformProcessorCount();

// Defined by the library (api/library_lifetime.cpp) and called by this layer
// on the thread the notification concerns.  OnLibraryLoad comes first and
// false from it fails the load; OnLibraryUnload comes last, and only after
// an OnLibraryLoad that succeeded.  OnThreadStart comes only where the
// system announces new threads, and for the loading thread right after
// OnLibraryLoad there; false means no record could be made.
bool OnLibraryLoad();
bool OnThreadStart();
void OnLibraryUnload();

}  // namespace tavo

#endif
