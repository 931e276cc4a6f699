// Where the tool's bytes come from and go to: a file descriptor (a file,
// a pipe, a terminal, a device), or memory for the benchmark.
//
// A source fills every request completely unless the input has ended or a
// read failed; the extractor refuses a stream whose first request comes back
// with 4 bytes or fewer, so a pipe that delivers in dribbles must not be
// handed on dribble by dribble.  Both sides buffer in fixed blocks, so any
// input size streams through in constant memory.  A failure is kept (with
// its errno) rather than thrown: the engines know nothing of it and are
// stopped by the input ending early.
#ifndef TAVO_CLI_BYTE_STREAMS_H
#define TAVO_CLI_BYTE_STREAMS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo_cli {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Stores up to count bytes; fewer only at the end of the input or after
    // a read error.
    virtual size_t Read(uint8_t *buffer, size_t count) = 0;
    int error() const { return error_; }  // errno of the first failure, or 0

protected:
    int error_ = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // After a failure further bytes are dropped.
    virtual void Write(const uint8_t *buffer, size_t count) = 0;
    virtual void Flush() {}
    int error() const { return error_; }
    uint64_t written() const { return written_; }

protected:
    int error_ = 0;
    uint64_t written_ = 0;
};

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

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    size_t Read(uint8_t *buffer, size_t count) override;

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// Appends to a vector that the caller may have reserved, so that a timed
// run does not measure allocation.
class MemorySink : public ByteSink {
public:
    explicit MemorySink(std::vector<uint8_t> *out) : out_(out) {}
    void Write(const uint8_t *buffer, size_t count) override;

private:
    std::vector<uint8_t> *out_;
};

// Counts and drops: what --test extracts into.
class NullSink : public ByteSink {
public:
    void Write(const uint8_t *, size_t count) override { written_ += count; }
};

}  // namespace tavo_cli

#endif
