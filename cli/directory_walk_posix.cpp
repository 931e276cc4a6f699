#include "cli/directory_walk.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo_cli {

namespace {

// Takes over folderFd.  Each level holds one descriptor while the levels
// below it are walked; a tree deeper than the descriptors allowed gives
// "too many open files" for the folders that cannot be opened.
void WalkFolder(int folderFd, const std::string &path, std::vector<WalkEntry> *entries) {
    DIR *folder = ::fdopendir(folderFd);
    if (!folder) {
        entries->push_back({path, FileKind::DIRECTORY, errno});
        ::close(folderFd);
        return;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(folder);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0) entries->push_back({path, FileKind::DIRECTORY, errno});
    std::sort(names.begin(), names.end());
    const int at = ::dirfd(folder);
    for (const std::string &name : names) {
        const std::string child = JoinPath(path, name);
        struct stat st;
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) entries->push_back({child, FileKind::SPECIAL, errno});  // ENOENT: gone meanwhile
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int childFd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // ELOOP or ENOTDIR: it was swapped for a link or a file since.
            if (childFd < 0) entries->push_back({child, FileKind::DIRECTORY, errno});
            else WalkFolder(childFd, child, entries);
        } else {
            entries->push_back({child, S_ISREG(st.st_mode) ? FileKind::REGULAR
                                       : S_ISLNK(st.st_mode) ? FileKind::SYMLINK : FileKind::SPECIAL, 0});
        }
    }
    ::closedir(folder);
}

}  // namespace

void WalkDirectory(const std::string &path, std::vector<WalkEntry> *entries) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        entries->push_back({path, FileKind::DIRECTORY, errno});
        return;
    }
    WalkFolder(fd, path, entries);
}

std::string JoinPath(const std::string &path, const std::string &name) {
    if (!path.empty() && path.back() == '/') return path + name;
    return path + "/" + name;
}

}  // namespace tavo_cli
