// Arbitrary bytes through the checked-file reader, against the one-shot
// tavo_file_extract of the same bytes.
//
// Input: one control byte (low 3 bits: the number of input-size plan bytes
// that follow, next 3 bits: the number of output-size plan bytes after
// them), the plans, then the file.  The reader takes the file in buffers of
// the planned sizes and writes into output buffers of the planned sizes,
// each a heap block of exactly that size so that the address sanitizer sees
// any access past it.  Whatever the pieces: the same output and the same
// final result as the one-shot call, every NEEDS_INPUT with all of in taken,
// every NEEDS_ROOM with out full, every result one of those listed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <tavo/file.h>
#include "fuzz/fuzz_delivery.h"

using namespace tavo_fuzz;

namespace {

struct Reference {
    int32_t result;
    Bytes output;
};

Reference ExtractWhole(const uint8_t *file, size_t size) {
    // A stream expands at most some 260 times (a 516-byte match in 16 bits);
    // more room is tried only if that ever fails.
    for (size_t capacity = size * 300 + 4096;; capacity *= 2) {
        Bytes out(capacity);
        size_t produced = 0;
        const int32_t result = tavo_file_extract(out.data(), out.size(), &produced, file, size, 1);
        Check(produced <= capacity, "one-shot output past its buffer");
        if (result == TAVO_DST_TOO_SMALL) continue;
        out.resize(produced);
        return {result, out};
    }
}

size_t Planned(const std::vector<uint32_t> &plan, size_t turn, size_t whole) {
    if (plan.empty()) return whole;
    uint32_t n = plan[turn < plan.size() ? turn : plan.size() - 1];
    return n == UINT32_MAX ? whole : n;
}

bool Listed(int32_t result) {
    switch (result) {
    case TAVO_UNKNOWN_FORMAT:
    case TAVO_TRUNCATED:
    case TAVO_BAD_CHECKSUM:
    case TAVO_BAD_SIZE:
    case TAVO_DAMAGED:
    case TAVO_TRAILING_DATA:
    case TAVO_STREAM_END: return true;
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    data++, size--;
    const std::vector<uint32_t> inPlan = TakePlan(data, size, control & 7u);
    const std::vector<uint32_t> outPlan = TakePlan(data, size, (control >> 3) & 7u);
    const Reference reference = ExtractWhole(data, size);

    tavo_file_reader *reader = nullptr;
    Check(tavo_file_reader_create(&reader, 1) == TAVO_OK, "no reader");
    Bytes output;
    size_t used = 0, members = 0, turn = 0;
    std::unique_ptr<uint8_t[]> in;
    tavo_in_buffer inBuffer = {nullptr, 0, 0};
    int32_t result = TAVO_NEEDS_INPUT;
    for (;; turn++) {
        if (result == TAVO_NEEDS_INPUT) {
            used += inBuffer.pos;
            size_t inSize = Planned(inPlan, turn, size - used);
            if (inSize > size - used) inSize = size - used;
            in.reset(inSize ? new uint8_t[inSize] : nullptr);
            if (inSize) std::memcpy(in.get(), data + used, inSize);
            inBuffer = {in.get(), inSize, 0};
        }
        const int end = used + inBuffer.size == size ? 1 : 0;
        const size_t outSize = Planned(outPlan, turn, reference.output.size() + 1);
        std::unique_ptr<uint8_t[]> out(outSize ? new uint8_t[outSize] : nullptr);
        tavo_out_buffer outBuffer = {out.get(), outSize, 0};
        result = tavo_file_read(reader, &outBuffer, &inBuffer, end);
        Check(inBuffer.pos <= inBuffer.size && outBuffer.pos <= outSize, "a position past its buffer");
        output.insert(output.end(), out.get(), out.get() + outBuffer.pos);
        Check(output.size() <= reference.output.size(), "more output than the one-shot call's");
        if (result == TAVO_NEEDS_INPUT) {
            Check(!end && inBuffer.pos == inBuffer.size, "NEEDS_INPUT with input left or after the end");
        } else if (result == TAVO_NEEDS_ROOM) {
            Check(outBuffer.pos == outSize, "NEEDS_ROOM with room left");
        } else if (result == TAVO_MEMBER_END) {
            tavo_member_info info;
            uint64_t count = 0;
            Check(tavo_file_reader_member(reader, &info, &count) == TAVO_OK && count == ++members,
                  "a member not counted");
        } else {
            break;
        }
        Check(turn < 64 + 8 * (size + output.size()), "the reader goes round without end");
    }
    Check(Listed(result), "the reader gave a result not listed for it");
    Check(result == (reference.result == TAVO_OK ? TAVO_STREAM_END : reference.result),
          "the push result differs from the one-shot result");
    Check(output == reference.output, "the push output differs from the one-shot output");
    if (result == TAVO_STREAM_END) Check(members > 0, "a file ended without a member");
    uint8_t byte = 0;
    tavo_in_buffer rest = {data, size, 0};
    tavo_out_buffer room = {&byte, 1, 0};
    Check(tavo_file_read(reader, &room, &rest, 1) == TAVO_AFTER_END && rest.pos == 0 && room.pos == 0,
          "a call after the end not refused");
    tavo_file_reader_free(reader);
    return 0;
}
