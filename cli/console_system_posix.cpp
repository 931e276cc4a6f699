// The POSIX side of the console: raw writes to standard error, reads of
// the answer, terminals, and closed standard streams.
#include "cli/console.h"
#include "cli/console_system.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tavo_cli {

void WriteToStandardError(const char *bytes, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(STDERR_FILENO, bytes, count);
        if (put <= 0) return;  // nowhere left to complain to
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

int ReadStandardInputByte() {
    unsigned char c;
    return ::read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

bool IsTerminal(StandardStream stream) {
    int fd = stream == StandardStream::INPUT ? STDIN_FILENO
             : stream == StandardStream::OUTPUT ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

namespace {

bool closedAtStart[3] = {false, false, false};  // written once, before any other thread

}  // namespace

bool EnsureStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        closedAtStart[fd] = true;
        // open takes the lowest free number, which is fd: the ones below are open.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;
    }
    return true;
}

bool WasClosedAtStart(StandardStream stream) {
    return closedAtStart[stream == StandardStream::INPUT ? STDIN_FILENO
                         : stream == StandardStream::OUTPUT ? STDOUT_FILENO : STDERR_FILENO];
}

}  // namespace tavo_cli
