// Arbitrary data through the push-mode compressor with input pieces and
// output room of sizes drawn from the fuzzer's input.
//
// Input: a control byte (low 3 bits: the header combination, 0 to 5, with 6
// and 7 the library's own; bit 3: the end flag comes in a call of its own
// with no input), a plan byte (bits 0 to 2: how many input piece sizes
// follow, bits 4 to 6: how many output room sizes), the sizes, then the data.
//
// The stream must be the one CompressWithCallbacks writes for the same data and
// header (and PipeCompress's for the library's own header), whatever the
// sizes; every call must make progress until the stream is complete; a call
// after it must be refused; and the stream must extract back to the data.
#include <cstdint>
#include <cstring>
#include <vector>

#include <tavo/compress_api.h>
#include <tavo/stream.h>
#include "fuzz/fuzz_delivery.h"
#include "fuzz/round_trip_check.h"

using namespace tavo_fuzz;

namespace {

constexpr uint32_t LIBRARY_COMBINATION = 2;  // binary literals, 4096 bytes

// The plan's sizes in turn, the last repeating; an empty plan or a size of
// "everything" takes all there is.
size_t PlannedSize(const std::vector<uint32_t> &plan, size_t call, size_t available) {
    if (plan.empty()) return available;
    const uint32_t planned = plan[call < plan.size() ? call : plan.size() - 1];
    return planned < available ? planned : available;
}

Bytes PushCompress(const uint8_t *data, size_t size, const HeaderCombination &combination,
                   const std::vector<uint32_t> &inPlan, const std::vector<uint32_t> &outPlan, bool endApart) {
    tavo_compressor *compressor = nullptr;
    Check(tavo_compressor_create(&compressor, combination.literalMode, combination.dictionarySize) == TAVO_OK,
          "tavo_compressor_create refused valid parameters");
    Bytes stream;
    // The output room of one call: at most the largest planned size, or all
    // a stream of this input can take.
    Bytes room(tavo_compress_bound(size));
    size_t fed = 0;
    int32_t result = TAVO_OK;
    for (size_t call = 0; result == TAVO_OK; call++) {
        const size_t inSize = PlannedSize(inPlan, call, size - fed);
        const size_t outSize = PlannedSize(outPlan, call, room.size());
        const bool last = fed + inSize == size;
        const int end = last && !(endApart && inSize > 0);
        tavo_in_buffer in = {data + fed, inSize, 0};
        tavo_out_buffer out = {room.data(), outSize, 0};
        result = tavo_compress_stream(compressor, &out, &in, end);
        Check(in.pos <= inSize && out.pos <= outSize, "a position past its buffer");
        Check(result == TAVO_OK || result == TAVO_STREAM_END, "a valid call was refused");
        // Without end the compressor may only wait for input when it has
        // taken all it was given; with end it must always get somewhere.
        Check(in.pos > 0 || out.pos > 0 || result == TAVO_STREAM_END || (!end && in.pos == inSize),
              "a call made no progress");
        fed += in.pos;
        stream.insert(stream.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out.pos));
    }
    Check(fed == size, "the compressor did not take all of its input");
    tavo_in_buffer none = {nullptr, 0, 0};
    tavo_out_buffer rest = {room.data(), room.size(), 0};
    Check(tavo_compress_stream(compressor, &rest, &none, 1) == TAVO_AFTER_END && rest.pos == 0,
          "a call after the end was not refused");
    tavo_compressor_free(compressor);
    return stream;
}

Bytes PipeCompressed(const uint8_t *data, size_t size) {
    Pipe pipe(data, size, {}, COMPRESSOR_READ_BLOCK);
    pipe.source.deliveriesStay = false;
    Check(PipeCompress(Pipe::Read, Pipe::Write, &pipe) == RESULT_OK, "PipeCompress failed");
    return pipe.sink.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    const uint8_t plans = data[1];
    data += 2, size -= 2;
    const std::vector<uint32_t> inPlan = TakePlan(data, size, plans & 7u);
    const std::vector<uint32_t> outPlan = TakePlan(data, size, (plans >> 4) & 7u);
    uint32_t which = control & 7u;
    if (which >= 6) which = LIBRARY_COMBINATION;
    const HeaderCombination &combination = HeaderCombinations[which];

    const Bytes stream = PushCompress(data, size, combination, inPlan, outPlan, (control & 0x08) != 0);
    Check(stream == CompressChecked(data, size, combination, {}, 0),
          "the push-mode stream is not CompressWithCallbacks's");
    if (which == LIBRARY_COMBINATION)
        Check(stream == PipeCompressed(data, size), "the push-mode stream is not PipeCompress's");
    CheckExtractsTo(stream, data, size, {});
    return 0;
}
