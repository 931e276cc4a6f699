// Arbitrary bytes into the file reader on several threads, against one
// thread.
//
// Input: the file.  A hash of it chooses the thread count (2 to 9), a fixed
// segment size (7 to 4102 bits, small enough that a few kilobytes of stream
// make many segments and batches), the input pieces and the output room, so
// that the seed files stay files.  The output written and the result must
// be the one thread's exactly, whatever the bytes: cut, damaged, foreign.
// Every piece of input and output is a block of exactly its size, so a
// read or write past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <tavo/file.h>
#include "api/file_reader_tuning.h"

namespace {

struct Outcome {
    int32_t result = TAVO_OK;
    std::vector<uint8_t> data;
    uint64_t members = 0;
};

Outcome Read(const uint8_t *file, size_t size, uint32_t threads, uint64_t segmentBits, size_t inPiece,
             size_t outPiece) {
    tavo_file_reader *reader = nullptr;
    if (tavo_file_reader_create(&reader, static_cast<int32_t>(threads)) != TAVO_OK) std::abort();
    tavo::SetReaderBatchPlan(reader, segmentBits, 1);
    Outcome o;
    size_t fed = 0;
    std::unique_ptr<uint8_t[]> piece;
    tavo_in_buffer in{nullptr, 0, 0};
    for (int calls = 0;; calls++) {
        if (in.pos == in.size && fed < size) {
            const size_t n = inPiece < size - fed ? inPiece : size - fed;
            piece.reset(new uint8_t[n]);
            std::memcpy(piece.get(), file + fed, n);
            in = tavo_in_buffer{piece.get(), n, 0};
            fed += n;
        }
        std::unique_ptr<uint8_t[]> room(new uint8_t[outPiece]);
        tavo_out_buffer out{room.get(), outPiece, 0};
        const int32_t r = tavo_file_read(reader, &out, &in, fed == size ? 1 : 0);
        o.data.insert(o.data.end(), room.get(), room.get() + out.pos);
        if (r == TAVO_NEEDS_ROOM || r == TAVO_MEMBER_END || (r == TAVO_NEEDS_INPUT && fed < size)) {
            if (calls > 1000000) std::abort();
            continue;
        }
        o.result = r;
        break;
    }
    tavo_file_reader_member(reader, nullptr, &o.members);
    tavo_file_reader_free(reader);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint64_t hash = 14695981039346656037u;
    for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 1099511628211u;
    const uint32_t threads = 2 + static_cast<uint32_t>(hash % 8);
    const uint64_t segmentBits = 7 + (hash >> 8) % 4096;
    const size_t inPiece = (hash >> 20) % 2 ? size + 1 : 1 + (hash >> 24) % 3000;
    // Rooms: a few bytes, 1 MiB (less than any batch may give, so batches
    // are resolved once their size is known), and room for the most that 9
    // threads' batch gives (resolved into the output while decoded).
    const uint32_t room = static_cast<uint32_t>((hash >> 36) % 3);
    const size_t outPiece = room == 0 ? 1 + (hash >> 40) % 5000 : room == 1 ? size_t{1} << 20 : size_t{16} << 20;
    const Outcome expected = Read(data, size, 1, 0, size + 1, 1 << 20);
    const Outcome got = Read(data, size, threads, segmentBits, inPiece, outPiece);
    if (got.result != expected.result || got.data != expected.data || got.members != expected.members) std::abort();
    return 0;
}
