// The Windows side of folder_handle.h: the folder is the directory part of
// the name (see there why), and no link is judged, since no name is opened
// through one.
#include <cerrno>
#include <string>

#include "cli/folder_handle.h"
#include "cli/output_target.h"

namespace tavo_cli {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool IsAbsolute(const std::string &path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

}  // namespace

void Folder::Close() { prefix.clear(); }

int OpenFolderOf(const std::string &path, Folder *folder, std::string *leaf, const Folder *from) {
    folder->Close();
    if (path.empty()) return ENOENT;
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
    folder->prefix = (from && !IsAbsolute(path) ? from->prefix : std::string()) + path.substr(0, cut);
    *leaf = path.substr(cut);
    if (leaf->empty()) *leaf = ".";
    return 0;
}

bool NameIsFixed(const Folder &, const FileFacts &) { return false; }

bool MayReplaceName(const Folder &, const FileFacts &) { return true; }

int FollowFixedLink(const Folder &, const std::string &, Folder *, std::string *, FileFacts *, bool *) {
    return LINK_NOT_TRUSTED;
}

}  // namespace tavo_cli
