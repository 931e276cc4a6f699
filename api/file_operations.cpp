// Compress and Extract: an engine between two file handles, with a byte
// limit, progress reports and cancelling.
#include <tavo/compress_api.h>
#include "api/file_adapters.h"
#include "api/result_codes.h"
#include "api/thread_state.h"
#include "compressor/callback_compress_driver.h"
#include "extractor/callback_extract_driver.h"
#include "platform/platform.h"

namespace tavo {

namespace {

// A size of all bits set takes everything.  Taken as a count, it would stop
// a source of 4 GiB or more after 4 GiB - 1 bytes and report success.
constexpr int32_t NO_LIMIT = -1;

void BeginFileOperation(ThreadState *state, TavoHandle source, TavoHandle destination,
                        uint32_t size, ProgressCallback progress) {
    state->status = RESULT_OK;
    state->sourceFile = source;
    state->destinationFile = destination;
    state->totalBytes = static_cast<int32_t>(size);
    state->remainingBytes = static_cast<int32_t>(size);
    state->progress = progress;
}

// The span of one operation in which a broken pipe is a failed write, not a
// signal (platform.h).
class WriteSpan {
public:
    WriteSpan() : begun_(PlatformBeginWrites()) {}
    WriteSpan(const WriteSpan &) = delete;
    WriteSpan &operator=(const WriteSpan &) = delete;
    ~WriteSpan() { PlatformEndWrites(begun_); }

private:
    bool begun_;
};

int32_t FinishFileOperation(const ThreadState *state, Status engineStatus) {
    return state->status != RESULT_OK ? state->status : ResultOf(engineStatus);
}

uint32_t Wrapped(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

uint32_t TAVO_CALL FileReadAdapter(void *buffer, int32_t *count, void *) {
    ThreadState *state = CurrentThreadState();
    if (state->status != RESULT_OK) return 0;
    if (state->progress) {
        int32_t done = static_cast<int32_t>(Wrapped(state->totalBytes) - Wrapped(state->remainingBytes));
        if (state->progress(done, 0, state->totalBytes) == 0) {
            state->status = RESULT_CANCELLED;
            return 0;
        }
    }
    uint32_t wanted = static_cast<uint32_t>(*count);
    if (state->totalBytes != NO_LIMIT) {
        if (state->remainingBytes == 0) return 0;
        // A negative count still to go is a limit of 2 GiB or more: it cuts
        // nothing until it has come down below 2 GiB.
        if (state->remainingBytes > 0 && wanted > Wrapped(state->remainingBytes))
            wanted = Wrapped(state->remainingBytes);
    }
    uint32_t got = 0;
    if (!PlatformReadFile(state->sourceFile, buffer, wanted, &got)) state->status = RESULT_READ_ERROR;
    state->remainingBytes = static_cast<int32_t>(Wrapped(state->remainingBytes) - got);
    return got;
}

void TAVO_CALL FileWriteAdapter(const void *buffer, int32_t *count, void *) {
    ThreadState *state = CurrentThreadState();
    if (state->status != RESULT_OK) return;
    switch (PlatformWriteFile(state->destinationFile, buffer, static_cast<uint32_t>(*count))) {
    case WriteOutcome::WRITTEN: break;
    case WriteOutcome::DISK_FULL: state->status = RESULT_DISK_FULL; break;
    case WriteOutcome::FAILED: state->status = RESULT_WRITE_ERROR; break;
    }
}

}  // namespace tavo

using namespace tavo;

extern "C" TAVO_API int32_t TAVO_CALL Compress(TavoHandle source, TavoHandle destination,
                                               uint32_t size, ProgressCallback progress) {
    if (!source) return RESULT_NO_UNCOMPRESSED_FILE;
    if (!destination) return RESULT_NO_COMPRESSED_FILE;
    if (size == 0) return RESULT_OK;
    ThreadStateLease lease;
    ThreadState *state = lease.state();
    if (!state) return RESULT_NO_MEMORY;
    BeginFileOperation(state, source, destination, size, progress);
    WriteSpan span;
    const WorkAreaPast past = TakeEngineAreaForCompressor(state);
    const Status e = CompressWithCallbacks(FileReadAdapter, FileWriteAdapter, &state->engineArea.compressor,
                                           nullptr, &LIBRARY_LITERAL_MODE, &LIBRARY_DICTIONARY_SIZE, past);
    return FinishFileOperation(state, e);
}

extern "C" TAVO_API int32_t TAVO_CALL Extract(TavoHandle source, TavoHandle destination,
                                              uint32_t size, ProgressCallback progress) {
    if (!destination) return RESULT_NO_UNCOMPRESSED_FILE;
    if (!source) return RESULT_NO_COMPRESSED_FILE;
    if (size == 0) return RESULT_OK;
    ThreadStateLease lease;
    ThreadState *state = lease.state();
    if (!state) return RESULT_NO_MEMORY;
    BeginFileOperation(state, source, destination, size, progress);
    WriteSpan span;
    TakeEngineAreaForExtractor(state);
    const Status e = ExtractWithCallbacks(FileReadAdapter, FileWriteAdapter, &state->engineArea.extractor,
                                          nullptr);
    return FinishFileOperation(state, e);
}
