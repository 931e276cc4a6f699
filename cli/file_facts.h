// What the tool knows of a file, in words that do not depend on the
// operating system: the inputs and outputs are judged by these, and only the
// files named *_posix.cpp (or a port's own) fill them in.
#ifndef TAVO_CLI_FILE_FACTS_H
#define TAVO_CLI_FILE_FACTS_H

#include <cstdint>

namespace tavo_cli {

// Two names denote the same file when these agree.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity &o) const { return device == o.device && inode == o.inode; }
};

enum class FileKind { REGULAR, DIRECTORY, SYMLINK, SPECIAL };  // SPECIAL: device, FIFO, socket

struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct FileFacts {
    FileKind kind = FileKind::REGULAR;
    FileIdentity identity;
    uint64_t size = 0;          // regular files
    uint64_t links = 1;
    uint32_t permissions = 0;   // the nine rwx bits
    bool setUserId = false, setGroupId = false, sticky = false;
    uint32_t owner = 0, group = 0;
    FileTime accessed, modified;
};

}  // namespace tavo_cli

#endif
