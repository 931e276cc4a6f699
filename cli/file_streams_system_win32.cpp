// The C runtime's descriptors, all in binary mode (tavo_entry_win32.cpp),
// which take a count of at most UINT_MAX; a request is cut to
// FD_BUFFER_SIZE, far below that.
#include "cli/file_streams_system.h"

#include <cerrno>

#include <io.h>

#include "cli/file_streams.h"

namespace tavo_cli {

namespace {

unsigned Piece(size_t count) { return static_cast<unsigned>(count < FD_BUFFER_SIZE ? count : FD_BUFFER_SIZE); }

}  // namespace

long ReadFromDescriptor(int fd, uint8_t *buffer, size_t count) { return _read(fd, buffer, Piece(count)); }

long WriteToDescriptor(int fd, const uint8_t *data, size_t count) {
    int put = _write(fd, data, Piece(count));
    if (put == 0) {
        errno = EIO;  // no progress: a full pipe or device that takes nothing
        return -1;
    }
    return put;
}

}  // namespace tavo_cli
