// The POSIX side of input_file.h and output_target.h.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/input_file.h"
#include "cli/output_target.h"

namespace tavo_cli {

namespace {

// FIFOs, sockets and character devices fall through to SPECIAL. SYMLINK can come only from a look
// that does not follow links, such as lstat.
FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::REGULAR;
    if (S_ISDIR(mode)) return FileKind::DIRECTORY;
    if (S_ISLNK(mode)) return FileKind::SYMLINK;
    if (S_ISBLK(mode)) return FileKind::BLOCK_DEVICE;
    return FileKind::SPECIAL;
}

// Sets every field of *facts, so a struct used before keeps nothing of its earlier file.
void Fill(const struct stat &st, FileFacts *facts) {
    facts->kind = KindOf(st.st_mode);
    facts->identity.device = static_cast<uint64_t>(st.st_dev);
    facts->identity.inode = static_cast<uint64_t>(st.st_ino);
    // A negative st_size becomes 0; the bare cast would turn -1 into the largest uint64_t.
    facts->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    facts->links = static_cast<uint64_t>(st.st_nlink);
    // The set-ID and sticky bits are left to the flags below: mode 04755 gives permissions 0755
    // and setUserId true.
    facts->permissions = static_cast<uint32_t>(st.st_mode & 0777);
    facts->setUserId = (st.st_mode & S_ISUID) != 0;
    facts->setGroupId = (st.st_mode & S_ISGID) != 0;
    facts->sticky = (st.st_mode & S_ISVTX) != 0;
    facts->owner = static_cast<uint32_t>(st.st_uid);
    facts->group = static_cast<uint32_t>(st.st_gid);
    facts->accessed = {static_cast<int64_t>(st.st_atim.tv_sec), static_cast<int64_t>(st.st_atim.tv_nsec)};
    facts->modified = {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
    facts->statusChanged = {static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

FileIdentity IdentityOf(const struct stat &st) {
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
}

}  // namespace

// *fd is set only on success. When noFollow meets a link as the last component, the result is
// ELOOP with *facts describing the link; that SYMLINK kind lets the caller tell it from a loop of
// links earlier in the path.
int OpenInput(const std::string &path, bool noFollow, int *fd, FileFacts *facts) {
    int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    int opened = ::open(path.c_str(), flags);
    if (opened < 0) {
        // Saved first, since lstat may overwrite errno.
        int error = errno;
        struct stat st;
        if (error == ELOOP && noFollow && ::lstat(path.c_str(), &st) == 0) Fill(st, facts);
        return error;
    }
    // Asked of the descriptor, not the path, so the facts belong to the opened file even if the
    // name has changed hands since.
    int error = DescribeOpenFile(opened, facts);
    if (error != 0) {
        ::close(opened);
        return error;
    }
    *fd = opened;
    return 0;
}

int OpenInput(const Folder &folder, const std::string &leaf, bool noFollow, int *fd, FileFacts *facts,
              FileIdentity *name) {
    int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    int opened = ::openat(folder.handle, leaf.c_str(), flags);
    if (opened < 0) {
        int error = errno;
        struct stat st;
        if (error == ELOOP && noFollow && ::fstatat(folder.handle, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            Fill(st, facts);
        return error;
    }
    int error = DescribeOpenFile(opened, facts);
    if (error != 0) {
        ::close(opened);
        return error;
    }
    struct stat st;
    *name = FileIdentity();
    // *name is what RemoveInput later compares. With links followed, a -> b gives b's identity in
    // facts but the link's own in *name, so that a removal takes a and leaves b. Otherwise the
    // name must still hold the opened file; if it does not, *name stays zero and RemoveInput
    // refuses.
    if (::fstatat(folder.handle, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        ((!noFollow && S_ISLNK(st.st_mode)) || IdentityOf(st) == facts->identity))
        *name = IdentityOf(st);
    *fd = opened;
    return 0;
}

int DescribeOpenFile(int fd, FileFacts *facts) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    Fill(st, facts);
    return 0;
}

// A failed close is reported but not retried: on Linux the descriptor is already released, and
// another thread may have been given its number.
int CloseFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// Fills the whole buffer or fails, without moving the descriptor's position. A short read
// continues where it stopped: 60 of 100 bytes leaves 40 to read at offset + 60.
int ReadAt(int fd, uint64_t offset, uint8_t *buffer, size_t count) {
    while (count > 0) {
        ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        // The file ended before count bytes, which pread itself does not count as an error.
        if (got == 0) return EIO;
        buffer += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return 0;
}

int RemoveName(const std::string &path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

// Between the look and the unlink only the folder's own users can change
// the name: the input's folder is the handle that was read from.
int RemoveInput(const Folder &folder, const std::string &leaf, const FileIdentity &expected) {
    struct stat st;
    if (::fstatat(folder.handle, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // A zero identity means OpenInput could not tie the name to what it opened, so it never
    // matches.
    if (expected == FileIdentity() || !(IdentityOf(st) == expected)) return NAME_SWAPPED;
    return ::unlinkat(folder.handle, leaf.c_str(), 0) == 0 ? 0 : errno;
}

// Follows links, unlike InspectName, and leaves *size alone when it returns false.
bool RegularFileSize(const std::string &path, uint64_t *size) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// A link is described itself, so one that leads nowhere still counts as an existing name, not as
// ENOENT.
int InspectName(const std::string &path, FileFacts *facts) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    Fill(st, facts);
    return 0;
}

int InspectName(const Folder &folder, const std::string &leaf, FileFacts *facts) {
    struct stat st;
    if (::fstatat(folder.handle, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    Fill(st, facts);
    return 0;
}

int OpenNamedDevice(const Folder &folder, const std::string &leaf, const FileFacts &seen, bool byKernel, int *fd) {
    // No O_CREAT: a name that vanished is an error, not a new file.  A FIFO
    // named with -o waits for its reader, as writing into a named pipe does.
    int opened = ::openat(folder.handle, leaf.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (byKernel ? 0 : O_NOFOLLOW));
    if (opened < 0) return errno;
    FileFacts now;
    int error = DescribeOpenFile(opened, &now);
    // The name may have been replaced between the look and the open, so the opened file is
    // compared with what was seen. Without O_TRUNC in the open, a regular file that took the name
    // is refused with its data intact.
    if (error == 0 && (now.kind != FileKind::SPECIAL || !(now.identity == seen.identity))) error = NAME_SWAPPED;
    if (error != 0) {
        ::close(opened);
        return error;
    }
    *fd = opened;
    return 0;
}

// If standard output is closed, fstat fails and no identity matches.
bool IsStandardOutput(const FileIdentity &identity) {
    struct stat st;
    return ::fstat(STANDARD_OUTPUT, &st) == 0 && IdentityOf(st) == identity;
}

bool IsTerminalFile(int fd) { return ::isatty(fd) == 1; }

}  // namespace tavo_cli
