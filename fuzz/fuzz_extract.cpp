// Arbitrary bytes into the extractor.
//
// Input: one control byte, then up to 7 plan bytes (their number is the
// control byte's low 3 bits) that set the sizes in which the read callback
// hands out the rest, the stream.  The same stream is extracted three times:
// twice through PipeExtract with the planned deliveries, which must agree in
// everything, and once through ExtractWithCallbacks on a work area filled with
// junk and fed whole blocks, which must give the same result and bytes
// whenever the planned first read was long enough to count.  A stream that
// extracts with result 0 is then compressed in all six header combinations
// (one for long outputs) and must extract back to the same bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include <tavo/compress_api.h>
#include "api/result_codes.h"
#include "extractor/callback_extract_driver.h"
#include "format/stream_format.h"
#include "fuzz/fuzz_delivery.h"
#include "fuzz/round_trip_check.h"

using namespace tavo_fuzz;

namespace {

// Outputs of up to ALL_SIX_LIMIT bytes go through all six header
// combinations, longer ones through one chosen by the input, and none past
// ROUND_TRIP_LIMIT: the match finder's work grows with the output, and six
// round trips of every output made the fuzzer several times slower.  Long
// outputs still go through every extraction check.
constexpr size_t ALL_SIX_LIMIT = 1024;
constexpr size_t ROUND_TRIP_LIMIT = 16384;

// The most output that one input byte can produce: a match of 518 bytes
// costs at least 1 + 7 + 8 bits of length and 2 + 4 of distance.
constexpr size_t MOST_OUTPUT_PER_BYTE = (518 * 8 + 21) / 22;

struct Extraction {
    int32_t result = -1;
    Bytes output;
    std::vector<int32_t> writes;
    size_t readCalls = 0;
    uint32_t firstDelivered = 0;
    size_t delivered = 0;
    bool inputEnded = false;
};

Extraction Collect(int32_t result, Pipe &pipe) {
    // What a write past the window would have spoiled after the last callback.
    pipe.source.CheckLastDelivery();
    Extraction e;
    e.result = result;
    e.output = std::move(pipe.sink.data);
    e.writes = std::move(pipe.sink.writes);
    e.readCalls = pipe.source.calls;
    e.firstDelivered = pipe.source.firstDelivered;
    e.delivered = pipe.source.pos;
    e.inputEnded = pipe.source.ended;
    return e;
}

Extraction ExtractThroughPipe(const uint8_t *stream, size_t size, const std::vector<uint32_t> &plan) {
    Pipe pipe(stream, size, plan, EXTRACTOR_READ_BLOCK);
    int32_t result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    return Collect(result, pipe);
}

Extraction ExtractOnJunk(const uint8_t *stream, size_t size, uint8_t junk) {
    static std::unique_ptr<tavo::ExtractorWorkArea> area(new tavo::ExtractorWorkArea);
    std::memset(area.get(), junk, sizeof *area);
    Pipe pipe(stream, size, {}, EXTRACTOR_READ_BLOCK);
    const tavo::Status status = tavo::ExtractWithCallbacks(Pipe::Read, Pipe::Write, area.get(), &pipe);
    return Collect(tavo::ResultOf(status), pipe);
}


// What one extraction must satisfy on its own.
void CheckExtraction(const Extraction &e, const uint8_t *stream) {
    Check(e.result == RESULT_OK || e.result == RESULT_BAD_DICTIONARY || e.result == RESULT_BAD_MODE ||
              e.result == RESULT_SHORT_INPUT || e.result == RESULT_CORRUPT,
          "a result that is not one of the documented codes");
    Check(e.readCalls >= 1, "the extractor never read");
    if (e.firstDelivered <= tavo::EXTRACT_SHORT_INPUT_LIMIT) {
        Check(e.result == RESULT_SHORT_INPUT, "a short first read not refused");
    } else if (stream[1] < tavo::MIN_DICTIONARY_CODE || stream[1] > tavo::MAX_DICTIONARY_CODE) {
        Check(e.result == RESULT_BAD_DICTIONARY, "a bad dictionary code not refused");
    } else if (stream[0] > 1) {
        Check(e.result == RESULT_BAD_MODE, "a bad literal mode not refused");
    } else {
        Check(e.result == RESULT_OK || e.result == RESULT_CORRUPT, "a valid header refused");
    }
    if (e.result == RESULT_OK || e.result == RESULT_CORRUPT) {
        Sink pieces;
        pieces.writes = e.writes;
        pieces.CheckPieces(EXTRACTOR_PIECE, EXTRACTOR_PIECE);
        Check(e.output.size() <= e.delivered * MOST_OUTPUT_PER_BYTE, "more output than the input can code");
        // Only the end of the input inside a code makes a stream corrupt.
        if (e.result == RESULT_CORRUPT) Check(e.inputEnded, "corrupt while the input went on");
    } else {
        Check(e.writes.empty(), "output after a refused first read or header");
        Check(e.readCalls == 1, "reads after a refused first read or header");
    }
}

bool SameExtraction(const Extraction &a, const Extraction &b) {
    return a.result == b.result && a.output == b.output && a.writes == b.writes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    uint8_t control = data[0];
    data++, size--;
    std::vector<uint32_t> plan = TakePlan(data, size, control & 7u);

    Extraction first = ExtractThroughPipe(data, size, plan);
    CheckExtraction(first, data);
    Extraction again = ExtractThroughPipe(data, size, plan);
    Check(SameExtraction(first, again) && first.readCalls == again.readCalls,
          "the same input extracted differently twice");

    Extraction whole = ExtractOnJunk(data, size, static_cast<uint8_t>(control ^ 0xA5));
    CheckExtraction(whole, data);
    if (first.firstDelivered > tavo::EXTRACT_SHORT_INPUT_LIMIT)
        Check(SameExtraction(first, whole), "the deliveries or the work area's old content changed the output");

    if (first.result == RESULT_OK && first.output.size() <= ROUND_TRIP_LIMIT) {
        uint8_t fill = static_cast<uint8_t>(control & 0xF8);
        uint32_t chosen = (control >> 3) % 6u;
        for (uint32_t i = 0; i < 6; i++) {
            if (first.output.size() > ALL_SIX_LIMIT && i != chosen) continue;
            CheckRoundTrip(first.output.data(), first.output.size(), HeaderCombinations[i], plan, plan, fill);
        }
    }
    return 0;
}
