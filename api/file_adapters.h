// The adapters that join an engine to two file handles.  Both keep their
// state in the calling thread's record, not in the opaque parameter (which
// they ignore), and both stop doing anything once a failure is recorded:
// reading then delivers nothing, so the engine meets the end of its input
// and finishes at once, and writing is skipped.
#ifndef TAVO_FILE_ADAPTERS_H
#define TAVO_FILE_ADAPTERS_H

#include <cstdint>

#include <tavo/compress_api.h>

namespace tavo {

// Reports progress, then reads at most *count bytes and never more than the
// operation's byte limit; a limit of all bits set means no limit at all.
uint32_t TAVO_CALL FileReadAdapter(void *buffer, int32_t *count, void *param);

// Writes the whole chunk; records RESULT_DISK_FULL or RESULT_WRITE_ERROR.
void TAVO_CALL FileWriteAdapter(const void *buffer, int32_t *count, void *param);

}  // namespace tavo

#endif
