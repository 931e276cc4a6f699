// The extractor's fast loop against its exact reader.
//
// The fast loop runs only while at least 8 delivered bytes are unloaded, so
// a stream handed out five bytes first (the shortest first read that
// counts) and then one byte at a time is decoded by the exact reader alone:
// that is the reference.  The same stream handed out in whole blocks goes
// through the fast loop almost everywhere, and in the deliveries that the
// fuzzer's input plans it switches between the two at every block end.
// All three must give the same result and the same write calls.  The fast
// loop also promises the exact reader's read requests: the reference shows
// how many stream bytes the exact reader loads, and from that follows how
// many whole-block reads it makes.  The one-shot push extraction runs the
// fast loop over the whole input at once, with no block ends at all, and
// into an output buffer of exactly the reference's size: it must give the
// same bytes and the result that answers the reference's.
//
// Input: one control byte (low 3 bits: the number of plan bytes that follow),
// the plan, then the stream.
#include <cstdint>
#include <vector>

#include <tavo/compress_api.h>
#include <tavo/stream.h>
#include "fuzz/fuzz_delivery.h"

using namespace tavo_fuzz;

namespace {

constexpr uint32_t FIRST_READ_THAT_COUNTS = 5;

struct Run {
    int32_t result;
    Bytes output;
    std::vector<int32_t> writes;
    size_t calls;
    size_t delivered;
    uint32_t lastDelivery;  // the last delivery that was not empty
    bool ended;
};

Run Extract(const uint8_t *stream, size_t size, std::vector<uint32_t> plan) {
    Pipe pipe(stream, size, std::move(plan), 2048);
    pipe.source.firstAtLeast = FIRST_READ_THAT_COUNTS;
    int32_t result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    pipe.source.CheckLastDelivery();
    return {result,          std::move(pipe.sink.data), std::move(pipe.sink.writes), pipe.source.calls,
            pipe.source.pos, pipe.source.lastCount, pipe.source.ended};
}

// The exact reader asks for more only when it needs a bit and has loaded
// every byte delivered, so a run that loaded `loaded` bytes made the fewest
// reads whose deliveries add up to that many (and one more, answered with
// 0, when it met the end of the input).
void CheckReads(const Run &run, size_t loaded, const char *what) {
    size_t filled = run.calls - (run.ended ? 1 : 0);
    Check(run.delivered >= loaded, what);
    Check(filled == 1 || run.delivered - run.lastDelivery < loaded, what);
}

void CheckSame(const Run &reference, const Run &other, const char *what) {
    Check(reference.result == other.result, what);
    Check(reference.output == other.output, what);
    Check(reference.writes == other.writes, what);
    Check(reference.ended == other.ended, what);
}

void CheckOneShot(const Run &reference, const uint8_t *stream, size_t size) {
    int32_t expected;
    switch (reference.result) {
    case RESULT_OK: expected = TAVO_OK; break;
    case RESULT_CORRUPT: expected = TAVO_TRUNCATED; break;
    default: return;  // the header cases belong to the push extractor's own fuzzer
    }
    Bytes output(reference.output.size() + 1);
    size_t produced = 0, used = 0;
    const int32_t result = tavo_extract(output.data(), reference.output.size(), &produced, stream, size, &used);
    Check(result == expected, "the one-shot extraction's result does not answer the exact reader's");
    output.resize(produced);
    Check(output == reference.output, "the one-shot extraction decodes otherwise than the exact reader");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    uint8_t control = data[0];
    data++, size--;
    std::vector<uint32_t> plan = TakePlan(data, size, control & 7u);
    if (size < FIRST_READ_THAT_COUNTS) return 0;

    Run reference = Extract(data, size, {FIRST_READ_THAT_COUNTS, 1});
    Run whole = Extract(data, size, {});
    CheckSame(reference, whole, "whole-block deliveries decode otherwise than the exact reader");

    // With one-byte deliveries after the first, the reference has loaded
    // all it was given (when it read more than once; else at most 5 bytes,
    // which every first read that counts covers).
    size_t loaded = reference.calls - (reference.ended ? 1 : 0) > 1 ? reference.delivered : 1;
    CheckReads(whole, loaded, "the fast loop changed the read requests");

    CheckOneShot(reference, data, size);

    if (!plan.empty()) {
        Run planned = Extract(data, size, plan);
        CheckSame(reference, planned, "planned deliveries decode otherwise than the exact reader");
        CheckReads(planned, loaded, "the fast loop changed the read requests");
    }
    return 0;
}
