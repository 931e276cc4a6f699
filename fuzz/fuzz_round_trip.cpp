// Arbitrary data through the compressor and back.
//
// Input: a control byte (low 3 bits: the header combination, 0 to 5, or 6
// and 7 for all six on short data; high 5 bits: the fill of the
// compressor's work area), a plan byte (bits 0 to 2: how many delivery sizes
// follow for the compressor's reads, bits 4 to 6: how many for the
// extractor's; bits 3 and 7: reads that fill a request claim 7 bytes more,
// for the compressor and the extractor), the delivery sizes, then the data.
//
// Each stream must have the shape of a complete stream, be the same as the
// stream of the same data delivered whole to a zeroed work area, and extract
// back to the data; the stream without its last byte must stop short with
// the result for a cut stream and give a prefix of the data; the stream
// followed by more bytes must extract as if they were not there.  For the
// library's own combination PipeCompress must write the same stream.
#include <cstdint>
#include <cstring>

#include <tavo/compress_api.h>
#include "fuzz/fuzz_delivery.h"
#include "fuzz/round_trip_check.h"

using namespace tavo_fuzz;

namespace {

// Up to this size, a control byte of 6 or 7 runs all six combinations; past
// it, one (six compressions of long data for one input slowed the fuzzer
// down more than it found).
constexpr size_t ALL_SIX_LIMIT = 1024;

void CheckCutStream(const Bytes &stream, const uint8_t *data, size_t size) {
    Bytes cut(stream.begin(), stream.end() - 1);
    Pipe pipe(cut.data(), cut.size(), {}, EXTRACTOR_READ_BLOCK);
    int32_t result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    if (cut.size() <= 4) {
        Check(result == RESULT_SHORT_INPUT && pipe.sink.writes.empty(), "a short cut stream not refused");
        return;
    }
    Check(result == RESULT_CORRUPT, "a stream without its last byte did not report the cut");
    const Bytes &out = pipe.sink.data;
    Check(out.size() <= size && (out.empty() || std::memcmp(out.data(), data, out.size()) == 0),
          "a cut stream gave bytes that are not a prefix of the data");
}

void CheckTrailingBytesIgnored(const Bytes &stream, const uint8_t *data, size_t size) {
    Bytes longer = stream;
    for (size_t i = 0; i < 3; i++) longer.push_back(static_cast<uint8_t>(size > i ? data[i] : 0x5A));
    CheckExtractsTo(longer, data, size, {});
}

// Reads that claim more than they were asked for count as what was asked.
constexpr uint32_t OVERCLAIM = 7;

void CheckCombination(const HeaderCombination &combination, const uint8_t *data, size_t size,
                      const std::vector<uint32_t> &compressPlan, const std::vector<uint32_t> &extractPlan,
                      uint8_t fill, uint8_t plans) {
    Bytes stream = CompressChecked(data, size, combination, compressPlan, fill, plans & 0x08 ? OVERCLAIM : 0);
    // The stream depends on the data alone, not on the deliveries nor on
    // what the work area held.
    if (!compressPlan.empty() || fill != 0 || (plans & 0x08))
        Check(CompressChecked(data, size, combination, {}, 0) == stream,
              "the deliveries or the work area's old content changed the stream");
    CheckExtractsTo(stream, data, size, extractPlan, plans & 0x80 ? OVERCLAIM : 0);
    CheckCutStream(stream, data, size);
    if (size > 0) CheckTrailingBytesIgnored(stream, data, size);
}

void CheckPipeCompress(const uint8_t *data, size_t size, const std::vector<uint32_t> &compressPlan,
                       const std::vector<uint32_t> &extractPlan) {
    Pipe pipe(data, size, compressPlan, COMPRESSOR_READ_BLOCK);
    pipe.source.deliveriesStay = false;
    Check(PipeCompress(Pipe::Read, Pipe::Write, &pipe) == RESULT_OK, "PipeCompress failed");
    Check(pipe.source.ended && pipe.source.pos == size, "PipeCompress did not read all of its input");
    CheckStreamShape(pipe.sink.data, pipe.sink, size, HeaderCombinations[2]);
    Check(pipe.sink.data == CompressChecked(data, size, HeaderCombinations[2], {}, 0),
          "PipeCompress wrote another stream than CompressWithCallbacks");
    CheckExtractsTo(pipe.sink.data, data, size, extractPlan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint8_t control = data[0];
    uint8_t plans = data[1];
    data += 2, size -= 2;
    std::vector<uint32_t> compressPlan = TakePlan(data, size, plans & 7u);
    std::vector<uint32_t> extractPlan = TakePlan(data, size, (plans >> 4) & 7u);
    uint8_t fill = static_cast<uint8_t>(control & 0xF8);

    uint32_t which = control & 7u;
    if (which >= 6 && size > ALL_SIX_LIMIT) which = (control >> 3) % 6u;
    for (uint32_t i = 0; i < 6; i++) {
        if (which < 6 && which != i) continue;
        CheckCombination(HeaderCombinations[i], data, size, compressPlan, extractPlan, fill, plans);
    }
    if (which == 2 || which >= 6) CheckPipeCompress(data, size, compressPlan, extractPlan);
    return 0;
}
