// One input from the command line, start to end: open it, choose and check
// the output, run the library into a temporary file (or standard output, or
// nothing for -t), move the result into place, remove the input for --rm,
// and report.  Every failure prints one line naming the file and the cause
// and leaves no output behind; the target and the input stay as they were.
#ifndef TAVO_CLI_FILE_JOB_H
#define TAVO_CLI_FILE_JOB_H

#include <cstdint>
#include <string>

#include "cli/cli_options.h"
#include "cli/engine_runs.h"
#include "cli/progress_bar.h"

namespace tavo_cli {

struct JobContext {
    const Options *options;
    ProgressBar *progress;    // null when no bar is drawn
    bool mayAsk;              // the overwrite question can be asked
    uint32_t newPermissions;  // for outputs of standard input: 0666 less the umask
};

// The exit status of a run is the worst of its inputs'.
enum class JobStatus { OK = 0, FAILED = 1, WARNING = 2 };
JobStatus Worse(JobStatus a, JobStatus b);
int ExitStatus(JobStatus status);

// streamThreads: the threads that compress this input's stream (1: the
// plain stream of one thread, without threads of the library's own).
// foundInWalk: the input is a file that -r found (recursive_inputs.h).
JobStatus ProcessInput(const JobContext &context, const std::string &input, WorkAreas &areas,
                       unsigned streamThreads, bool foundInWalk = false);

// The output name that compression or extraction derives from an input
// name; empty if there is none (extraction of a name without the suffix).
std::string CompressedName(const std::string &input);
std::string ExtractedName(const std::string &input);

// "(stdin)" for standard input, else the name.
std::string InputLabel(const std::string &input);

}  // namespace tavo_cli

#endif
