// Opening an input and learning what it is.  The file is judged by the
// descriptor opened, never by a second look at the name, so a rename between
// the look and the open cannot change what is read.
#ifndef TAVO_CLI_INPUT_FILE_H
#define TAVO_CLI_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/file_facts.h"
#include "cli/folder_handle.h"

namespace tavo_cli {

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;

// Opens path for reading.  With noFollow a symbolic link at path is not
// followed: the result is then ELOOP and *facts says SYMLINK.  Returns 0 and
// the descriptor in *fd, or an errno value.
int OpenInput(const std::string &path, bool noFollow, int *fd, FileFacts *facts);

// The same for the name leaf in folder.  *name is what the name held just
// after the open, for RemoveInput: the file that was opened, or (noFollow
// unset) the link that led to it; {0, 0} if it held neither by then.
int OpenInput(const Folder &folder, const std::string &leaf, bool noFollow, int *fd, FileFacts *facts,
              FileIdentity *name);

// The facts of an open descriptor (standard input included).  0 or errno.
int DescribeOpenFile(int fd, FileFacts *facts);

// 0 or errno: a failed close can be the first report of a failed write.
int CloseFile(int fd);

// Reads exactly count bytes at offset of a regular file, without moving
// its position.  0 or errno (EIO if the file is shorter).
int ReadAt(int fd, uint64_t offset, uint8_t *buffer, size_t count);

// Removes the name.  0 or errno.
int RemoveName(const std::string &path);

// Removes leaf from folder if it still holds expected (see OpenInput):
// 0, an errno value, or NAME_SWAPPED with the name left alone.
int RemoveInput(const Folder &folder, const std::string &leaf, const FileIdentity &expected);

// The size of the regular file at path (following links), if it is one.
bool RegularFileSize(const std::string &path, uint64_t *size);

}  // namespace tavo_cli

#endif
