// -r: what lies under a folder, found without following symbolic links.
//
// Each folder is opened from its parent's handle, by its name alone and
// without following a link (openat with O_NOFOLLOW and O_DIRECTORY, then
// fdopendir), so a folder that is swapped for a link while the walk runs is
// not entered, and a link is never a way out of the tree.  The entries are
// listed; what is done with each is the caller's (recursive_inputs.h).
// Given by directory_walk_posix.cpp and directory_walk_win32.cpp.
#ifndef TAVO_CLI_DIRECTORY_WALK_H
#define TAVO_CLI_DIRECTORY_WALK_H

#include <string>
#include <vector>

#include "cli/file_facts.h"

namespace tavo_cli {

struct WalkEntry {
    std::string path;  // the folder's path, "/", the name
    FileKind kind;     // REGULAR, SYMLINK or SPECIAL (folders are entered, not listed)
    int error;         // not 0: the folder or entry at path could not be read (an errno value)
};

// Appends every entry under the folder at path, depth first, the names of
// each folder in byte order (so that -c -r writes its members in an order
// that does not depend on the file system).
void WalkDirectory(const std::string &path, std::vector<WalkEntry> *entries);

// path, "/" unless it ends in one, and name.
std::string JoinPath(const std::string &path, const std::string &name);

}  // namespace tavo_cli

#endif
