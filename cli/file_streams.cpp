/*
 * Buffers byte streams over file descriptors. Reads copy from a buffer that Refill loads when it
 * runs dry, and writes gather in a buffer that Flush hands to WriteAll. A failed call leaves its
 * errno in error_, after which the source has ended and the sink drops further data.
 */
#include "cli/file_streams.h"

#include <cerrno>
#include <cstring>

#include "cli/file_streams_system.h"

namespace tavo_cli {

bool FdSource::Refill() {
    long got = ReadFromDescriptor(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
        start_ = 0;
        end_ = static_cast<size_t>(got);
        fromFile_ += static_cast<uint64_t>(got);
        if (progress_) progress_->fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
        return true;
    }
    if (got < 0) error_ = errno;
    ended_ = true;
    return false;
}

size_t FdSource::Read(uint8_t *buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        // Short reads from the descriptor are joined here, so Read returns less than count only at
        // the end of the input or after an error.
        if (start_ == end_ && (ended_ || !Refill())) break;
        size_t n = end_ - start_;
        if (n > count - done) n = count - done;
        std::memcpy(buffer + done, buffer_.data() + start_, n);
        start_ += n;
        done += n;
    }
    consumed_ += done;
    return done;
}

void FdSink::WriteAll(const uint8_t *data, size_t count) {
    while (count > 0 && error_ == 0) {
        long put = WriteToDescriptor(fd_, data, count);
        if (put < 0) {
            error_ = errno;
        } else {
            data += put;
            count -= static_cast<size_t>(put);
        }
    }
}

void FdSink::Write(const uint8_t *buffer, size_t count) {
    if (error_ != 0) return;
    written_ += count;
    // Flushing first keeps the bytes in order when a large block then bypasses the buffer.
    if (buffer_.size() + count > FD_BUFFER_SIZE) Flush();
    if (count >= FD_BUFFER_SIZE) {
        WriteAll(buffer, count);
        return;
    }
    buffer_.insert(buffer_.end(), buffer, buffer + count);
}

void FdSink::Flush() {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

}  // namespace tavo_cli
