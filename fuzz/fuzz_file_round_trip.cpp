// Data through the checked-file writer and back through the reader.
//
// Input: one control byte (bit 0: ASCII literals, bits 1-2: dictionary code
// 4 to 6 (3 is 6 too), bit 3: no trailer, bits 4-6: the number of piece-size
// plan bytes that follow; the plan gives input and output pieces in turn),
// the plan, then the data, which is written as two members when its first
// byte is odd (split at its middle).  The push writer's bytes must equal the
// one-shot tavo_file_compress's, and both readers give the data back with
// every member seen.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <tavo/file.h>
#include "fuzz/fuzz_delivery.h"

using namespace tavo_fuzz;

namespace {

size_t Planned(const std::vector<uint32_t> &plan, size_t &turn, size_t whole) {
    if (plan.empty()) return whole;
    uint32_t n = plan[turn < plan.size() ? turn : plan.size() - 1];
    ++turn;
    return n == UINT32_MAX ? whole : n;
}

Bytes OneShot(const uint8_t *data, size_t size, const tavo_file_options &o) {
    Bytes file(tavo_file_bound(size, o.checksum));
    size_t written = 0;
    Check(tavo_file_compress(file.data(), file.size(), &written, data, size, &o) == TAVO_OK,
          "tavo_file_compress failed within its bound");
    file.resize(written);
    return file;
}

void Push(tavo_file_writer *w, const uint8_t *data, size_t size, const std::vector<uint32_t> &plan, Bytes *file) {
    size_t used = 0, turn = 0;
    std::unique_ptr<uint8_t[]> in;
    tavo_in_buffer inBuffer = {nullptr, 0, 0};
    for (size_t calls = 0;; calls++) {
        if (inBuffer.pos == inBuffer.size && used < size) {
            size_t n = Planned(plan, turn, size - used);
            if (n > size - used) n = size - used;
            in.reset(n ? new uint8_t[n] : nullptr);
            if (n) std::memcpy(in.get(), data + used, n);
            inBuffer = {in.get(), n, 0};
            used += n;
        }
        // end once the buffer holds the last of the input.
        const int end = used == size ? 1 : 0;
        const size_t outSize = Planned(plan, turn, 1 << 16);
        std::unique_ptr<uint8_t[]> out(outSize ? new uint8_t[outSize] : nullptr);
        tavo_out_buffer outBuffer = {out.get(), outSize, 0};
        const int32_t result = tavo_file_write(w, &outBuffer, &inBuffer, end);
        file->insert(file->end(), out.get(), out.get() + outBuffer.pos);
        if (result == TAVO_STREAM_END) return;
        if (result == TAVO_NEEDS_INPUT) {
            Check(inBuffer.pos == inBuffer.size && !end, "NEEDS_INPUT with input left or after the end");
        } else {
            Check(result == TAVO_NEEDS_ROOM && outBuffer.pos == outSize, "the writer gave a result not listed");
        }
        Check(calls < 64 + 8 * (size + file->size()), "the writer goes round without end");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    data++, size--;
    const std::vector<uint32_t> plan = TakePlan(data, size, (control >> 4) & 7u);
    tavo_file_options o;
    tavo_file_options_init(&o);
    o.literal_mode = control & 1 ? TAVO_LITERAL_ASCII : TAVO_LITERAL_BINARY;
    const uint32_t code = ((control >> 1) & 3u) + 4u;
    o.dictionary_size = int32_t(64u << (code > 6 ? 6 : code));
    o.checksum = control & 8 ? 0 : 1;
    const size_t split = size > 0 && (data[0] & 1) ? size / 2 : size;

    const Bytes expected = [&] {
        Bytes a = OneShot(data, split, o);
        if (split < size) {
            Bytes b = OneShot(data + split, size - split, o);
            a.insert(a.end(), b.begin(), b.end());
        }
        return a;
    }();
    tavo_file_writer *w = nullptr;
    Check(tavo_file_writer_create(&w, &o) == TAVO_OK, "no writer");
    Bytes file;
    Push(w, data, split, plan, &file);
    if (split < size) {
        Check(tavo_file_writer_reset(w) == TAVO_OK, "reset failed");
        Push(w, data + split, size - split, plan, &file);
    }
    tavo_file_writer_free(w);
    Check(file == expected, "the push writer's file differs from the one-shot file");

    Bytes back(size + 1);
    size_t produced = 0;
    Check(tavo_file_extract(back.data(), back.size(), &produced, file.data(), file.size(), 1) == TAVO_OK &&
              produced == size && std::memcmp(back.data(), data, size) == 0,
          "the file does not extract to its data");
    tavo_file_listing listing;
    Check(tavo_file_list(file.data(), file.size(), &listing) == TAVO_OK &&
              listing.members == (split < size ? 2u : 1u) && listing.uncompressed_size == size &&
              listing.checked == o.checksum,
          "the listing is wrong");
    return 0;
}
