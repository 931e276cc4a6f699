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

// SPECIAL: a character device, FIFO or socket, which is written into as a
// stream; a block device holds data in place, like a file.
enum class FileKind { REGULAR, DIRECTORY, SYMLINK, SPECIAL, BLOCK_DEVICE };

struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const FileTime &o) const { return seconds == o.seconds && nanoseconds == o.nanoseconds; }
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
    FileTime statusChanged;     // 0 where the system keeps none
};

}  // namespace tavo_cli

#endif
