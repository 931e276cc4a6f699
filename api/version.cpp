/*
 * Writes version 1.0 through both pointers, which must be valid.
 */
#include <tavo/compress_api.h>

extern "C" TAVO_API void TAVO_CALL GetCompressorVersion(int32_t *major, int32_t *minor) {
    *major = 1;
    *minor = 0;
}
