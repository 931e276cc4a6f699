// What already stands at an output name, and the cases in which the tool
// writes into something that exists.
//
// A name is looked at without following a symbolic link.  A derived output
// name (FILE.tvc, or FILE for -d) is never opened for writing at all: the
// output is a new temporary file, created exclusively, that is linked or
// renamed onto the name (temp_output.h); so a FIFO, a device or a link that
// another user placed there is refused, or with -f replaced, but never
// written into, and swapping the name between a look and a use redirects
// nothing.
//
// A name given with -o that is a character device, a FIFO or a socket, or a
// symbolic link to one, is written into, as other tools do (-o /dev/null,
// -o /dev/stdout, -o /proc/self/fd/1): opened without creating anything,
// and then checked to be the very object that was looked at.  A link is
// followed for this only by the rule of folder_handle.h (no other user can
// have made it or replace it), hop by hop; a link to anything else is an
// existing name like a file, never written through.  A block device is not
// written at all.
#ifndef TAVO_CLI_OUTPUT_TARGET_H
#define TAVO_CLI_OUTPUT_TARGET_H

#include <string>

#include "cli/file_facts.h"
#include "cli/folder_handle.h"

namespace tavo_cli {

// 0 with the facts, ENOENT for a name that is free, or another errno value.
int InspectName(const std::string &path, FileFacts *facts);
int InspectName(const Folder &folder, const std::string &leaf, FileFacts *facts);

// Follows the symbolic link at leaf in folder, and the links it leads to,
// each only if NameIsFixed allows it, to the first name that is no link:
// its folder in *at, its name in *atLeaf and its facts in *facts.  A link
// of the kernel's own (/proc/PID/fd/N, whose target is an open object and
// not a name) is followed by the kernel, which *byKernel then says.  0, an
// errno value, or LINK_NOT_TRUSTED.
int FollowFixedLink(const Folder &folder, const std::string &leaf, Folder *at, std::string *atLeaf,
                    FileFacts *facts, bool *byKernel);

// Opens for writing the device, FIFO or socket that was seen at leaf in
// folder (following the kernel's link there if byKernel is set, else no
// link at all); nothing is created.  If what was opened is not that object
// (the name was swapped meanwhile) the result is NAME_SWAPPED and nothing
// was written.  Returns 0 with the descriptor in *fd, or an errno value.
int OpenNamedDevice(const Folder &folder, const std::string &leaf, const FileFacts &seen, bool byKernel, int *fd);

// Whether standard output is the file of that identity (an input, or where
// the links of an -o name led).
bool IsStandardOutput(const FileIdentity &identity);

bool IsTerminalFile(int fd);

}  // namespace tavo_cli

#endif
