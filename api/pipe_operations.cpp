// PipeCompress and PipeExtract: an engine between the caller's own callbacks.
#include <tavo/compress_api.h>
#include "api/result_codes.h"
#include "api/thread_state.h"
#include "compressor/callback_compress_driver.h"
#include "extractor/callback_extract_driver.h"

using namespace tavo;

extern "C" TAVO_API int32_t TAVO_CALL PipeCompress(ReadCallback read, WriteCallback write,
                                                   void *param) {
    if (!read || !write) return RESULT_NO_CALLBACK;
    // Held until the driver returns: a callback that calls the library again finds this record
    // busy and gets a nested one, so it cannot overwrite the engine area in use.
    ThreadStateLease lease;
    ThreadState *state = lease.state();
    if (!state) return RESULT_NO_MEMORY;
    // Taken before the driver starts, since the driver needs what earlier operations left in the
    // area.
    const WorkAreaPast past = TakeEngineAreaForCompressor(state);
    return ResultOf(CompressWithCallbacks(read, write, &state->engineArea.compressor, param, &LIBRARY_LITERAL_MODE,
                                          &LIBRARY_DICTIONARY_SIZE, past));
}

extern "C" TAVO_API int32_t TAVO_CALL PipeExtract(ReadCallback read, WriteCallback write,
                                                  void *param) {
    if (!read || !write) return RESULT_NO_CALLBACK;
    ThreadStateLease lease;
    ThreadState *state = lease.state();
    if (!state) return RESULT_NO_MEMORY;
    // Both engines share one union, so the next PipeCompress on this record must get UNKNOWN, not
    // COMPRESSOR.
    TakeEngineAreaForExtractor(state);
    return ResultOf(ExtractWithCallbacks(read, write, &state->engineArea.extractor, param));
}
