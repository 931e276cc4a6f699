// Arbitrary bytes through the push extractor, against PipeExtract.
//
// Input: one control byte (low 3 bits: the number of input-size plan bytes
// that follow, next 3 bits: the number of output-size plan bytes after
// them), the plans, then the stream.  The push extractor takes the stream in
// buffers of the planned sizes, each a heap block of exactly that size so
// that the address sanitizer sees any access past it, and writes into
// output buffers of the planned sizes, likewise (a size of "everything" is
// one byte more than the whole output).  PipeExtract with whole
// deliveries is the reference: the same output, and the push result that
// answers its result.  A stream that ends must have taken exactly its own
// bytes: PipeExtract extracts that many of them and refuses one fewer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <tavo/compress_api.h>
#include <tavo/stream.h>
#include "fuzz/fuzz_delivery.h"
#include "fuzz/round_trip_check.h"

using namespace tavo_fuzz;

namespace {

struct Reference {
    int32_t result;
    Bytes output;
};

Reference ExtractThroughPipe(const uint8_t *stream, size_t size) {
    Pipe pipe(stream, size, {}, EXTRACTOR_READ_BLOCK);
    int32_t result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    return {result, std::move(pipe.sink.data)};
}

size_t Planned(const std::vector<uint32_t> &plan, size_t turn, size_t whole) {
    if (plan.empty()) return whole;
    uint32_t n = plan[turn < plan.size() ? turn : plan.size() - 1];
    return n == UINT32_MAX ? whole : n;
}

struct PushRun {
    int32_t result = TAVO_OK;  // TAVO_OK: the input ran out first
    Bytes output;
    size_t used = 0;
};

PushRun ExtractThroughPush(tavo_extractor *x, const uint8_t *stream, size_t size,
                           const std::vector<uint32_t> &inPlan, const std::vector<uint32_t> &outPlan,
                           size_t wholeOutput) {
    PushRun run;
    for (size_t turn = 0;; turn++) {
        const size_t left = size - run.used;
        size_t inSize = Planned(inPlan, turn, left);
        if (inSize > left) inSize = left;
        const size_t outSize = Planned(outPlan, turn, wholeOutput);
        std::unique_ptr<uint8_t[]> in(inSize ? new uint8_t[inSize] : nullptr);
        if (inSize) std::memcpy(in.get(), stream + run.used, inSize);
        std::unique_ptr<uint8_t[]> out(outSize ? new uint8_t[outSize] : nullptr);
        tavo_in_buffer inBuffer = {in.get(), inSize, 0};
        tavo_out_buffer outBuffer = {out.get(), outSize, 0};
        run.result = tavo_extract_stream(x, &outBuffer, &inBuffer);
        Check(inBuffer.pos <= inSize && outBuffer.pos <= outSize, "a position past its buffer");
        run.output.insert(run.output.end(), out.get(), out.get() + outBuffer.pos);
        run.used += inBuffer.pos;
        if (run.result != TAVO_OK) return run;
        // A call with input and room takes or gives something.
        if (inBuffer.pos == 0 && outBuffer.pos == 0) {
            Check(inSize == 0 || outSize == 0, "no progress with input and room");
            if (left == 0) return run;
        }
        Check(turn < 64 + 4 * (size + run.output.size()), "the push extractor goes round without end");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    data++, size--;
    std::vector<uint32_t> inPlan = TakePlan(data, size, control & 7u);
    std::vector<uint32_t> outPlan = TakePlan(data, size, (control >> 3) & 7u);

    const Reference reference = ExtractThroughPipe(data, size);

    tavo_extractor *x = nullptr;
    Check(tavo_extractor_create(&x) == TAVO_OK, "no extractor");
    const PushRun push = ExtractThroughPush(x, data, size, inPlan, outPlan, reference.output.size() + 1);
    // PipeExtract refuses a stream of 4 bytes or fewer unread; the push
    // extractor decodes what there is of it.
    if (reference.result != RESULT_SHORT_INPUT)
        Check(push.output == reference.output, "the push extractor's output differs from PipeExtract's");

    const bool emptyInputStream = size >= 4 && (data[1] >= 4 && data[1] <= 6) && data[0] <= 1 &&
                                  data[2] == 0x01 && data[3] == 0xFF;
    switch (reference.result) {
    case RESULT_OK:
        Check(push.result == TAVO_STREAM_END, "PipeExtract ended, the push extractor did not");
        break;
    case RESULT_CORRUPT:
        Check(push.result == TAVO_OK && push.used == size, "a cut stream not left waiting for input");
        break;
    case RESULT_BAD_DICTIONARY:
        Check(push.result == TAVO_BAD_DICTIONARY, "a bad dictionary code not refused");
        break;
    case RESULT_BAD_MODE: Check(push.result == TAVO_BAD_MODE, "a bad literal mode not refused"); break;
    case RESULT_SHORT_INPUT:
        // The five functions' reading rule does not apply: the push result
        // is what the header and the 4 bytes or fewer say.
        if (size >= 2 && (data[1] < 4 || data[1] > 6)) {
            Check(push.result == TAVO_BAD_DICTIONARY, "a short stream's bad dictionary code not refused");
        } else if (size >= 2 && data[0] > 1) {
            Check(push.result == TAVO_BAD_MODE, "a short stream's bad literal mode not refused");
        } else {
            Check(push.result == (emptyInputStream ? TAVO_STREAM_END : TAVO_OK), "a short stream misread");
        }
        break;
    default: Fail("PipeExtract gave an undocumented result");
    }

    if (push.result == TAVO_STREAM_END) {
        // Exactly the stream's own bytes were taken.
        Check(push.used >= 4 && push.used <= size, "the stream's size is out of range");
        if (!(emptyInputStream && push.used == 4)) {
            Check(ExtractThroughPipe(data, push.used).result == RESULT_OK, "the bytes taken are not a whole stream");
            Check(ExtractThroughPipe(data, push.used - 1).result != RESULT_OK, "a byte after the stream was taken");
        }
    }
    if (push.result != TAVO_OK) {
        uint8_t byte = 0;
        tavo_in_buffer in = {data, size, 0};
        tavo_out_buffer out = {&byte, 1, 0};
        Check(tavo_extract_stream(x, &out, &in) == TAVO_AFTER_END && in.pos == 0 && out.pos == 0,
              "a call after the end not refused");
    }
    tavo_extractor_free(x);
    return 0;
}
