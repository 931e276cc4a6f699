// The two calls file_streams.cpp needs of the operating system, given by
// file_streams_system_posix.cpp and file_streams_system_win32.cpp.
#ifndef TAVO_CLI_FILE_STREAMS_SYSTEM_H
#define TAVO_CLI_FILE_STREAMS_SYSTEM_H

#include <cstddef>
#include <cstdint>

namespace tavo_cli {

// Reads up to count bytes (count at most FD_BUFFER_SIZE): the number read,
// 0 at the end of the input, or -1 with errno set.  An interrupted call is
// made again.
long ReadFromDescriptor(int fd, uint8_t *buffer, size_t count);

// Writes up to count bytes: the number written (at least 1), or -1 with
// errno set.  An interrupted call is made again; a call that takes nothing
// is an error (EIO), so that a writer never spins on it.
long WriteToDescriptor(int fd, const uint8_t *data, size_t count);

}  // namespace tavo_cli

#endif
