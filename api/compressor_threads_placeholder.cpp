// A stand-in for the compressor's thread count until the threaded push
// compressor lands: every count the interface allows is accepted and the
// work runs on one thread, which writes the same stream.
#include <tavo/stream.h>

extern "C" TAVO_API int32_t TAVO_CALL tavo_compressor_set_threads(tavo_compressor *compressor, int32_t threads) {
    if (!compressor) return TAVO_NULL_BUFFER;
    if (threads < 0 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    return TAVO_OK;
}
