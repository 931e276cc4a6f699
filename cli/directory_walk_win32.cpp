// Windows: FindFirstFileW on "FOLDER\*".  A symbolic link or junction (a
// reparse point of those tags) is listed as a link and never entered; names
// are UTF-16 inside and UTF-8 in the list, sorted as UTF-8, in the order
// of the POSIX tool.
#include "cli/directory_walk.h"

#include <algorithm>

#include <windows.h>

#include "cli/win32_text.h"

namespace tavo_cli {

namespace {

struct Found {
    std::string name;
    DWORD attributes;
    DWORD tag;
};

void WalkFolder(const std::string &path, std::vector<WalkEntry> *entries) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(WideFromUtf8(JoinPath(path, "*")).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) entries->push_back({path, FileKind::DIRECTORY, ErrnoFromWindowsError(error)});
        return;
    }
    std::vector<Found> found;
    do {
        const std::string name = Utf8FromWide(data.cFileName, wcslen(data.cFileName));
        if (name != "." && name != "..") found.push_back({name, data.dwFileAttributes, data.dwReserved0});
    } while (FindNextFileW(search, &data));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) entries->push_back({path, FileKind::DIRECTORY, ErrnoFromWindowsError(error)});
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.name < b.name; });
    for (const Found &f : found) {
        const std::string child = JoinPath(path, f.name);
        const bool link = (f.attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                          (f.tag == IO_REPARSE_TAG_SYMLINK || f.tag == IO_REPARSE_TAG_MOUNT_POINT);
        if (link) entries->push_back({child, FileKind::SYMLINK, 0});
        else if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) WalkFolder(child, entries);
        else entries->push_back({child, FileKind::REGULAR, 0});
    }
}

}  // namespace

void WalkDirectory(const std::string &path, std::vector<WalkEntry> *entries) { WalkFolder(path, entries); }

std::string JoinPath(const std::string &path, const std::string &name) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return path + name;
    return path + "/" + name;
}

}  // namespace tavo_cli
