// Callbacks for the fuzzers: a source that hands out a byte string in piece
// sizes chosen by the fuzzer's input, and a sink that records every write.
//
// Both check the engine's side of the callback contract as they go: a source
// is never asked again after it returned 0, and never for more than the
// engine's block; the block it filled last must still hold what it delivered
// when the engine calls back next, which is how a write that runs off the end
// of the engine's window into its input block would show (the two sit side by
// side in one work area, where the address sanitizer cannot see between them).
#ifndef TAVO_FUZZ_DELIVERY_H
#define TAVO_FUZZ_DELIVERY_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tavo/compress_api.h>

namespace tavo_fuzz {

using Bytes = std::vector<uint8_t>;

[[noreturn]] inline void Fail(const char *what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char *what) {
    if (!holds) Fail(what);
}

// One plan byte becomes one delivery size.  0 gives everything asked for;
// 1 to 127 give that many bytes, so that reads end inside codes and one-byte
// reads occur; 128 to 255 give steps of 16 up to a whole 2048-byte block.
inline uint32_t DeliverySize(uint8_t planByte) {
    if (planByte == 0) return UINT32_MAX;
    if (planByte < 128) return planByte;
    return (planByte - 127u) * 16u;
}

// Takes `count` plan bytes off the front of the input and returns their
// delivery sizes, used in turn with the last repeating.  An empty plan
// delivers everything asked for.
inline std::vector<uint32_t> TakePlan(const uint8_t *&data, size_t &size, uint32_t count) {
    std::vector<uint32_t> plan;
    for (uint32_t i = 0; i < count && size > 0; i++, data++, size--) plan.push_back(DeliverySize(*data));
    return plan;
}

struct Source {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    std::vector<uint32_t> plan;
    uint32_t largestRequest = 0;  // the engine's block size: no request may exceed it
    // The first delivery is at least this many bytes (0: as the plan says).
    uint32_t firstAtLeast = 0;
    // When a delivery fills the whole request, claim this many bytes more
    // than were stored: both engines count such a read as the number they
    // asked for.
    uint32_t overclaim = 0;
    // The extractor keeps its input block untouched between reads; the
    // compressor reads straight into its window and slides it, so its
    // deliveries do not stay put.
    bool deliveriesStay = true;

    size_t calls = 0;
    uint32_t firstDelivered = 0;
    bool ended = false;
    const uint8_t *lastBuffer = nullptr;
    uint32_t lastCount = 0;

    Source(const uint8_t *bytes, size_t count, std::vector<uint32_t> sizes, uint32_t blockSize)
        : data(bytes), size(count), plan(std::move(sizes)), largestRequest(blockSize) {}

    // The engine's copy of the last delivery is intact.
    void CheckLastDelivery() const {
        if (deliveriesStay && lastBuffer && lastCount)
            Check(std::memcmp(lastBuffer, data + pos - lastCount, lastCount) == 0,
                  "the engine's input block changed behind its back");
    }

    static uint32_t TAVO_CALL Read(void *buffer, int32_t *count, void *param) {
        auto *self = static_cast<Source *>(param);
        self->CheckLastDelivery();
        Check(!self->ended, "read called again after it returned 0");
        Check(*count > 0 && static_cast<uint32_t>(*count) <= self->largestRequest,
              "read asked for a count outside 1..block size");
        uint32_t n = static_cast<uint32_t>(*count);
        if (!self->plan.empty()) {
            uint32_t planned = self->plan[self->calls < self->plan.size() ? self->calls : self->plan.size() - 1];
            if (planned < n) n = planned;
        }
        if (self->calls == 0 && n < self->firstAtLeast) n = self->firstAtLeast;
        if (n > static_cast<uint32_t>(*count)) n = static_cast<uint32_t>(*count);
        if (n > self->size - self->pos) n = static_cast<uint32_t>(self->size - self->pos);
        if (self->calls == 0) self->firstDelivered = n;
        self->calls++;
        if (n == 0) {
            self->ended = true;
            self->lastBuffer = nullptr;
            return 0;
        }
        std::memcpy(buffer, self->data + self->pos, n);
        self->pos += n;
        self->lastBuffer = static_cast<const uint8_t *>(buffer);
        self->lastCount = n;
        return n == static_cast<uint32_t>(*count) ? n + self->overclaim : n;
    }
};

struct Sink {
    Bytes data;
    std::vector<int32_t> writes;
    const Source *source = nullptr;  // checked on every write, when set

    static void TAVO_CALL Write(const void *buffer, int32_t *count, void *param) {
        auto *self = static_cast<Sink *>(param);
        if (self->source) self->source->CheckLastDelivery();
        Check(*count >= 0, "negative write count");
        self->writes.push_back(*count);
        auto *bytes = static_cast<const uint8_t *>(buffer);
        self->data.insert(self->data.end(), bytes, bytes + *count);
    }

    // Every write but the last has exactly `piece` bytes, the last fewer than
    // `lastBelow`, and there is a last one (also when it is empty).
    void CheckPieces(int32_t piece, int32_t lastBelow) const {
        Check(!writes.empty(), "the final write was not made");
        for (size_t i = 0; i + 1 < writes.size(); i++) Check(writes[i] == piece, "a piece of the wrong size");
        Check(writes.back() < lastBelow, "the last piece is too long");
    }
};

// A source and a sink behind one opaque parameter, as the pipe operations
// take them.
struct Pipe {
    Source source;
    Sink sink;
    Pipe(const uint8_t *bytes, size_t count, std::vector<uint32_t> sizes, uint32_t blockSize)
        : source(bytes, count, std::move(sizes), blockSize) {
        sink.source = &source;
    }
    static uint32_t TAVO_CALL Read(void *b, int32_t *c, void *p) {
        return Source::Read(b, c, &static_cast<Pipe *>(p)->source);
    }
    static void TAVO_CALL Write(const void *b, int32_t *c, void *p) {
        Sink::Write(b, c, &static_cast<Pipe *>(p)->sink);
    }
};

}  // namespace tavo_fuzz

#endif
