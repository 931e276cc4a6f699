// The files that the command-line tool writes put a 20-byte trailer (magic
// "TVCK", size, XXH64) after each stream.  Every reader of the format stops
// at the end marker, so the library's own PipeExtract and Extract read such
// a file as the bare stream, whatever follows the marker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include <tavo/compress_api.h>
#include "support/stream_harness.h"

namespace {

using tavo_test::Bytes;
using tavo_test::Pipe;

Bytes Hex(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// tavo's file for "abc": the stream, then magic, size 3 and XXH64("abc").
const Bytes ABC_FILE = Hex("0006C288190BF807" "5456434B" "0300000000000000" "990977ADF52CBC44");

struct CheckedFile {
    const char *name;
    Bytes plain;
};

class CheckedFileRead : public testing::TestWithParam<CheckedFile> {};

Bytes FileOf(const Bytes &plain) {
    if (plain == Bytes{'a', 'b', 'c'}) return ABC_FILE;
    Pipe pipe(plain);
    EXPECT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
    Bytes file = pipe.sink.data;
    // The trailer's numbers do not matter to the library: only that it
    // follows the end marker.
    Bytes trailer = Hex("5456434B" "0100000000000000" "0123456789ABCDEF");
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

TEST_P(CheckedFileRead, PipeExtractGivesThePlainBytes) {
    Pipe pipe(FileOf(GetParam().plain));
    EXPECT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
    EXPECT_EQ(pipe.sink.data, GetParam().plain);
}

TEST_P(CheckedFileRead, ExtractGivesThePlainBytes) {
    Bytes file = FileOf(GetParam().plain);
    FILE *in = std::tmpfile(), *out = std::tmpfile();
    ASSERT_TRUE(in && out);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), in), file.size());
    std::fflush(in);
    std::rewind(in);
    EXPECT_EQ(Extract(TAVO_FD_HANDLE(fileno(in)), TAVO_FD_HANDLE(fileno(out)), -1, nullptr), RESULT_OK);
    Bytes got(GetParam().plain.size() + 1);
    lseek(fileno(out), 0, SEEK_SET);
    got.resize(static_cast<size_t>(read(fileno(out), got.data(), got.size())));
    EXPECT_EQ(got, GetParam().plain);
    std::fclose(in);
    std::fclose(out);
}

Bytes Text(size_t n) {
    static const char words[] = "the trailer follows the end marker; ";
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(words[i % (sizeof words - 1)] ^ (i / 5000));
    return out;
}

INSTANTIATE_TEST_SUITE_P(Files, CheckedFileRead,
                         testing::Values(CheckedFile{"abc", Bytes{'a', 'b', 'c'}}, CheckedFile{"text_20000", Text(20000)}),
                         [](const testing::TestParamInfo<CheckedFile> &tested) { return std::string(tested.param.name); });

}  // namespace
