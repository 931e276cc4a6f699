// The push compressor with threads: its stream is the one-thread stream
// byte for byte for every thread count and header, whatever pieces of input
// and room it is handed, across resets; the thread count is fixed at the
// first input; the memory stays bounded over a long input.  Then the stop
// reasons of both push objects, and what every result number says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#ifdef __linux__
#include <sched.h>
#endif
#include <iterator>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include <tavo/stream.h>
#include "api/compressor_object.h"
#include "platform/platform.h"
#include "support/compressor_test_support.h"

namespace {

using namespace tavo_test;

// Sizes of input pieces and output room: mostly small, down to 1 byte,
// now and then large, so that calls stop for both reasons often.
struct PieceSizes {
    uint32_t x;
    size_t Next() {
        x = x * 1103515245u + 12345u;
        const uint32_t r = x >> 8;
        switch (r % 4) {
            case 0: return 1 + r % 8;
            case 1: return 1 + r % 700;
            case 2: return 1 + r % 20000;
            default: return 1 + r % 300000;
        }
    }
};

// Pushes all of input through c, the end given with the last piece; every
// call's stop reason must say what it stopped for.
Bytes Push(tavo_compressor *c, const Bytes &input, uint32_t seed) {
    PieceSizes sizes{seed};
    Bytes stream;
    std::vector<uint8_t> room;
    size_t fed = 0;
    for (size_t calls = 0;; calls++) {
        const size_t piece = std::min(sizes.Next(), input.size() - fed);
        const bool last = fed + piece == input.size();
        room.resize(sizes.Next());
        tavo_in_buffer in = {input.data() + fed, piece, 0};
        tavo_out_buffer out = {room.data(), room.size(), 0};
        const int32_t result = tavo_compress_stream(c, &out, &in, last);
        fed += in.pos;
        stream.insert(stream.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out.pos));
        const int32_t reason = tavo_compressor_stop_reason(c);
        if (result == TAVO_STREAM_END) {
            EXPECT_EQ(reason, TAVO_STREAM_END);
            break;
        }
        if (result != TAVO_OK) {
            ADD_FAILURE() << "result " << result;
            break;
        }
        if (reason == TAVO_NEEDS_INPUT) {
            EXPECT_FALSE(last);
            EXPECT_EQ(in.pos, in.size);
        } else if (reason == TAVO_NEEDS_ROOM) {
            EXPECT_EQ(out.pos, out.size);
        } else {
            ADD_FAILURE() << "stop reason " << reason << " after TAVO_OK";
            break;
        }
        if (calls > 4 * input.size() + 1000) {
            ADD_FAILURE() << "no end";
            break;
        }
    }
    EXPECT_EQ(fed, input.size());
    return stream;
}

Bytes Corpus() {
    // Parts of files of every kind, large enough for many segments.
    Bytes input;
    for (const char *name : {"calgary/book1", "calgary/pic", "canterbury/kennedy.xls", "calgary/obj2",
                             "artificial/aaa.txt", "artificial/random.txt", "calgary/geo"}) {
        std::ifstream file(std::string(TAVO_CORPUS_DIR) + "/" + name, std::ios::binary);
        EXPECT_TRUE(file) << name;
        Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        bytes.resize(std::min<size_t>(bytes.size(), 200000));
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    return input;
}

TEST(ThreadedPush, EqualsOneThreadForEveryCountAndHeader) {
    const Bytes input = Corpus();
    for (const Header &h : kHeaders) {
        const Bytes expected = OneThreadStream(input, h);
        for (int32_t threads = 0; threads <= 8; threads++) {
            SCOPED_TRACE("mode " + std::to_string(h.mode) + " dictionary " + std::to_string(h.dictionarySize) +
                         " threads " + std::to_string(threads));
            tavo_compressor *c = nullptr;
            ASSERT_EQ(tavo_compressor_create(&c, h.mode, h.dictionarySize), TAVO_OK);
            ASSERT_EQ(tavo_compressor_set_threads(c, threads), TAVO_OK);
            ASSERT_EQ(Push(c, input, static_cast<uint32_t>(threads * 7 + h.mode)), expected);
            tavo_compressor_free(c);
        }
    }
}

// One byte of room in every call, and input in pieces of 1 to 8 bytes now
// and then: the stream goes out bit by bit of the segments' strings.
TEST(ThreadedPush, OneByteOfRoomAtATime) {
    Bytes input = Corpus();
    input.resize(600000);
    const Header h = {0, 4096};
    const Bytes expected = OneThreadStream(input, h);
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, h.mode, h.dictionarySize), TAVO_OK);
    ASSERT_EQ(tavo_compressor_set_threads(c, 4), TAVO_OK);
    Bytes stream;
    size_t fed = 0;
    int32_t result = TAVO_OK;
    while (result == TAVO_OK) {
        uint8_t byte = 0;
        tavo_in_buffer in = {input.data() + fed, std::min<size_t>(fed % 3 ? 65536 : 5, input.size() - fed), 0};
        tavo_out_buffer out = {&byte, 1, 0};
        result = tavo_compress_stream(c, &out, &in, fed + in.size == input.size());
        fed += in.pos;
        if (out.pos) stream.push_back(byte);
    }
    EXPECT_EQ(result, TAVO_STREAM_END);
    EXPECT_EQ(stream, expected);
    tavo_compressor_free(c);
}

// Reset keeps the count and ends the stream's threads; a stream cut off by
// a reset leaves nothing behind that changes the next one.
TEST(ThreadedPush, ResetsKeepTheCount) {
    const Bytes a = Corpus();
    const Bytes b = PseudoRandomBytes(700000, 3);
    const Header h = {1, 2048};
    const Bytes expectedA = OneThreadStream(a, h), expectedB = OneThreadStream(b, h);
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, h.mode, h.dictionarySize), TAVO_OK);
    ASSERT_EQ(tavo_compressor_set_threads(c, 5), TAVO_OK);
    EXPECT_EQ(Push(c, a, 1), expectedA);
    ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);
    EXPECT_EQ(Push(c, b, 2), expectedB);
    ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);
    // Half a stream, then reset in the middle of the work.
    std::vector<uint8_t> room(1000);
    tavo_in_buffer in = {a.data(), a.size() / 2, 0};
    tavo_out_buffer out = {room.data(), room.size(), 0};
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 0), TAVO_OK);
    ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);
    EXPECT_EQ(Push(c, a, 3), expectedA);
    // The count is still 5: the same stream, by threads the object started.
    EXPECT_GT(tavo::CompressorParallelPeakBytes(c), 0u);
    tavo_compressor_free(c);
}

// 0 is every processor the process may use: threads of its own where it
// may use more than one, the calling thread alone where not.
TEST(ThreadedPush, ZeroIsEveryProcessor) {
    const Bytes input = Corpus();
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, 0, 4096), TAVO_OK);
    ASSERT_EQ(tavo_compressor_set_threads(c, 0), TAVO_OK);
    EXPECT_EQ(Push(c, input, 5), OneThreadStream(input, {0, 4096}));
    EXPECT_EQ(tavo::CompressorParallelPeakBytes(c) > 0, tavo::PlatformProcessorCount() > 1);
    tavo_compressor_free(c);
    EXPECT_GE(tavo::ResolveThreads(0), 1u);
    EXPECT_LE(tavo::ResolveThreads(0), static_cast<uint32_t>(TAVO_MAX_THREADS));
    EXPECT_EQ(tavo::ResolveThreads(0), std::min<uint32_t>(tavo::PlatformProcessorCount(), TAVO_MAX_THREADS));
}

#ifdef __linux__
// The count is the affinity mask's, not the machine's: pinned to two
// processors, the process has two.
TEST(ThreadedPush, ProcessorCountFollowsAffinity) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t some;
    CPU_ZERO(&some);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; cpu++)
        if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &some), kept++;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(tavo_processor_count(), kept);
    EXPECT_EQ(tavo::ResolveThreads(0), static_cast<uint32_t>(kept));
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(tavo_processor_count(), CPU_COUNT(&before));
}
#endif

TEST(ThreadedPush, ThreadsAreSetBeforeTheFirstInput) {
    const Bytes input = Corpus();
    const Header h = {0, 4096};
    const Bytes expected = OneThreadStream(input, h);
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, h.mode, h.dictionarySize), TAVO_OK);
    EXPECT_EQ(tavo_compressor_set_threads(nullptr, 2), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_compressor_set_threads(c, -1), TAVO_BAD_ARGUMENT);
    EXPECT_EQ(tavo_compressor_set_threads(c, TAVO_MAX_THREADS + 1), TAVO_BAD_ARGUMENT);
    EXPECT_EQ(tavo_compressor_set_threads(c, TAVO_MAX_THREADS), TAVO_OK);
    // A call with no input and no end starts nothing.
    std::vector<uint8_t> room(tavo_compress_bound(input.size()));
    tavo_in_buffer none = {nullptr, 0, 0};
    tavo_out_buffer out = {room.data(), room.size(), 0};
    EXPECT_EQ(tavo_compress_stream(c, &out, &none, 0), TAVO_OK);
    EXPECT_EQ(tavo_compressor_set_threads(c, 3), TAVO_OK);
    tavo_in_buffer in = {input.data(), 1, 0};
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 0), TAVO_OK);
    EXPECT_EQ(tavo_compressor_set_threads(c, 2), TAVO_TOO_LATE);
    EXPECT_EQ(tavo_compressor_set_threads(c, 1), TAVO_TOO_LATE);
    // The refused setting changed nothing: the stream goes on with 3.
    in = {input.data(), input.size(), 1};
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_STREAM_END);
    EXPECT_EQ(tavo_compressor_set_threads(c, 2), TAVO_TOO_LATE);
    room.resize(out.pos);
    EXPECT_EQ(room, expected);
    ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);
    // Reset ends the threads of the stream: with one thread now, none.
    EXPECT_EQ(tavo_compressor_set_threads(c, 1), TAVO_OK);
    EXPECT_EQ(Push(c, input, 9), expected);
    EXPECT_EQ(tavo::CompressorParallelPeakBytes(c), 0u);
    ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);
    EXPECT_EQ(tavo_compressor_set_threads(c, 2), TAVO_OK);
    // An end with no input starts the stream too.
    tavo_out_buffer rest = {room.data(), room.size(), 0};
    EXPECT_EQ(tavo_compress_stream(c, &rest, &none, 1), TAVO_STREAM_END);
    EXPECT_EQ(tavo_compressor_set_threads(c, 4), TAVO_TOO_LATE);
    tavo_compressor_free(c);
}

// Some 50 MiB of mixed content made as it goes, with 4 threads, against
// one-thread streams fed the same pieces: the streams are equal, and the
// most memory the scheduler held does not grow with the input.
struct Generated {
    uint64_t made = 0;
    uint32_t x = 1;
    void Fill(uint8_t *bytes, size_t n) {
        static const char kText[] = "the quick brown fox jumps over the lazy dog and then some more words 42\n";
        for (size_t i = 0; i < n; i++, made++) {
            const uint64_t part = made / 300000 % 3;
            if (part == 0) {
                x = x * 1103515245u + 12345u;
                bytes[i] = static_cast<uint8_t>(x >> 16);
            } else if (part == 1) {
                bytes[i] = static_cast<uint8_t>(kText[(made * 7 / 5) % (sizeof kText - 1)]);
            } else {
                bytes[i] = static_cast<uint8_t>('a' + (made / 9000) % 3);
            }
        }
    }
};

size_t PeakOverLongInput(uint64_t total) {
    tavo_compressor *threaded = nullptr, *single = nullptr;
    EXPECT_EQ(tavo_compressor_create(&threaded, 0, 4096), TAVO_OK);
    EXPECT_EQ(tavo_compressor_create(&single, 0, 4096), TAVO_OK);
    EXPECT_EQ(tavo_compressor_set_threads(threaded, 4), TAVO_OK);
    Generated source;
    std::vector<uint8_t> piece(1 << 20), roomA(100000), roomB(100000);
    Bytes pendingA, pendingB;  // each one's stream past the part both have written
    bool doneA = false, doneB = false;
    size_t compared = 0;
    while (!doneA || !doneB) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), total - source.made));
        source.Fill(piece.data(), n);
        const bool end = source.made == total;
        for (int which = 0; which < 2; which++) {
            tavo_compressor *c = which ? single : threaded;
            Bytes &pending = which ? pendingB : pendingA;
            std::vector<uint8_t> &room = which ? roomB : roomA;
            bool &done = which ? doneB : doneA;
            tavo_in_buffer in = {piece.data(), n, 0};
            while (!done) {
                tavo_out_buffer out = {room.data(), room.size(), 0};
                const int32_t result = tavo_compress_stream(c, &out, &in, end);
                pending.insert(pending.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out.pos));
                if (result == TAVO_STREAM_END) done = true;
                else if (result != TAVO_OK) return ADD_FAILURE() << result, 0;
                else if (tavo_compressor_stop_reason(c) == TAVO_NEEDS_INPUT) break;
            }
        }
        const size_t same = std::min(pendingA.size(), pendingB.size());
        if (!std::equal(pendingA.begin(), pendingA.begin() + static_cast<std::ptrdiff_t>(same), pendingB.begin()))
            return ADD_FAILURE() << "streams differ after byte " << compared, 0;
        compared += same;
        pendingA.erase(pendingA.begin(), pendingA.begin() + static_cast<std::ptrdiff_t>(same));
        pendingB.erase(pendingB.begin(), pendingB.begin() + static_cast<std::ptrdiff_t>(same));
    }
    EXPECT_TRUE(pendingA.empty() && pendingB.empty());
    const size_t peak = tavo::CompressorParallelPeakBytes(threaded);
    tavo_compressor_free(threaded);
    tavo_compressor_free(single);
    return peak;
}

TEST(ThreadedPush, MemoryStaysBoundedOverALongInput) {
    // The window of 4 threads, 3 segments each: 15 chunks of 256 KiB of
    // input (3.75 MiB); per segment a work area (about 120 KiB), a token
    // log (64 KiB) and its bits (under 450 KiB): about 8 MiB for the 12;
    // the records and the stream's held part are small beside them.  The
    // peak varies with the threads' timing, not with the input's size.
    constexpr size_t WINDOW_BOUND = size_t{16} << 20;
    EXPECT_LT(PeakOverLongInput(uint64_t{12} << 20), WINDOW_BOUND);
    EXPECT_LT(PeakOverLongInput(uint64_t{48} << 20), WINDOW_BOUND);
}

// A caller that takes no output: the input is refused once the window and
// the stream's held part are full, rather than the stream piling up.
TEST(ThreadedPush, NoRoomHoldsTheInputBack) {
    Generated source;
    Bytes input(size_t{24} << 20);
    source.Fill(input.data(), input.size());
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, 0, 4096), TAVO_OK);
    ASSERT_EQ(tavo_compressor_set_threads(c, 4), TAVO_OK);
    size_t fed = 0;
    for (int still = 0; still < 200 && fed < input.size();) {
        tavo_in_buffer in = {input.data() + fed, input.size() - fed, 0};
        tavo_out_buffer none = {nullptr, 0, 0};
        ASSERT_EQ(tavo_compress_stream(c, &none, &in, 0), TAVO_OK);
        EXPECT_EQ(tavo_compressor_stop_reason(c), TAVO_NEEDS_ROOM);
        fed += in.pos;
        still = in.pos ? 0 : still + 1;
        if (!in.pos) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The ring (15 chunks of 256 KiB) and what stands behind it.
    EXPECT_LT(fed, size_t{8} << 20);
    EXPECT_LT(tavo::CompressorParallelPeakBytes(c), size_t{24} << 20);
    // Then room: the stream is the one-thread stream.
    std::vector<uint8_t> room(1 << 20);
    Bytes stream;
    int32_t result = TAVO_OK;
    while (result == TAVO_OK) {
        tavo_in_buffer in = {input.data() + fed, input.size() - fed, 0};
        tavo_out_buffer out = {room.data(), room.size(), 0};
        result = tavo_compress_stream(c, &out, &in, 1);
        fed += in.pos;
        stream.insert(stream.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out.pos));
    }
    EXPECT_EQ(result, TAVO_STREAM_END);
    EXPECT_TRUE(stream == OneThreadStream(input, {0, 4096}));
    tavo_compressor_free(c);
}

// ---- Stop reasons -----------------------------------------------------------

struct StopCase {
    const char *name;
    size_t inputBytes;  // of the stream's input handed in, SIZE_MAX for all
    size_t room;
    int end;
    bool nullIn;
    int32_t result, reason;
};

TEST(StopReason, Compressor) {
    const Bytes input = Corpus();
    const StopCase cases[] = {
        {"PartOfTheInput", 1000, 1 << 24, 0, false, TAVO_OK, TAVO_NEEDS_INPUT},
        {"AllOfItNoEnd", SIZE_MAX, 1 << 24, 0, false, TAVO_OK, TAVO_NEEDS_INPUT},
        {"EndWithLittleRoom", SIZE_MAX, 100, 1, false, TAVO_OK, TAVO_NEEDS_ROOM},
        {"EndWithNoRoom", 0, 0, 1, false, TAVO_OK, TAVO_NEEDS_ROOM},
        {"EndWithRoom", SIZE_MAX, 1 << 24, 1, false, TAVO_STREAM_END, TAVO_STREAM_END},
        {"NullInput", 0, 100, 0, true, TAVO_NULL_BUFFER, TAVO_NULL_BUFFER},
    };
    for (int32_t threads : {1, 4}) {
        for (const StopCase &k : cases) {
            SCOPED_TRACE(std::string(k.name) + " threads " + std::to_string(threads));
            tavo_compressor *c = nullptr;
            ASSERT_EQ(tavo_compressor_create(&c, 0, 4096), TAVO_OK);
            ASSERT_EQ(tavo_compressor_set_threads(c, threads), TAVO_OK);
            EXPECT_EQ(tavo_compressor_stop_reason(c), TAVO_NEEDS_INPUT);
            std::vector<uint8_t> room(k.room + 1);
            tavo_in_buffer in = {input.data(), std::min(k.inputBytes, input.size()), 0};
            tavo_out_buffer out = {room.data(), k.room, 0};
            EXPECT_EQ(tavo_compress_stream(c, &out, k.nullIn ? nullptr : &in, k.end), k.result);
            EXPECT_EQ(tavo_compressor_stop_reason(c), k.reason);
            if (k.result == TAVO_STREAM_END) {
                EXPECT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_AFTER_END);
                EXPECT_EQ(tavo_compressor_stop_reason(c), TAVO_AFTER_END);
            }
            ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);
            EXPECT_EQ(tavo_compressor_stop_reason(c), TAVO_NEEDS_INPUT);
            tavo_compressor_free(c);
        }
    }
    EXPECT_EQ(tavo_compressor_stop_reason(nullptr), TAVO_NULL_BUFFER);
}

TEST(StopReason, Extractor) {
    const Bytes input = Corpus();
    const Bytes stream = OneThreadStream(input, {0, 4096});
    Bytes badHeader = stream;
    badHeader[0] = 0xFF;
    badHeader[1] = 0xFF;
    struct Case {
        const char *name;
        const Bytes *stream;
        size_t streamBytes;
        size_t room;
        bool nullIn;
        int32_t result, reason;
    };
    const Case cases[] = {
        {"PartOfTheStream", &stream, 1000, 1 << 24, false, TAVO_OK, TAVO_NEEDS_INPUT},
        {"NoInput", &stream, 0, 1 << 24, false, TAVO_OK, TAVO_NEEDS_INPUT},
        {"AllOfItLittleRoom", &stream, SIZE_MAX, 100, false, TAVO_OK, TAVO_NEEDS_ROOM},
        {"PartOfItNoRoom", &stream, 1000, 0, false, TAVO_OK, TAVO_NEEDS_ROOM},
        {"AllOfItWithRoom", &stream, SIZE_MAX, 1 << 24, false, TAVO_STREAM_END, TAVO_STREAM_END},
        {"BadHeader", &badHeader, SIZE_MAX, 1 << 24, false, -1, -1},
        {"NullInput", &stream, 0, 100, true, TAVO_NULL_BUFFER, TAVO_NULL_BUFFER},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        tavo_extractor *e = nullptr;
        ASSERT_EQ(tavo_extractor_create(&e), TAVO_OK);
        EXPECT_EQ(tavo_extractor_stop_reason(e), TAVO_NEEDS_INPUT);
        std::vector<uint8_t> room(k.room + 1);
        tavo_in_buffer in = {k.stream->data(), std::min(k.streamBytes, k.stream->size()), 0};
        tavo_out_buffer out = {room.data(), k.room, 0};
        const int32_t result = tavo_extract_stream(e, &out, k.nullIn ? nullptr : &in);
        if (k.result == -1) {
            // The header's own error, and the stop reason says it.
            EXPECT_TRUE(result == TAVO_BAD_MODE || result == TAVO_BAD_DICTIONARY) << result;
            EXPECT_EQ(tavo_extractor_stop_reason(e), result);
        } else {
            EXPECT_EQ(result, k.result);
            EXPECT_EQ(tavo_extractor_stop_reason(e), k.reason);
        }
        if (k.result != TAVO_OK && k.result != TAVO_NULL_BUFFER) {
            EXPECT_EQ(tavo_extract_stream(e, &out, &in), TAVO_AFTER_END);
            EXPECT_EQ(tavo_extractor_stop_reason(e), TAVO_AFTER_END);
        }
        ASSERT_EQ(tavo_extractor_reset(e), TAVO_OK);
        EXPECT_EQ(tavo_extractor_stop_reason(e), TAVO_NEEDS_INPUT);
        tavo_extractor_free(e);
    }
    EXPECT_EQ(tavo_extractor_stop_reason(nullptr), TAVO_NULL_BUFFER);
}

// ---- What every result says ---------------------------------------------------

TEST(ResultMessage, EveryNumberFrom0To40) {
    const std::string unknown = tavo_result_message(-5);
    const int32_t known[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 20, 21, 22, 23,
                             24, 25, 26, 27, 28, 29, 30, 31, 32};
    for (int32_t r = 0; r <= 40; r++) {
        const char *m = tavo_result_message(r);
        ASSERT_NE(m, nullptr) << r;
        const bool isKnown = std::find(std::begin(known), std::end(known), r) != std::end(known);
        EXPECT_EQ(unknown == m, !isKnown) << r << ": " << m;
    }
    EXPECT_NE(std::string(tavo_result_message(TAVO_OK)).find("success"), std::string::npos);
    // 1 is both the end of a stream and a missing handle of Compress or Extract.
    const std::string one = tavo_result_message(1);
    EXPECT_NE(one.find("complete"), std::string::npos);
    EXPECT_NE(one.find("handle"), std::string::npos);
    EXPECT_STREQ(tavo_result_message(TAVO_BAD_ARGUMENT), "a thread count outside 0 to TAVO_MAX_THREADS");
}

TEST(ResultKind, ProgressIsNoError) {
    for (int32_t r = -2; r <= 40; r++) {
        const bool progress = r == TAVO_OK || r == TAVO_STREAM_END || r == TAVO_NEEDS_INPUT ||
                              r == TAVO_NEEDS_ROOM || r == TAVO_MEMBER_END;
        EXPECT_EQ(tavo_is_error(r) != 0, !progress) << r;
    }
}

}  // namespace
