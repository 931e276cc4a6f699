// Sources and sinks on an open file descriptor: a file, a pipe, a terminal,
// a device.  Both buffer in fixed blocks of FD_BUFFER_SIZE, so any input
// streams through in constant memory; the reads and writes themselves are
// file_streams_system.h's.
#ifndef TAVO_CLI_FILE_STREAMS_H
#define TAVO_CLI_FILE_STREAMS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/byte_streams.h"

namespace tavo_cli {

constexpr size_t FD_BUFFER_SIZE = 128 * 1024;

class FdSource : public ByteSource {
public:
    // progress, if given, counts the bytes read so far for the progress bar.
    FdSource(int fd, std::atomic<uint64_t> *progress) : fd_(fd), progress_(progress), buffer_(FD_BUFFER_SIZE) {}
    size_t Read(uint8_t *buffer, size_t count) override;
    uint64_t consumed() const { return consumed_; }
    bool ended() const { return ended_; }             // the end of the input was met
    uint64_t readFromFile() const { return fromFile_; } // what was read, delivered or not

private:
    bool Refill();

    int fd_;
    std::atomic<uint64_t> *progress_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0, end_ = 0;
    bool ended_ = false;
    uint64_t consumed_ = 0;
    uint64_t fromFile_ = 0;
};

class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) { buffer_.reserve(FD_BUFFER_SIZE); }
    void Write(const uint8_t *buffer, size_t count) override;
    void Flush() override;

private:
    void WriteAll(const uint8_t *data, size_t count);

    int fd_;
    std::vector<uint8_t> buffer_;
};

}  // namespace tavo_cli

#endif
