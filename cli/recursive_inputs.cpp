/*
 * Builds a second list in which folders give way to the walk's entries that suit the mode. That
 * list and the flags grow in step, so one index serves both. A failed entry is reported and the
 * loop goes on.
 */
#include "cli/recursive_inputs.h"

#include "cli/console.h"
#include "cli/directory_walk.h"
#include "cli/output_target.h"

namespace tavo_cli {

namespace {

void Note(const Options &o, const std::string &path, const char *why) {
    // Printed like a failure, but the status stays as it was.
    if (o.verbosity == Verbosity::VERBOSE) ReportFailure(path, why);
}

}  // namespace

JobStatus ExpandFolders(const Options &o, std::vector<std::string> *inputs, std::vector<bool> *foundInWalk) {
    JobStatus status = JobStatus::OK;
    // Kept apart because the loop is still iterating over *inputs.
    std::vector<std::string> expanded;
    foundInWalk->clear();
    for (const std::string &input : *inputs) {
        FileFacts facts;
        // The order matters: facts is read only after InspectName succeeds. A name that cannot be
        // inspected stays in the list.
        if (input == STDIO_NAME || InspectName(input, &facts) != 0 || facts.kind != FileKind::DIRECTORY) {
            expanded.push_back(input);
            foundInWalk->push_back(false);
            continue;
        }
        std::vector<WalkEntry> entries;
        WalkDirectory(input, &entries);
        for (const WalkEntry &entry : entries) {
            if (entry.error != 0) {
                ReportFailure(entry.path, DescribeErrno(entry.error));
                status = JobStatus::FAILED;
            } else if (entry.kind == FileKind::SYMLINK) {
                Note(o, entry.path, "symbolic link skipped");
            } else if (entry.kind != FileKind::REGULAR) {
                Note(o, entry.path, "not a regular file, skipped");
            } else if (o.mode == Mode::BENCH ||
                       !(o.mode == Mode::COMPRESS ? CompressedName(entry.path) : ExtractedName(entry.path)).empty()) {
                // An empty derived name means the mode passes the file over; extraction does so
                // without a note.
                expanded.push_back(entry.path);
                foundInWalk->push_back(true);
            } else if (o.mode == Mode::COMPRESS) {
                Note(o, entry.path, "already has the .tvc suffix, skipped");
            }
        }
    }
    *inputs = expanded;
    return status;
}

}  // namespace tavo_cli
