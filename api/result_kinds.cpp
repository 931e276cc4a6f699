// Which results report a failure.
#include <tavo/stream.h>

extern "C" TAVO_API int TAVO_CALL tavo_is_error(int32_t result) {
    switch (result) {
        case TAVO_OK:
        case TAVO_STREAM_END:
        case TAVO_NEEDS_INPUT:
        case TAVO_NEEDS_ROOM:
        case TAVO_MEMBER_END: return 0;
        // Unlisted numbers count as failures, so a new result that is no failure needs a case
        // above.
        default: return 1;
    }
}
