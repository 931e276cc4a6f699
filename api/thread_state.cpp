/*
 * Keeps a chain of records for each thread, its head in the platform's thread slot. A lease walks
 * down to the first record that is not busy, creating one where the chain ends, and marks it busy
 * until the lease is destroyed. Operations thus nest by depth, and the records are reused. The
 * compressorKept flag tells a compressor whether the shared engine area still holds compressor
 * data.
 */
#include "api/thread_state.h"

#include "platform/platform.h"

namespace tavo {

ThreadRecord *CreateThreadRecord() {
    auto *record = static_cast<ThreadRecord *>(PlatformAllocateZeroed(sizeof(ThreadRecord)));
    // Zero would mean that nothing more may be read; -1 sets no limit.
    if (record) record->state.remainingBytes = -1;
    return record;
}

void FreeThreadRecords(ThreadRecord *record) {
    while (record) {
        ThreadRecord *next = record->nested;
        PlatformFree(record);
        record = next;
    }
}

WorkAreaPast TakeEngineAreaForCompressor(ThreadState *state) {
    // Read before it is set: two compressions on a new record get UNKNOWN, then COMPRESSOR, and
    // one after an extraction gets UNKNOWN again.
    const WorkAreaPast past = state->compressorKept ? WorkAreaPast::COMPRESSOR : WorkAreaPast::UNKNOWN;
    state->compressorKept = 1;
    return past;
}

void TakeEngineAreaForExtractor(ThreadState *state) { state->compressorKept = 0; }

ThreadState *CurrentThreadState() {
    auto *record = static_cast<ThreadRecord *>(PlatformSlotGet());
    if (!record) return nullptr;
    while (record->nested && record->nested->busy) record = record->nested;
    return &record->state;
}

ThreadStateLease::ThreadStateLease() : record_(nullptr) {
    auto *record = static_cast<ThreadRecord *>(PlatformSlotGet());
    if (!record) {
        // A thread that was running before the library was loaded, or whose
        // record could not be made when it started.
        record = CreateThreadRecord();
        if (!record) return;
        PlatformSlotSet(record);
    }
    while (record->busy) {
        if (!record->nested) {
            record->nested = CreateThreadRecord();
            // record_ is still null here, so state() gives null and the destructor leaves the
            // outer operation's busy mark alone.
            if (!record->nested) return;
        }
        record = record->nested;
    }
    record->busy = 1;
    record_ = record;
}

ThreadStateLease::~ThreadStateLease() {
    if (record_) record_->busy = 0;
}

}  // namespace tavo
