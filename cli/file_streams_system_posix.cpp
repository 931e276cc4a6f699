/*
 * Both calls loop only on EINTR, when no byte has been transferred yet, so repeating one loses and
 * duplicates nothing; a short count goes back as it is.
 */
#include "cli/file_streams_system.h"

#include <cerrno>

#include <unistd.h>

namespace tavo_cli {

long ReadFromDescriptor(int fd, uint8_t *buffer, size_t count) {
    for (;;) {
        ssize_t got = ::read(fd, buffer, count);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

long WriteToDescriptor(int fd, const uint8_t *data, size_t count) {
    for (;;) {
        ssize_t put = ::write(fd, data, count);
        if (put > 0) return static_cast<long>(put);
        if (put == 0) {
            errno = EIO;
            return -1;
        }
        if (errno != EINTR) return -1;
    }
}

}  // namespace tavo_cli
