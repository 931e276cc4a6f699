// Where the tool's bytes come from and go to: a file descriptor (a file,
// a pipe, a terminal, a device: file_streams.h), or nowhere for --test.
//
// A source fills every request completely unless the input has ended or a
// read failed, so a short read means the end: a pipe that delivers in
// dribbles is gathered up, not handed on dribble by dribble.  A failure is
// kept (with its errno) rather than thrown, and the work stops as at the
// end of the input; the caller looks at error() afterwards.
#ifndef TAVO_CLI_BYTE_STREAMS_H
#define TAVO_CLI_BYTE_STREAMS_H

#include <cstddef>
#include <cstdint>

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

// Counts and drops: what --test extracts into.
class NullSink : public ByteSink {
public:
    void Write(const uint8_t *, size_t count) override { written_ += count; }
};

}  // namespace tavo_cli

#endif
