// The checked-file objects driven in pieces: a writer and a reader fed input
// of chosen sizes and given chosen output room, each piece in a buffer of
// its own so that a read or write past it is caught by the sanitizers.
#ifndef TAVO_TEST_FILE_HARNESS_H
#define TAVO_TEST_FILE_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <tavo/file.h>
#include "stream_harness.h"

namespace tavo_test {

// The next piece size, or room size, each time one is asked for.
using Sizes = std::function<size_t()>;

// Fixed(1) as the piece size hands the input over a byte at a time.
inline Sizes Fixed(size_t n) {
    return [n] { return n; };
}

// Mostly small pieces, where every boundary case lives, and now and then a
// large one so that big inputs do not take forever.
inline Sizes Random(uint32_t seed, size_t most = 5000) {
    // The generator sits behind a shared pointer because Sizes is passed by value: copies draw
    // from one sequence, so handing the same Sizes to a second call continues it instead of
    // restarting. The same seed replays the same sizes.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng, most] {
        // Of the eight kinds, 0 gives an empty piece, 1 to 4 give 1 to 7 bytes, and 5 to 7 give 1
        // to most bytes, so most must not be 0.
        const uint32_t kind = (*rng)() % 8;
        if (kind == 0) return size_t{0};
        if (kind < 5) return size_t{1} + (*rng)() % 7;
        return size_t{1} + (*rng)() % most;
    };
}

// Given sizes in turn, the last repeating.
inline Sizes Listed(std::vector<size_t> sizes) {
    // The position is shared between copies, as in Random. The list must not be empty, since its
    // last entry is what repeats: {3, 5} gives 3, 5, 5, 5.
    auto next = std::make_shared<size_t>(0);
    return [sizes, next] { return sizes[*next < sizes.size() ? (*next)++ : sizes.size() - 1]; };
}

// A file that cannot be opened records a failure and yields no bytes; the test goes on.
inline Bytes ReadWholeFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Lets the harness functions return early from a failed run and still free the handle.
struct WriterDeleter {
    void operator()(tavo_file_writer *w) const { tavo_file_writer_free(w); }
};
using Writer = std::unique_ptr<tavo_file_writer, WriterDeleter>;
struct ReaderDeleter {
    void operator()(tavo_file_reader *r) const { tavo_file_reader_free(r); }
};
using Reader = std::unique_ptr<tavo_file_reader, ReaderDeleter>;

// One member per input, written one after another with reset between.
inline Bytes WriteInPieces(const std::vector<Bytes> &members, const tavo_file_options *options, Sizes pieces,
                           Sizes room) {
    tavo_file_writer *created = nullptr;
    EXPECT_EQ(tavo_file_writer_create(&created, options), TAVO_OK);
    Writer writer(created);
    Bytes file;
    for (size_t m = 0; m < members.size(); ++m) {
        if (m > 0) {
            EXPECT_EQ(tavo_file_writer_reset(writer.get()), TAVO_OK);
        }
        const Bytes &input = members[m];
        size_t given = 0;
        Bytes piece;
        tavo_in_buffer in = {nullptr, 0, 0};
        bool roomWanted = false;
        // The call count starts again for each member, so the limit applies to one member's calls.
        for (int calls = 0;; ++calls) {
            if (calls > 10000000) {
                ADD_FAILURE() << "the writer makes no progress";
                return file;
            }
            // The piece is replaced only once it is used up, because in points into it. A piece
            // size of 0 gives a call with no new input, and the next round asks for another size.
            if (in.pos == in.size && given < input.size()) {
                const size_t n = std::min(pieces(), input.size() - given);
                piece.assign(input.begin() + long(given), input.begin() + long(given + n));
                in = {piece.data(), piece.size(), 0};
                given += n;
            }
            // Set as soon as the last piece is handed over, even if the writer has yet to read it.
            // Ten bytes in pieces of 4 go as 4, 4 and 2, with end 0, 0 and 1. An empty member has
            // end set on its first call.
            const int end = given == input.size() ? 1 : 0;
            Bytes out(room());
            tavo_out_buffer ob = {out.data(), out.size(), 0};
            const int32_t result = tavo_file_write(writer.get(), &ob, &in, end);
            // Output is kept before the result is looked at, since the call that ends the member
            // may also write bytes.
            file.insert(file.end(), out.begin(), out.begin() + long(ob.pos));
            // NEEDS_ROOM says that output waits: room given next is used.
            if (roomWanted && ob.size > 0) {
            EXPECT_GT(ob.pos, 0u) << "NEEDS_ROOM with no output waiting";
        }
            // Updated after the check above, which needs the previous call's result.
            roomWanted = result == TAVO_NEEDS_ROOM;
            if (result == TAVO_STREAM_END) break;
            if (result == TAVO_NEEDS_INPUT) {
                EXPECT_EQ(in.pos, in.size) << "NEEDS_INPUT with input left";
                EXPECT_EQ(end, 0) << "NEEDS_INPUT after the end";
            } else if (result == TAVO_NEEDS_ROOM) {
                EXPECT_EQ(ob.pos, ob.size) << "NEEDS_ROOM with room left";
            } else {
                ADD_FAILURE() << "the writer returned " << result;
                return file;
            }
        }
    }
    return file;
}

// The result stays -1 when ReadInPieces gives up before the reader returns a final code.
struct ReadOutcome {
    int32_t result = -1;
    Bytes data;
    std::vector<tavo_member_info> members;
    size_t stoppedAt = 0;  // the file offset of in->pos after the last call
};

inline ReadOutcome ReadInPieces(const Bytes &file, Sizes pieces, Sizes room, int32_t threads = 1) {
    ReadOutcome o;
    tavo_file_reader *created = nullptr;
    EXPECT_EQ(tavo_file_reader_create(&created, threads), TAVO_OK);
    Reader reader(created);
    size_t given = 0, pieceStart = 0;
    Bytes piece;
    tavo_in_buffer in = {nullptr, 0, 0};
    bool wantInput = true, roomWanted = false;
    for (int calls = 0;; ++calls) {
        if (calls > 10000000) {
            ADD_FAILURE() << "the reader makes no progress";
            return o;
        }
        // New input follows only NEEDS_INPUT. After NEEDS_ROOM or MEMBER_END the same piece is
        // offered again from in.pos, so what is left of it carries over into the next member.
        if (wantInput && given < file.size()) {
            const size_t n = std::min(pieces(), file.size() - given);
            piece.assign(file.begin() + long(given), file.begin() + long(given + n));
            in = {piece.data(), piece.size(), 0};
            pieceStart = given;
            given += n;
        }
        const int end = given == file.size() ? 1 : 0;
        Bytes out(room());
        tavo_out_buffer ob = {out.data(), out.size(), 0};
        const int32_t result = tavo_file_read(reader.get(), &ob, &in, end);
        o.data.insert(o.data.end(), out.begin(), out.begin() + long(ob.pos));
        // NEEDS_ROOM says that output waits: room given next is used.
        if (roomWanted && ob.size > 0) {
            EXPECT_GT(ob.pos, 0u) << "NEEDS_ROOM with no output waiting";
        }
        roomWanted = result == TAVO_NEEDS_ROOM;
        // A third piece of 100 bytes starts at 200; if the reader stops 37 bytes into it, this is
        // 237.
        o.stoppedAt = pieceStart + in.pos;
        wantInput = result == TAVO_NEEDS_INPUT;
        if (result == TAVO_NEEDS_INPUT) {
            EXPECT_EQ(in.pos, in.size) << "NEEDS_INPUT with input left";
            EXPECT_EQ(end, 0) << "NEEDS_INPUT after the end";
            // No input is left to give, so another round could not help.
            if (end) return o;
        } else if (result == TAVO_NEEDS_ROOM) {
            EXPECT_EQ(ob.pos, ob.size) << "NEEDS_ROOM with room left";
        } else if (result == TAVO_MEMBER_END) {
            tavo_member_info info{};
            uint64_t count = 0;
            EXPECT_EQ(tavo_file_reader_member(reader.get(), &info, &count), TAVO_OK);
            o.members.push_back(info);
            // Compared after the push, so the reader's count must include the member that has just
            // ended.
            EXPECT_EQ(count, o.members.size());
        } else {
            // Any other code, success or error, ends the run and is left for the caller to judge,
            // with the data and members gathered so far.
            o.result = result;
            return o;
        }
    }
}

struct OneShot {
    int32_t result;
    Bytes data;
};

// The result is returned unchecked, so failing files and short capacities can be tested. By
// default a 100-byte file gets 800 + 65536 = 66336 bytes of room.
inline OneShot ExtractWhole(const Bytes &file, size_t capacity = SIZE_MAX) {
    if (capacity == SIZE_MAX) capacity = file.size() * 8 + 64 * 1024;
    Bytes out(capacity);
    size_t size = 0;
    const int32_t result = tavo_file_extract(out.data(), out.size(), &size, file.data(), file.size(), 1);
    out.resize(size);
    return {result, out};
}

inline Bytes CompressWhole(const Bytes &input, const tavo_file_options *options) {
    // Null options are passed on as they are, and the bound is then taken for checksum 1.
    Bytes out(tavo_file_bound(input.size(), options ? options->checksum : 1));
    size_t size = 0;
    EXPECT_EQ(tavo_file_compress(out.data(), out.size(), &size, input.data(), input.size(), options), TAVO_OK);
    out.resize(size);
    return out;
}

inline tavo_file_options Options(int32_t mode, int32_t dictionary, int32_t checksum, int32_t threads = 1) {
    tavo_file_options o;
    // Initialised first, so that fields not set below still hold the library's values.
    tavo_file_options_init(&o);
    o.literal_mode = mode;
    o.dictionary_size = dictionary;
    o.checksum = checksum;
    o.threads = threads;
    return o;
}

}  // namespace tavo_test

#endif
