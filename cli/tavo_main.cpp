// tavo: compress and extract files from a shell, the way gzip does, on the
// TavoCompress library.
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/bench_mode.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/file_job.h"
#include "cli/input_file.h"
#include "cli/list_mode.h"
#include "cli/output_target.h"
#include "cli/progress_bar.h"
#include "cli/recursive_inputs.h"
#include "cli/temp_output.h"
#include "cli/worker_pool.h"

using namespace tavo_cli;

namespace {

bool WritesStdout(const Options &o, const std::string &input) {
    if (o.mode == Mode::TEST) return false;
    return o.toStdout || (o.hasOutput ? o.output == STDIO_NAME : input == STDIO_NAME);
}

// The size of all inputs, when every one has a size known in advance.
bool TotalInputSize(const Options &o, uint64_t *total) {
    *total = 0;
    bool known = true;
    for (const std::string &input : o.inputs) {
        uint64_t size = 0;
        FileFacts facts;
        if (input == STDIO_NAME) {
            if (DescribeOpenFile(STANDARD_INPUT, &facts) == 0 && facts.kind == FileKind::REGULAR) *total += facts.size;
            else known = false;
        } else if (RegularFileSize(input, &size)) {
            *total += size;
        }  // a missing file only fails; it adds nothing
        else if (InspectName(input, &facts) == 0) {
            known = false;
        }
    }
    return known;
}

// The progress bar shares the screen with the data when the output is the
// terminal too; it stays away then unless forced.
bool ShowsBar(const Options &o, bool anyStdout) {
    return o.progress == ProgressChoice::ALWAYS ||
           (o.progress == ProgressChoice::AUTO && o.verbosity != Verbosity::QUIET &&
            IsTerminal(StandardStream::ERROR) && !(anyStdout && IsTerminal(StandardStream::OUTPUT)));
}

JobStatus RunFiles(const Options &options, const std::vector<bool> &foundInWalk) {
    StartInterruptGuard();
    bool anyStdout = false, readsStdin = false;
    for (const std::string &input : options.inputs) {
        anyStdout = anyStdout || WritesStdout(options, input);
        readsStdin = readsStdin || input == STDIO_NAME;
    }
    if (options.removeInput && options.verbosity != Verbosity::QUIET &&
        (options.toStdout || options.mode == Mode::TEST || (options.hasOutput && options.output == STDIO_NAME)))
        ReportProblem("--rm ignored: inputs are kept when nothing is written to a file");

    JobContext context;
    context.options = &options;
    context.mayAsk = !readsStdin && IsTerminal(StandardStream::INPUT) && IsTerminal(StandardStream::ERROR);
    context.newPermissions = NewFilePermissions();
    bool showBar = ShowsBar(options, anyStdout);
    uint64_t total = 0;
    bool totalKnown = TotalInputSize(options, &total);
    ProgressBar bar(total, totalKnown, options.inputs.size(), options.progress == ProgressChoice::ALWAYS);
    context.progress = showBar ? &bar : nullptr;
    if (showBar) bar.Start();

    // Standard output takes the outputs one after another, in order; the
    // threads that files do not take go into the streams (worker_pool.h).
    const ThreadPlan plan = PlanThreads(options.threads);
    if (options.verbosity == Verbosity::VERBOSE && !CapNote(plan).empty()) ReportProblem(CapNote(plan));
    const unsigned threads = plan.threads;
    size_t count = options.inputs.size();
    unsigned workers = anyStdout ? 1 : count < threads ? static_cast<unsigned>(count) : threads;
    JobStatus status = RunOnWorkers(count, workers, [&](size_t i, unsigned worker, WorkAreas &areas) {
        return ProcessInput(context, options.inputs[i], areas, StreamThreads(threads, workers, worker),
                            i < foundInWalk.size() && foundInWalk[i]);
    });
    bar.Stop();
    return status;
}

// The help, the version, the benchmark's report and the listing go to
// standard output, and the listing reads "-" from standard input: a stream
// that was closed is a failure (console.h).  A file job judges the streams
// it uses itself.  True after the failure was reported.
bool NeedsClosedStream(const Options &o) {
    bool writesStdout = o.showHelp || o.showVersion || o.mode == Mode::BENCH || o.mode == Mode::LIST;
    if (writesStdout && WasClosedAtStart(StandardStream::OUTPUT)) {
        ReportFailure("(stdout)", DescribeErrno(EBADF));
        return true;
    }
    bool readsStdin = false;
    for (const std::string &input : o.inputs) readsStdin = readsStdin || input == STDIO_NAME;
    if (o.mode == Mode::LIST && readsStdin && WasClosedAtStart(StandardStream::INPUT)) {
        ReportFailure(InputLabel(STDIO_NAME), DescribeErrno(EBADF));
        return true;
    }
    return false;
}

int RunTool(int argc, char **argv) {
    Options options;
    std::string message;
    if (ParseOptions(argc, argv, &options, &message) != ParseResult::OK) {
        ReportProblem(message);
        std::fputs("Try 'tavo --help' for more information.\n", stderr);
        return 1;
    }
    if (NeedsClosedStream(options)) return 1;
    if (options.showHelp) {
        PrintHelp();
        return 0;
    }
    if (options.showVersion) {
        PrintVersion();
        return 0;
    }
    std::vector<bool> foundInWalk;
    JobStatus found = options.recursive ? ExpandFolders(options, &options.inputs, &foundInWalk) : JobStatus::OK;
    if (options.mode == Mode::BENCH)
        return ExitStatus(Worse(found, RunBenchmark(options) == 0 ? JobStatus::OK : JobStatus::FAILED));
    if (options.mode == Mode::LIST) {
        WorkAreasPtr areas = NewWorkAreas();
        if (!areas) {
            ReportNoMemory(nullptr);
            return 1;
        }
        return ExitStatus(Worse(found, RunListing(options, *areas)));
    }
    return ExitStatus(Worse(found, RunFiles(options, foundInWalk)));
}

}  // namespace

int main(int argc, char **argv) {
    if (!EnsureStandardStreams()) return 1;
    // A job reports its own failed allocations (file_job.h); this is for
    // those around the jobs, where no output is open.
    try {
        return RunTool(argc, argv);
    } catch (const std::bad_alloc &) {
        ReportNoMemory(nullptr);
        return 1;
    }
}
