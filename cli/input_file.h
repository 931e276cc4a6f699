// Opening an input and learning what it is.  The file is judged by the
// descriptor opened, never by a second look at the name, so a rename between
// the look and the open cannot change what is read.
#ifndef TAVO_CLI_INPUT_FILE_H
#define TAVO_CLI_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/file_facts.h"

namespace tavo_cli {

constexpr int STANDARD_INPUT = 0;

// Opens path for reading.  With noFollow a symbolic link at path is not
// followed: the result is then ELOOP and *facts says SYMLINK.  Returns 0 and
// the descriptor in *fd, or an errno value.
int OpenInput(const std::string &path, bool noFollow, int *fd, FileFacts *facts);

// The facts of an open descriptor (standard input included).  0 or errno.
int DescribeOpenFile(int fd, FileFacts *facts);

// 0 or errno: a failed close can be the first report of a failed write.
int CloseFile(int fd);

// Reads exactly count bytes at offset of a regular file, without moving
// its position.  0 or errno (EIO if the file is shorter).
int ReadAt(int fd, uint64_t offset, uint8_t *buffer, size_t count);

// Removes the name.  0 or errno.
int RemoveName(const std::string &path);

// The size of the regular file at path (following links), if it is one.
bool RegularFileSize(const std::string &path, uint64_t *size);

}  // namespace tavo_cli

#endif
