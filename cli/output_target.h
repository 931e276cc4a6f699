// What already stands at an output name, and the one case in which the tool
// writes into something that exists.
//
// A name is looked at without following a symbolic link.  A derived output
// name (FILE.tvc, or FILE for -d) is never opened for writing at all: the
// output is a new temporary file, created exclusively, that is linked or
// renamed onto the name (temp_output.h); so a FIFO, a device or a link that
// another user placed there is refused, or with -f replaced, but never
// written into, and swapping the name between a look and a use redirects
// nothing.  Only a device or FIFO named with -o (-o /dev/null) is written
// into, opened without following links and then checked to be the very
// object that was looked at.
#ifndef TAVO_CLI_OUTPUT_TARGET_H
#define TAVO_CLI_OUTPUT_TARGET_H

#include <string>

#include "cli/file_facts.h"

namespace tavo_cli {

// 0 with the facts, ENOENT for a name that is free, or another errno value.
int InspectName(const std::string &path, FileFacts *facts);

// Not an errno value: the name denoted another object when it was opened
// than when it was looked at.
constexpr int NAME_SWAPPED = -1;

// Opens for writing the device or FIFO that InspectName saw at path: no link
// is followed and nothing is created.  If what was opened is not that object
// (the name was swapped meanwhile) the result is NAME_SWAPPED and nothing
// was written.  Returns 0 with the descriptor in *fd, or an errno value.
int OpenNamedDevice(const std::string &path, const FileFacts &seen, int *fd);

bool IsTerminalFile(int fd);

}  // namespace tavo_cli

#endif
