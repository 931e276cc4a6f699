// The thin operating-system layer: one file per platform implements it.
//
// The per-thread slot holds the address of the thread's first ThreadRecord.
// Each platform decides when records come and go: Windows at its load and
// thread notifications, POSIX on a thread's first call, with a thread-exit
// destructor.  Both call CreateThreadRecord and FreeThreadRecords.
#ifndef TAVO_PLATFORM_H
#define TAVO_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include <tavo/compress_api.h>

namespace tavo {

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

}  // namespace tavo

#endif
