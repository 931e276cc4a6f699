// The per-thread record.  Each thread that calls the library has its own, so
// operations on different threads share nothing and need no lock, and no
// operation allocates: the engine memory is allocated once per thread and
// reused by every operation on it.
#ifndef TAVO_THREAD_STATE_H
#define TAVO_THREAD_STATE_H

#include <cstdint>

#include <tavo/compress_api.h>
#include "compressor/compressor_work_area.h"
#include "extractor/extractor_work_area.h"

namespace tavo {

union EngineArea {
    CompressorWorkArea compressor;
    ExtractorWorkArea extractor;
};

struct ThreadState {
    int32_t status;  // first failure of the running file operation, 4..7, or 0
    TavoHandle sourceFile;
    TavoHandle destinationFile;
    int32_t totalBytes;
    int32_t remainingBytes;  // may still be read from sourceFile; -1 cuts nothing
    ProgressCallback progress;
    // 1 while engineArea holds what compressor streams left in it (no
    // extraction ran in it since the last one), so that the next one may
    // renew the match index instead of clearing it.  Every operation that
    // runs an engine in engineArea keeps it true.
    uint32_t compressorKept;
    EngineArea engineArea;
};

// The past to hand the compressor that starts in the record's engine area,
// which from then on holds a compressor's work area.
WorkAreaPast TakeEngineAreaForCompressor(ThreadState *state);
// Before an extraction runs in the record's engine area.
void TakeEngineAreaForExtractor(ThreadState *state);

// A thread's records: the one its operations use, and for an operation called
// from inside a callback of a running one, a record of its own one level
// down, created on first nested use and kept until the thread ends.
struct ThreadRecord {
    ThreadState state;
    uint32_t busy;
    ThreadRecord *nested;
};

// Creates a zero-filled record with remainingBytes -1, or null without memory.
ThreadRecord *CreateThreadRecord();
// Frees a record and every record nested below it.
void FreeThreadRecords(ThreadRecord *record);

// The record of the operation running innermost on this thread, or the
// thread's record when none runs; null when the thread has none.
ThreadState *CurrentThreadState();

// Holds the calling thread's free record for one working operation, creating
// it (or a nested one) on first use; state() is null when no memory could be
// had.
class ThreadStateLease {
public:
    ThreadStateLease();
    ~ThreadStateLease();
    ThreadStateLease(const ThreadStateLease &) = delete;
    ThreadStateLease &operator=(const ThreadStateLease &) = delete;
    ThreadState *state() const { return record_ ? &record_->state : nullptr; }

private:
    ThreadRecord *record_;
};

}  // namespace tavo

#endif
