// For tests: the file reader's parallel batches made to cut small streams
// into small segments, and what they did.
#ifndef TAVO_FILE_READER_TUNING_H
#define TAVO_FILE_READER_TUNING_H

#include <cstddef>
#include <cstdint>

#include <tavo/file.h>
#include "api/parallel_stream_extract.h"

namespace tavo {

// segmentBits: a fixed S (0: chosen); firstBytes: a stream whose whole
// input is smaller goes to one thread (the default keeps thread start-up
// off small files).
void SetReaderBatchPlan(tavo_file_reader *reader, uint64_t segmentBits, size_t firstBytes);

// All zeros before the batches' memory is made.
ParallelStreamStats ReaderParallelStats(const tavo_file_reader *reader);

}  // namespace tavo

#endif
