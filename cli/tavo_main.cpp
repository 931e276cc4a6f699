// tavo: compress and extract files from a shell, the way gzip does, on the
// TavoCompress engines.
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/bench_mode.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/file_job.h"
#include "cli/progress_bar.h"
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
        struct stat st;
        int result = input == STDIO_NAME ? ::fstat(STDIN_FILENO, &st) : ::stat(input.c_str(), &st);
        if (result == 0 && S_ISREG(st.st_mode))
            *total += static_cast<uint64_t>(st.st_size);
        else if (result == 0 || input == STDIO_NAME)
            known = false;  // a missing file only fails; it adds nothing
    }
    return known;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    std::string message;
    if (ParseOptions(argc, argv, &options, &message) != ParseResult::OK) {
        ReportProblem(message);
        std::fputs("Try 'tavo --help' for more information.\n", stderr);
        return 2;
    }
    if (options.showHelp) {
        PrintHelp();
        return 0;
    }
    if (options.showVersion) {
        PrintVersion();
        return 0;
    }
    if (options.mode == Mode::BENCH) return RunBenchmark(options);

    StartInterruptGuard();

    bool anyStdout = false, readsStdin = false;
    for (const std::string &input : options.inputs) {
        anyStdout = anyStdout || WritesStdout(options, input);
        readsStdin = readsStdin || input == STDIO_NAME;
    }
    if (options.removeInput && options.verbosity != Verbosity::QUIET &&
        (options.toStdout || options.mode == Mode::TEST || (options.hasOutput && options.output == STDIO_NAME)))
        ReportProblem("--rm ignored: inputs are kept when nothing is written to a file");

    mode_t mask = ::umask(0);
    ::umask(mask);
    JobContext context;
    context.options = &options;
    context.mayAsk = !readsStdin && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
    context.newFileMode = 0666 & ~mask;

    // The bar shares the screen with the data when the output is the
    // terminal too; it stays away then unless forced.
    bool showBar = options.progress == ProgressChoice::ALWAYS ||
                   (options.progress == ProgressChoice::AUTO && options.verbosity != Verbosity::QUIET &&
                    ::isatty(STDERR_FILENO) && !(anyStdout && ::isatty(STDOUT_FILENO)));
    uint64_t total = 0;
    bool totalKnown = TotalInputSize(options, &total);
    ProgressBar bar(total, totalKnown, options.inputs.size(), options.progress == ProgressChoice::ALWAYS);
    context.progress = showBar ? &bar : nullptr;
    if (showBar) bar.Start();

    // Standard output takes the outputs one after another, in order.
    unsigned threads = anyStdout ? 1 : options.threads;
    bool ok = RunOnWorkers(options.inputs.size(), threads, [&](size_t i, WorkAreas &areas) {
        return ProcessInput(context, options.inputs[i], areas);
    });
    bar.Stop();
    return ok ? 0 : 1;
}
