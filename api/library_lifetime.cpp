// What the library does when it is loaded and unloaded and when threads
// start and end; the platform layer calls these at the system's notices.
//
// A thread's records hang from its slot.  They are made when the system
// announces the thread (where it does) or on the thread's first working call
// (ThreadStateLease), and the slot's release frees them, with every record
// nested below, when the thread ends.  At unload only the unloading thread's
// records are freed: records of threads still running then stay allocated,
// since no list of them is kept.
#include "api/thread_state.h"
#include "platform/platform.h"

namespace tavo {

namespace {

void ReleaseThreadRecords(void *value) { FreeThreadRecords(static_cast<ThreadRecord *>(value)); }

}  // namespace

bool OnLibraryLoad() { return PlatformSlotCreate(ReleaseThreadRecords); }

bool OnThreadStart() {
    ThreadRecord *record = CreateThreadRecord();
    if (!record) return false;
    PlatformSlotSet(record);
    return true;
}

void OnLibraryUnload() {
    FreeThreadRecords(static_cast<ThreadRecord *>(PlatformSlotGet()));
    PlatformSlotSet(nullptr);
    PlatformSlotDelete();
}

}  // namespace tavo
