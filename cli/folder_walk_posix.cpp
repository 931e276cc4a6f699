// The POSIX side of folder_handle.h.
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "cli/folder_handle.h"
#include "cli/input_file.h"
#include "cli/output_target.h"

namespace tavo_cli {

namespace {

// O_PATH where there is one: a folder that may be searched but not listed
// (mode 0711) opens too.
#ifdef O_PATH
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// The kernel allows 40 links in one lookup; so does the walk.
constexpr int MAX_LINKS = 40;
// A component that is a link at one look and a folder at the next is being
// swapped; it is looked at again a few times before the walk gives up.
constexpr int MAX_RETRIES = 8;

bool Ours(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool FixedIn(const struct stat &folder, uid_t nameOwner) {
    if (!Ours(folder.st_uid)) return false;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return (folder.st_mode & S_ISVTX) != 0 && Ours(nameOwner);
}

void SplitInto(const std::string &path, std::deque<std::string> *parts, bool atFront) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) found.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (atFront)
        parts->insert(parts->begin(), found.begin(), found.end());
    else
        parts->insert(parts->end(), found.begin(), found.end());
}

// 0 and the target, or errno.
int ReadLink(int dir, const std::string &name, std::string *target) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t got = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
        if (got < 0) return errno;
        if (static_cast<size_t>(got) < buffer.size()) {
            target->assign(buffer.data(), static_cast<size_t>(got));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int OpenStart(bool absolute, const Folder *from) {
    if (!absolute && from) return ::fcntl(from->handle, F_DUPFD_CLOEXEC, 0);
    return ::open(absolute ? "/" : ".", FOLDER_FLAGS);
}

// Walks parts from *fd, which it replaces by the handle of the last folder.
// 0 or an errno value or LINK_NOT_TRUSTED; *fd stays a handle to close.
int Walk(std::deque<std::string> parts, int *fd) {
    int links = 0, retries = 0;
    while (!parts.empty()) {
        std::string part = parts.front();
        if (part == ".") {
            parts.pop_front();
            continue;
        }
        int next = ::openat(*fd, part.c_str(), FOLDER_FLAGS);
        if (next >= 0) {
            ::close(*fd);
            *fd = next;
            parts.pop_front();
            continue;
        }
        int error = errno;
        if (error != ELOOP && error != ENOTDIR) return error;
        struct stat name, folder;
        if (::fstatat(*fd, part.c_str(), &name, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (S_ISDIR(name.st_mode) && ++retries <= MAX_RETRIES) continue;
        if (!S_ISLNK(name.st_mode)) return error;
        if (::fstat(*fd, &folder) != 0) return errno;
        if (!FixedIn(folder, name.st_uid)) return LINK_NOT_TRUSTED;
        if (++links > MAX_LINKS) return ELOOP;
        std::string target;
        error = ReadLink(*fd, part, &target);
        if (error != 0) return error;
        parts.pop_front();
        SplitInto(target, &parts, true);
        if (!target.empty() && target[0] == '/') {
            int root = ::open("/", FOLDER_FLAGS);
            if (root < 0) return errno;
            ::close(*fd);
            *fd = root;
        }
    }
    return 0;
}

// The links of /proc (/proc/PID/fd/N) lead to open objects, a pipe or a
// socket as well as a file, which no walk by name can reach.
bool OnProcFileSystem(int folder) {
#ifdef __linux__
    constexpr long PROC_MAGIC = 0x9fa0;
    struct statfs fs;
    return ::fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) == PROC_MAGIC;
#else
    (void)folder;
    return false;
#endif
}

// The facts of what the name leads to, by the kernel's lookup.
int FactsFollowing(int folder, const std::string &name, FileFacts *facts) {
#ifdef O_PATH
    int fd = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
#else
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) return errno;
    int error = DescribeOpenFile(fd, facts);
    ::close(fd);
    return error;
}

}  // namespace

void Folder::Close() {
    if (handle >= 0) ::close(handle);
    handle = -1;
}

int OpenFolderOf(const std::string &path, Folder *folder, std::string *leaf, const Folder *from) {
    folder->Close();
    if (path.empty()) return ENOENT;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf->empty()) *leaf = ".";
    int fd = OpenStart(path[0] == '/', from);
    if (fd < 0) return errno;
    std::deque<std::string> parts;
    SplitInto(dir, &parts, false);
    int error = Walk(parts, &fd);
    if (error != 0) {
        ::close(fd);
        return error;
    }
    folder->handle = fd;
    return 0;
}

bool NameIsFixed(const Folder &folder, const FileFacts &name) {
    struct stat st;
    return ::fstat(folder.handle, &st) == 0 && FixedIn(st, static_cast<uid_t>(name.owner));
}

bool MayReplaceName(const Folder &folder, const FileFacts &name) {
    struct stat st;
    if (::fstat(folder.handle, &st) != 0) return false;
    if ((st.st_mode & S_ISVTX) == 0) return true;
    uid_t us = ::geteuid();
    return name.owner == us || (st.st_uid == us && us != 0);
}

int FollowFixedLink(const Folder &folder, const std::string &leaf, Folder *at, std::string *atLeaf,
                    FileFacts *facts, bool *byKernel) {
    *byKernel = false;
    at->Close();
    at->handle = ::fcntl(folder.handle, F_DUPFD_CLOEXEC, 0);
    if (at->handle < 0) return errno;
    *atLeaf = leaf;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        int error = InspectName(*at, *atLeaf, facts);
        if (error != 0) return error;
        if (facts->kind != FileKind::SYMLINK) return 0;
        if (!NameIsFixed(*at, *facts)) return LINK_NOT_TRUSTED;
        if (OnProcFileSystem(at->handle)) {
            *byKernel = true;
            return FactsFollowing(at->handle, *atLeaf, facts);
        }
        std::string target;
        error = ReadLink(at->handle, *atLeaf, &target);
        if (error != 0) return error;
        Folder next;
        error = OpenFolderOf(target, &next, atLeaf, at);
        if (error != 0) return error;
        at->Close();
        at->handle = next.handle;
        next.handle = -1;
    }
    return ELOOP;
}

}  // namespace tavo_cli
