// Compress and Extract writing into a pipe whose reader has gone: the call
// returns RESULT_WRITE_ERROR and the calling process lives on, though it
// leaves SIGPIPE at its default action, which would end it.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include "support/stream_harness.h"

namespace {

using tavo_test::Bytes;
using tavo_test::Pipe;

bool SigpipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

bool SigpipeBlocked() {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, SIGPIPE) == 1;
}

// A file holding the given bytes, opened for reading at its start.
int SourceWith(const Bytes &content) {
    FILE *file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    int fd = dup(fileno(file));
    std::fclose(file);
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

struct BrokenPipeCase {
    const char *name;
    bool extract;
    bool callerBlocks;  // the caller has SIGPIPE blocked already
};

class BrokenPipe : public testing::TestWithParam<BrokenPipeCase> {};

TEST_P(BrokenPipe, ReturnsWriteErrorAndLeavesTheSignalAsTheCallerHadIt) {
    const BrokenPipeCase &c = GetParam();
    struct sigaction defaultAction = {}, before;
    defaultAction.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &defaultAction, &before), 0);
    sigset_t pipeSet, maskBefore;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(c.callerBlocks ? SIG_BLOCK : SIG_UNBLOCK, &pipeSet, &maskBefore);

    Bytes plain(100000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    Bytes input = plain;
    if (c.extract) {
        Pipe pipe(plain);
        ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
        input = pipe.sink.data;
    }
    int source = SourceWith(input);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // nobody will read

    TavoHandle in = TAVO_FD_HANDLE(source), out = TAVO_FD_HANDLE(ends[1]);
    int32_t result = c.extract ? Extract(in, out, -1, nullptr) : Compress(in, out, -1, nullptr);
    EXPECT_EQ(result, RESULT_WRITE_ERROR);
    EXPECT_EQ(SigpipeBlocked(), c.callerBlocks);
    // A caller that blocks the signal keeps what the system raised for it.
    EXPECT_EQ(SigpipePending(), c.callerBlocks);
    if (SigpipePending()) {
        const struct timespec noWait = {0, 0};
        sigtimedwait(&pipeSet, nullptr, &noWait);
    }

    close(source);
    close(ends[1]);
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    sigaction(SIGPIPE, &before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, BrokenPipe,
    testing::Values(BrokenPipeCase{"Compress", false, false}, BrokenPipeCase{"Extract", true, false},
                    BrokenPipeCase{"CompressCallerBlocks", false, true},
                    BrokenPipeCase{"ExtractCallerBlocks", true, true}),
    [](const testing::TestParamInfo<BrokenPipeCase> &tested) { return std::string(tested.param.name); });

}  // namespace
