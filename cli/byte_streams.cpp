/*
 * Serves reads from a memory block by advancing a position, and appends written bytes to a
 * container while counting them.
 */
#include "cli/byte_streams.h"

#include <cstring>

namespace tavo_cli {

size_t MemorySource::Read(uint8_t *buffer, size_t count) {
    size_t n = size_ - pos_;
    if (n > count) n = count;
    if (n > 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

void MemorySink::Write(const uint8_t *buffer, size_t count) {
    out_->insert(out_->end(), buffer, buffer + count);
    written_ += count;
}

}  // namespace tavo_cli
