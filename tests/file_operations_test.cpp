// Compress and Extract on real file descriptors: argument checks, the byte
// limit, progress and cancelling, and the failure codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include <tavo/compress_api.h>
#include "api/file_adapters.h"
#include "api/thread_state.h"
#include "support/interrupted_socket.h"
#include "support/stream_builder.h"
#include "support/stream_harness.h"
#include "support/temp_file.h"

namespace {

using tavo_test::Bytes;
using tavo_test::InterruptedSocketSink;
using tavo_test::Pipe;
using tavo_test::StreamBuilder;
using tavo_test::TempFile;

// A fixed recurrence gives the bytes, so the same n and x give the same data in each run. From x =
// 1 the first state is 1103527590, and its bits 16 to 23 make the first byte 0xC6.
Bytes Noise(size_t n, uint32_t x = 1) {
    Bytes out(n);
    for (auto &b : out) {
        x = (1103515245u * x + 12345u) & 0x7FFFFFFFu;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// The reference stream: it is made in memory through callbacks, with no file descriptors and no
// progress reports, so the tests can hold what Compress writes to a file against it byte by byte.
Bytes StreamOf(const Bytes &data) {
    Pipe pipe(data);
    EXPECT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
    return pipe.sink.data;
}

off_t Position(TavoHandle handle) { return lseek(TAVO_HANDLE_FD(handle), 0, SEEK_CUR); }

// Progress reports, recorded per thread; cancelAt names the report (1-based)
// that cancels, 0 none.
thread_local std::vector<int32_t> reports;
// SetUp does not clear this, so it means something only after a report. The size arrives as a
// signed number: TAVO_SIZE_ALL is seen here as -1.
thread_local int32_t lastTotal;
thread_local size_t cancelAt;

// The report is stored before the count is compared, so the first report has the number 1 and a
// cancelAt of 0 never matches. Returning 0 cancels the operation and 1 lets it go on.
int32_t TAVO_CALL Record(int32_t done, int32_t zero, int32_t total) {
    EXPECT_EQ(zero, 0);
    reports.push_back(done);
    lastTotal = total;
    return reports.size() == cancelAt ? 0 : 1;
}

class FileOperations : public ::testing::Test {
protected:
    // The records outlive a test, so without this one would begin with the reports and the cancel
    // of the test before. A test that records several operations clears reports itself between
    // them.
    void SetUp() override {
        reports.clear();
        cancelAt = 0;
    }
};

using Operation = int32_t(TAVO_CALL *)(TavoHandle, TavoHandle, uint32_t, ProgressCallback);

// A handle is named by what it holds and not by its place: the source of Compress and the
// destination of Extract are both the uncompressed file. With both missing the uncompressed side
// is named, also for Extract.
TEST_F(FileOperations, MissingHandlesNameTheirSideBeforeAZeroSize) {
    TempFile file({1, 2, 3});
    TavoHandle valid = file.Open(O_RDWR);
    struct Row {
        Operation operation;
        TavoHandle source, destination;
        uint32_t size;
        int32_t result;
    } rows[] = {
        {Compress, nullptr, nullptr, 0, RESULT_NO_UNCOMPRESSED_FILE},
        {Extract, nullptr, nullptr, 0, RESULT_NO_UNCOMPRESSED_FILE},
        {Compress, valid, nullptr, 5, RESULT_NO_COMPRESSED_FILE},
        {Extract, valid, nullptr, 5, RESULT_NO_UNCOMPRESSED_FILE},
        {Compress, nullptr, valid, 5, RESULT_NO_UNCOMPRESSED_FILE},
        {Extract, nullptr, valid, 5, RESULT_NO_COMPRESSED_FILE},
        {Compress, valid, nullptr, 0, RESULT_NO_COMPRESSED_FILE},
        {Extract, nullptr, valid, 0, RESULT_NO_COMPRESSED_FILE},
    };
    for (const Row &row : rows) EXPECT_EQ(row.operation(row.source, row.destination, row.size, Record), row.result);
    EXPECT_TRUE(reports.empty());
}

TEST_F(FileOperations, ZeroSizeDoesNothing) {
    for (Operation operation : {Compress, Extract}) {
        // The source has data to give, so the empty output comes from the size alone. Not even the
        // stream of an empty input is written, unlike in the next test.
        TempFile in(Noise(100)), out;
        EXPECT_EQ(operation(in.Open(O_RDONLY), out.Open(O_WRONLY), 0, Record), RESULT_OK);
        EXPECT_TRUE(out.Content().empty());
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(FileOperations, SourceAtItsEndGivesTheEmptyStream) {
    TempFile in(Noise(10)), out;
    TavoHandle source = in.Open(O_RDONLY);
    lseek(TAVO_HANDLE_FD(source), 0, SEEK_END);
    EXPECT_EQ(Compress(source, out.Open(O_WRONLY), 100, nullptr), RESULT_OK);
    EXPECT_EQ(out.Content(), (Bytes{0x00, 0x06, 0x01, 0xFF}));

    TempFile extracted;
    // The four bytes just written are too few for Extract, which reports short input and not an
    // empty result. The row of size 4 in ExtractOfCutOrBadStreams keeps the same rule.
    EXPECT_EQ(Extract(out.Open(O_RDONLY), extracted.Open(O_WRONLY), TAVO_SIZE_ALL, nullptr), RESULT_SHORT_INPUT);
    EXPECT_TRUE(extracted.Content().empty());
}

TEST_F(FileOperations, CompressTakesExactlyTheLimitFromTheHandlesPosition) {
    const Bytes data = Noise(10000);
    struct Row {
        off_t start;
        uint32_t size;
        size_t taken;
    } rows[] = {{0, 3000, 3000}, {0, 10000, 10000}, {0, 25000, 10000}, {0, TAVO_SIZE_ALL, 10000},
                {1234, 5000, 5000}, {1234, TAVO_SIZE_ALL, 10000 - 1234}};
    for (const Row &row : rows) {
        TempFile in(data), out, back;
        TavoHandle source = in.Open(O_RDONLY), destination = out.Open(O_WRONLY);
        lseek(TAVO_HANDLE_FD(source), row.start, SEEK_SET);
        reports.clear();
        ASSERT_EQ(Compress(source, destination, row.size, Record), RESULT_OK);
        // The source must stop right behind the bytes taken, though Compress reads in requests of
        // up to 4096: from 1234 with a size of 5000 it stands at 6234.
        EXPECT_EQ(Position(source), off_t(row.start + row.taken));
        EXPECT_EQ(Position(destination), off_t(out.Content().size()));
        EXPECT_EQ(uint32_t(reports.back()), uint32_t(row.taken));
        // The total is the size as the caller gave it, not what the file held: 25000 is reported
        // as 25000 with 10000 bytes taken.
        EXPECT_EQ(lastTotal, int32_t(row.size));

        ASSERT_EQ(Extract(out.Open(O_RDONLY), back.Open(O_WRONLY), TAVO_SIZE_ALL, nullptr), RESULT_OK);
        EXPECT_EQ(back.Content(), Bytes(data.begin() + row.start, data.begin() + row.start + row.taken));
    }
}

// A request is for at most 4096 bytes and is reported before it is made. A file of 6000 with a
// size of 9000 gives 0, 4096 and 6000, the last one before the read that finds the end.
TEST_F(FileOperations, ProgressReportsBeforeEveryRead) {
    struct Row {
        size_t fileSize;
        uint32_t size;
        std::vector<int32_t> reports;
    } rows[] = {
        {10000, 10000, {0, 4096, 8192, 10000}},
        {4096, 4096, {0, 4096}},
        {6000, 9000, {0, 4096, 6000}},
    };
    for (const Row &row : rows) {
        TempFile in(Noise(row.fileSize)), out;
        reports.clear();
        ASSERT_EQ(Compress(in.Open(O_RDONLY), out.Open(O_WRONLY), row.size, Record), RESULT_OK);
        EXPECT_EQ(reports, row.reports) << row.fileSize;
    }
}

TEST_F(FileOperations, ExtractReportsInRequestsOf2048) {
    // 352 binary literals and the end marker fill exactly 400 bytes.
    Bytes literals = Noise(352);
    Bytes stream = StreamBuilder().Literals(literals).End().Bytes();
    ASSERT_EQ(stream.size(), 400u);
    TempFile in(stream), out;
    ASSERT_EQ(Extract(in.Open(O_RDONLY), out.Open(O_WRONLY), 400, Record), RESULT_OK);
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 400}));
    EXPECT_EQ(out.Content(), literals);

    Bytes big = Noise(5000);
    TempFile bigIn(StreamOf(big)), bigOut;
    reports.clear();
    ASSERT_EQ(Extract(bigIn.Open(O_RDONLY), bigOut.Open(O_WRONLY), TAVO_SIZE_ALL, Record), RESULT_OK);
    EXPECT_EQ(bigOut.Content(), big);
    std::vector<int32_t> expected;
    // One report for each request of 2048 bytes, then one for the end: a stream of 5000 bytes
    // would give 0, 2048, 4096 and 5000. The loop stops below the size, so a multiple of 2048 is
    // not listed twice.
    for (int32_t done = 0; done < int32_t(bigIn.Content().size()); done += 2048) expected.push_back(done);
    expected.push_back(int32_t(bigIn.Content().size()));
    EXPECT_EQ(reports, expected);
}

TEST_F(FileOperations, ExtractOfCutOrBadStreams) {
    const Bytes data = Noise(3000);
    const Bytes stream = StreamOf(data);
    struct Row {
        Bytes stream;
        // The cut is made by this limit while the file keeps its full length. The 100 of the last
        // three rows is more than their 5 bytes, so there the whole file counts. Where both header
        // bytes are bad, the dictionary is named and not the mode.
        uint32_t size;
        int32_t result;
    } rows[] = {
        {stream, 1, RESULT_SHORT_INPUT},
        {stream, 4, RESULT_SHORT_INPUT},
        {stream, 5, RESULT_CORRUPT},
        {stream, uint32_t(stream.size() - 1), RESULT_CORRUPT},
        {{0x00, 0x07, 0xC2, 0x88, 0x19}, 100, RESULT_BAD_DICTIONARY},
        {{0x02, 0x06, 0xC2, 0x88, 0x19}, 100, RESULT_BAD_MODE},
        {{0x02, 0x07, 0xC2, 0x88, 0x19}, 100, RESULT_BAD_DICTIONARY},
    };
    for (const Row &row : rows) {
        TempFile in(row.stream), out;
        EXPECT_EQ(Extract(in.Open(O_RDONLY), out.Open(O_WRONLY), row.size, nullptr), row.result);
        Bytes written = out.Content();
        // What was decoded before the input ran out is there, and right.
        ASSERT_LE(written.size(), data.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
        // This picks the row that lacks just the last byte: more than 2000 of the 3000 bytes must
        // have been written by then. For the cut at 5 no amount is asked.
        if (row.result == RESULT_CORRUPT && row.size > 5) {
            EXPECT_GT(written.size(), 2000u);
        }
    }
}

TEST_F(FileOperations, CancelOnTheFirstReportWritesNothing) {
    const Bytes stream = StreamOf(Noise(9000));
    for (Operation operation : {Compress, Extract}) {
        TempFile in(operation == Compress ? Noise(9000) : stream), out;
        reports.clear();
        cancelAt = 1;
        EXPECT_EQ(operation(in.Open(O_RDONLY), out.Open(O_WRONLY), TAVO_SIZE_ALL, Record), RESULT_CANCELLED);
        // The first report comes before the first read, and after the cancel the callback is not
        // called again.
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_TRUE(out.Content().empty());
    }
}

TEST_F(FileOperations, CancelOnTheLastReportStillCancels) {
    const Bytes data = Noise(10000);
    const Bytes stream = StreamOf(data);
    TempFile in(data), out;
    cancelAt = 4;  // the report of done = 10000
    EXPECT_EQ(Compress(in.Open(O_RDONLY), out.Open(O_WRONLY), 10000, Record), RESULT_CANCELLED);
    EXPECT_EQ(reports.back(), 10000);
    Bytes written = out.Content();
    // By the fourth report the input has been read to its end, but the cancel still wins and the
    // rest of the stream is not written, so the file holds a beginning of it.
    EXPECT_LT(written.size(), stream.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), stream.begin()));

    TempFile streamIn(stream), extracted;
    // Four reports are stored by now. Without the clear the count would go on from 5 and never
    // meet 2.
    reports.clear();
    cancelAt = 2;
    EXPECT_EQ(Extract(streamIn.Open(O_RDONLY), extracted.Open(O_WRONLY), TAVO_SIZE_ALL, Record),
              RESULT_CANCELLED);
}

TEST_F(FileOperations, PlatformFailuresGiveTheirCodes) {
    const Bytes data = Noise(20000);
    const Bytes stream = StreamOf(data);
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GT(full, 0);
    int directory = open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GT(directory, 0);
    TempFile readOnly(Bytes{9}), writeOnly(data), streamFile(stream), sink;

    struct Row {
        const char *what;
        Operation operation;
        TavoHandle source, destination;
        int32_t result;
    } rows[] = {
        {"compress to a full disk", Compress, writeOnly.Open(O_RDONLY), TAVO_FD_HANDLE(full), RESULT_DISK_FULL},
        {"extract to a full disk", Extract, streamFile.Open(O_RDONLY), TAVO_FD_HANDLE(full), RESULT_DISK_FULL},
        {"read a directory", Compress, TAVO_FD_HANDLE(directory), sink.Open(O_WRONLY), RESULT_READ_ERROR},
        {"read a write-only handle", Extract, writeOnly.Open(O_WRONLY), sink.Open(O_WRONLY), RESULT_READ_ERROR},
        {"read a closed descriptor", Compress, TAVO_FD_HANDLE(987), sink.Open(O_WRONLY), RESULT_READ_ERROR},
        {"write a read-only handle", Compress, writeOnly.Open(O_RDONLY), readOnly.Open(O_RDONLY), RESULT_WRITE_ERROR},
        {"write a read-only handle", Extract, streamFile.Open(O_RDONLY), readOnly.Open(O_RDONLY), RESULT_WRITE_ERROR},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.operation(row.source, row.destination, TAVO_SIZE_ALL, nullptr), row.result) << row.what;

        // The next call on the same thread runs on its own.
        TempFile in(data), out;
        // A failure left over from the row's call would show here as a wrong result or a changed
        // stream.
        EXPECT_EQ(Compress(in.Open(O_RDONLY), out.Open(O_WRONLY), TAVO_SIZE_ALL, nullptr), RESULT_OK) << row.what;
        EXPECT_EQ(out.Content(), stream);
    }
    EXPECT_EQ(readOnly.Content(), Bytes{9});
    close(full);
    close(directory);
}

// After a failure the adapters stop: no further read or write is tried.
TEST_F(FileOperations, NothingIsReadAfterAFailedWrite) {
    int full = open("/dev/full", O_WRONLY);
    TempFile in(Noise(50000));
    TavoHandle source = in.Open(O_RDONLY);
    EXPECT_EQ(Compress(source, TAVO_FD_HANDLE(full), TAVO_SIZE_ALL, Record), RESULT_DISK_FULL);
    // The first piece of 2048 bytes fails while the second block is coded.
    EXPECT_LT(Position(source), 50000);
    close(full);
}

// Writes that the system cuts short or interrupts are finished where they
// stopped: every byte arrives once and in order.
TEST_F(FileOperations, ShortAndInterruptedWritesLoseNothing) {
    const Bytes data = Noise(300000, 3);
    const Bytes stream = StreamOf(data);
    for (Operation operation : {Compress, Extract}) {
        const bool compressing = operation == Compress;
        TempFile in(compressing ? data : stream);
        TavoHandle source = in.Open(O_RDONLY);
        InterruptedSocketSink sink;
        sink.StartInterrupting();
        const int32_t result = operation(source, sink.Handle(), TAVO_SIZE_ALL, nullptr);
        const Bytes received = sink.Finish();
        EXPECT_EQ(result, RESULT_OK) << (compressing ? "Compress" : "Extract");
        // The comparison is put in EXPECT_TRUE so that a failure does not print 300000 bytes.
        EXPECT_TRUE(received == (compressing ? stream : data)) << (compressing ? "Compress" : "Extract");
    }
}

TEST_F(FileOperations, EmptyLastPieceChangesNothing) {
    const Bytes data = Noise(4096);
    TempFile in(StreamBuilder().Literals(data).End().Bytes()), out;
    ASSERT_EQ(Extract(in.Open(O_RDONLY), out.Open(O_WRONLY), TAVO_SIZE_ALL, nullptr), RESULT_OK);
    EXPECT_EQ(out.Content(), data);
}

// A size of all bits set has no limit: a source of 4 GiB or more goes on
// after 4 GiB - 1 bytes, where the count of bytes to go would have reached 0.
TEST_F(FileOperations, SizeAllHasNoLimitPast4GiB) {
    // A thread of its own starts with empty reports and a cancelAt of 0. The state is set by hand
    // as it would stand after 4 GiB - 1 bytes, which spares a file of that size.
    std::thread([] {
        TempFile in(Noise(100));
        tavo::ThreadStateLease lease;
        tavo::ThreadState *state = lease.state();
        state->status = 0;
        state->sourceFile = in.Open(O_RDONLY);
        state->totalBytes = -1;
        state->remainingBytes = 0;  // -1 less 4 GiB - 1 bytes, in 32 bits
        state->progress = Record;
        uint8_t buffer[4096];
        int32_t count = 4096;
        EXPECT_EQ(tavo::FileReadAdapter(buffer, &count, nullptr), 100u);
        // The report is the total less the bytes to go, -1 - 0 = -1, which read as unsigned is
        // 4294967295, the true count.
        EXPECT_EQ(reports, std::vector<int32_t>{-1});  // done wraps in 32 bits
        // The count goes on below 0 by the 100 bytes read; with no limit set it stops nothing.
        EXPECT_EQ(state->remainingBytes, -100);

        // Any other size is a limit, also one of 2 GiB or more.
        state->totalBytes = -2;
        state->remainingBytes = 0;
        EXPECT_EQ(tavo::FileReadAdapter(buffer, &count, nullptr), 0u);
    }).join();
}

}  // namespace
