// A temporary file for tests of the file operations: made with a given
// content, opened as the test asks, and removed with every descriptor
// opened on it when the test is done.
#ifndef TAVO_TEST_TEMP_FILE_H
#define TAVO_TEST_TEMP_FILE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include "stream_harness.h"

namespace tavo_test {

class TempFile {
public:
    explicit TempFile(const Bytes &content = {}) {
        char name[] = "/tmp/tavo-file-test-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        close(fd);
    }
    ~TempFile() {
        for (int fd : open_) close(fd);
        unlink(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    TavoHandle Open(int flags) {
        int fd = open(path_.c_str(), flags);
        EXPECT_GT(fd, 0);
        open_.push_back(fd);
        return TAVO_FD_HANDLE(fd);
    }
    Bytes Content() const {
        Bytes out;
        FILE *f = fopen(path_.c_str(), "rb");
        for (int c; (c = fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
        fclose(f);
        return out;
    }

private:
    std::string path_;
    std::vector<int> open_;
};

}  // namespace tavo_test

#endif
