// The folder of a named file, opened once.
//
// Every name that the tool opens, creates, renames or removes for an input
// or an output is looked up in a handle of its folder that was taken once,
// at the start, and never by its path again.  Another user who swaps a
// folder on the path for a symbolic link afterwards (renameat2 with
// RENAME_EXCHANGE, in a shared sticky folder) redirects nothing: the handle
// still holds the folder that was opened.
//
// The walk to the folder opens each component from the handle of the one
// before (from / or the current folder), and the kernel follows no link on
// the way.  A symbolic link met there is followed by the walk itself, and
// only when no other user can have placed it or can replace it: it lies in
// a folder of root or of ours that no one else may write to, or it is root's
// or ours in a sticky folder of root or ours.  Its target is walked by the
// same rule.  Any other link is refused (LINK_NOT_TRUSTED), since the name
// that was typed may lead elsewhere by the time it is used: /dev/fd and
// /proc/self pass, a link that another user made in /tmp does not.  (gzip
// follows every link it is given; this is the form that stays safe when
// root works in a folder that others can write.)
//
// Windows: the C runtime offers no such handles, and none of the swaps
// above is open to an unprivileged user there; the folder is the directory
// part of the name, and the names used are joined to it.
#ifndef TAVO_CLI_FOLDER_HANDLE_H
#define TAVO_CLI_FOLDER_HANDLE_H

#include <string>

#include "cli/file_facts.h"

namespace tavo_cli {

// Not errno values.  LINK_NOT_TRUSTED: the path passes through a symbolic
// link that another user could have made or could replace.  NAME_SWAPPED:
// a name denoted another object when it was used than when it was looked
// at.
constexpr int NAME_SWAPPED = -1;
constexpr int LINK_NOT_TRUSTED = -2;

class Folder {
public:
    Folder() = default;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder() { Close(); }
    void Close();

    int handle = -1;     // POSIX: the open folder
    std::string prefix;  // Windows: the directory part, with its separator
};

// Opens the folder of path and gives the last component in *leaf (".."
// and "." too, and "." for a path that ends in a slash).  With from set, a
// relative path starts there instead of the current folder.  0, an errno
// value, or LINK_NOT_TRUSTED.
int OpenFolderOf(const std::string &path, Folder *folder, std::string *leaf, const Folder *from = nullptr);

// Whether no other user can have made the name, or can replace it: the rule
// by which the walk follows links.  name holds the facts of a name in folder.
bool NameIsFixed(const Folder &folder, const FileFacts &name);

// Whether we may replace the name by the rule that unlinking it obeys for
// anyone but root: in a sticky folder, only the owner of the name or of the
// folder may.  gzip removes the old name first, so this is what it could
// replace as a user.  Root is held to the same rule, and owning a sticky
// folder does not count for it: root owns /tmp, which says nothing of whose
// the names in it are.
bool MayReplaceName(const Folder &folder, const FileFacts &name);

}  // namespace tavo_cli

#endif
