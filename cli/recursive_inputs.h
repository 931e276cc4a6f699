// -r: each input that is a folder stands for the files under it that the
// mode works on, as with gzip -r: compression takes every regular file
// without the .tvc suffix (each to FILE.tvc beside it), extraction, -t and
// -l every FILE.tvc, -b every regular file.  Symbolic links met in the
// walk are skipped, never followed, and so are devices, FIFOs and sockets
// (a note for each under -v); a folder that cannot be read is a failure
// that names it, and the rest is still done.  Inputs that are no folder
// stay as they are.
//
// The files are handed on by path: each is opened again by the job for
// its input (file_job.h), which refuses a link found at that name then,
// with -f too.
#ifndef TAVO_CLI_RECURSIVE_INPUTS_H
#define TAVO_CLI_RECURSIVE_INPUTS_H

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/file_job.h"

namespace tavo_cli {

// Replaces the folders among *inputs by their files, in order, and sets
// (*foundInWalk)[i] for each input i that the walk found.  FAILED after a
// folder could not be read (reported), else OK.
JobStatus ExpandFolders(const Options &o, std::vector<std::string> *inputs, std::vector<bool> *foundInWalk);

}  // namespace tavo_cli

#endif
