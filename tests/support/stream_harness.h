// Callbacks for tests: a source that delivers a byte string in chosen piece
// sizes and records every request (and may claim more than it stored), and a
// sink that records every write.
#ifndef TAVO_TEST_STREAM_HARNESS_H
#define TAVO_TEST_STREAM_HARNESS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tavo/compress_api.h>

namespace tavo_test {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

struct Source {
    Bytes data;
    size_t pos = 0;
    // Delivery sizes in turn (the last one repeats); empty: all that fits.
    std::vector<uint32_t> pieces;
    std::vector<int32_t> requests;  // the count asked for by each call
    size_t calls = 0;
    // Calls (0-based) that store the whole request but report overclaim
    // bytes more than were asked for.  Only a full delivery lies, so that a
    // reader that counts no more than it asked for still sees exact input.
    std::vector<size_t> overclaimCalls;
    uint32_t overclaim = 0;

    explicit Source(Bytes bytes, std::vector<uint32_t> pieceSizes = {})
        : data(std::move(bytes)), pieces(std::move(pieceSizes)) {}

    static uint32_t TAVO_CALL Read(void *buffer, int32_t *count, void *param) {
        auto *self = static_cast<Source *>(param);
        self->requests.push_back(*count);
        uint32_t n = static_cast<uint32_t>(*count);
        if (!self->pieces.empty())
            n = std::min(n, self->pieces[std::min(self->calls, self->pieces.size() - 1)]);
        const size_t call = self->calls++;
        n = static_cast<uint32_t>(std::min<size_t>(n, self->data.size() - self->pos));
        if (n) std::memcpy(buffer, self->data.data() + self->pos, n);
        self->pos += n;
        const bool lies = std::find(self->overclaimCalls.begin(), self->overclaimCalls.end(), call) !=
                          self->overclaimCalls.end();
        if (lies && n > 0 && n == static_cast<uint32_t>(*count)) return n + self->overclaim;
        return n;
    }
};

struct Sink {
    Bytes data;
    std::vector<int32_t> writes;  // the size of each call

    static void TAVO_CALL Write(const void *buffer, int32_t *count, void *param) {
        auto *self = static_cast<Sink *>(param);
        self->writes.push_back(*count);
        auto *bytes = static_cast<const uint8_t *>(buffer);
        self->data.insert(self->data.end(), bytes, bytes + *count);
    }
};

// A source and a sink behind one opaque parameter.
struct Pipe {
    Source source;
    Sink sink;
    explicit Pipe(Bytes input, std::vector<uint32_t> pieces = {}) : source(std::move(input), std::move(pieces)) {}
    static uint32_t TAVO_CALL Read(void *b, int32_t *c, void *p) {
        return Source::Read(b, c, &static_cast<Pipe *>(p)->source);
    }
    static void TAVO_CALL Write(const void *b, int32_t *c, void *p) {
        Sink::Write(b, c, &static_cast<Pipe *>(p)->sink);
    }
};

}  // namespace tavo_test

#endif
