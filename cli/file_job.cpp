#include "cli/file_job.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/console.h"
#include "cli/temp_output.h"

namespace tavo_cli {

namespace {

const char STDIN_LABEL[] = "(stdin)";
const char STDOUT_LABEL[] = "(stdout)";

bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string BaseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1, bool owned = true) : fd_(fd), owned_(owned) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports what close said.
    int Close() {
        int fd = fd_;
        fd_ = -1;
        return owned_ && fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
    bool owned_;
};

enum class OutputKind { NONE, STDOUT, FILE_REPLACED_WHOLE, DEVICE };

struct OutputPlan {
    OutputKind kind = OutputKind::NONE;
    std::string path;     // FILE_REPLACED_WHOLE and DEVICE
    std::string label;    // for messages
    bool replace = false; // an existing target may be replaced
};

void Fail(const std::string &name, const std::string &cause) { ReportFailure(name, cause); }

// Decides where the output of one input goes and whether it may go there.
// False after a failure has been reported.
bool PlanOutput(const JobContext &context, const std::string &input, const std::string &inputLabel,
                const struct stat *inputStat, OutputPlan *plan) {
    const Options &o = *context.options;
    if (o.mode == Mode::TEST) return true;
    bool isStdin = input == STDIO_NAME;
    if (o.toStdout || (isStdin && !o.hasOutput) || (o.hasOutput && o.output == STDIO_NAME)) {
        if (o.mode == Mode::COMPRESS && !o.force && ::isatty(STDOUT_FILENO)) {
            ReportProblem("compressed data not written to a terminal (use -f to force)");
            return false;
        }
        plan->kind = OutputKind::STDOUT;
        plan->label = STDOUT_LABEL;
        return true;
    }

    std::string target;
    if (o.hasOutput) {
        target = o.output;
    } else if (o.mode == Mode::COMPRESS) {
        target = CompressedName(input);
        if (target.empty()) {
            Fail(inputLabel, std::string("already has the ") + COMPRESSED_SUFFIX + " suffix, left unchanged");
            return false;
        }
    } else {
        target = ExtractedName(input);
        if (target.empty()) {
            Fail(inputLabel, std::string("name does not end in ") + COMPRESSED_SUFFIX +
                                 ", so there is no output name (use -o FILE or -c)");
            return false;
        }
    }
    plan->path = target;
    plan->label = target;
    plan->kind = OutputKind::FILE_REPLACED_WHOLE;

    struct stat targetStat;
    if (::stat(target.c_str(), &targetStat) != 0) return true;  // absent, or creation will say why
    if (inputStat && targetStat.st_dev == inputStat->st_dev && targetStat.st_ino == inputStat->st_ino) {
        Fail(target, "is the input itself");
        return false;
    }
    if (S_ISDIR(targetStat.st_mode)) {
        Fail(target, "is a directory");
        return false;
    }
    // A terminal, a pipe or /dev/null holds nothing that could be lost, and
    // cannot be replaced by a file: write into it as it is.
    if (S_ISCHR(targetStat.st_mode) || S_ISFIFO(targetStat.st_mode)) {
        if (o.mode == Mode::COMPRESS && !o.force && S_ISCHR(targetStat.st_mode)) {
            int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            bool terminal = fd >= 0 && ::isatty(fd);
            if (fd >= 0) ::close(fd);
            if (terminal) {
                ReportProblem("compressed data not written to a terminal (use -f to force)");
                return false;
            }
        }
        plan->kind = OutputKind::DEVICE;
        return true;
    }
    if (!S_ISREG(targetStat.st_mode)) {
        Fail(target, "exists and is not a regular file");
        return false;
    }
    if (o.force) {
        plan->replace = true;
        return true;
    }
    if (context.mayAsk && AskYesNo(target + " already exists; overwrite?")) {
        plan->replace = true;
        return true;
    }
    Fail(target, context.mayAsk ? "already exists; not overwritten" : "already exists (use -f to overwrite)");
    return false;
}

std::string Percent(uint64_t part, uint64_t whole) {
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

std::string Speed(uint64_t bytes, double seconds) {
    char text[32];
    if (seconds <= 0) seconds = 1e-9;
    std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(bytes) / seconds / 1e6);
    return text;
}

}  // namespace

std::string CompressedName(const std::string &input) {
    if (EndsWith(input, COMPRESSED_SUFFIX)) return std::string();
    return input + COMPRESSED_SUFFIX;
}

std::string ExtractedName(const std::string &input) {
    std::string suffix = COMPRESSED_SUFFIX;
    if (!EndsWith(input, suffix) || BaseName(input).size() == suffix.size()) return std::string();
    return input.substr(0, input.size() - suffix.size());
}

bool ProcessInput(const JobContext &context, const std::string &input, WorkAreas &areas) {
    const Options &o = *context.options;
    bool isStdin = input == STDIO_NAME;
    std::string inputLabel = isStdin ? STDIN_LABEL : input;
    bool compress = o.mode == Mode::COMPRESS;
    if (context.progress) context.progress->FileStarted(isStdin ? STDIN_LABEL : BaseName(input));
    struct Finished {
        ProgressBar *bar;
        ~Finished() {
            if (bar) bar->FileFinished();
        }
    } finished{context.progress};

    // The input.
    FileDescriptor in(isStdin ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC), !isStdin);
    if (in.get() < 0) {
        Fail(inputLabel, DescribeErrno(errno));
        return false;
    }
    struct stat inputStat;
    bool haveStat = ::fstat(in.get(), &inputStat) == 0;
    if (haveStat && S_ISDIR(inputStat.st_mode)) {
        Fail(inputLabel, "is a directory");
        return false;
    }
    bool regularInput = haveStat && S_ISREG(inputStat.st_mode);
    if (isStdin && !compress && !o.force && ::isatty(STDIN_FILENO)) {
        ReportProblem("compressed data not read from a terminal (use -f to force)");
        return false;
    }
    // As with gzip: a device or a pipe named as input gets a derived output
    // name only when asked for with -f.
    if (!isStdin && !regularInput && !o.force && !o.toStdout && !o.hasOutput && o.mode != Mode::TEST) {
        Fail(inputLabel, "not a regular file (use -c, -o or -f)");
        return false;
    }

    // The output.
    OutputPlan plan;
    if (!PlanOutput(context, input, inputLabel, regularInput ? &inputStat : nullptr, &plan)) return false;
    int deviceFd = -1;
    if (plan.kind == OutputKind::DEVICE) {
        deviceFd = ::open(plan.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (deviceFd < 0) {
            Fail(plan.label, DescribeErrno(errno));
            return false;
        }
    }
    FileDescriptor out(deviceFd);
    TempOutput temp;
    int outFd = plan.kind == OutputKind::STDOUT ? STDOUT_FILENO : deviceFd;
    if (plan.kind == OutputKind::FILE_REPLACED_WHOLE) {
        int error = temp.Create(plan.path);
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return false;
        }
        outFd = temp.fd();
    }

    // The work.
    auto start = std::chrono::steady_clock::now();
    FdSource source(in.get(), context.progress ? context.progress->counter() : nullptr);
    NullSink nothing;
    FdSink fileSink(outFd);
    ByteSink &sink = plan.kind == OutputKind::NONE ? static_cast<ByteSink &>(nothing) : fileSink;
    StreamResult result = compress ? CompressStream(source, sink, areas, o.literalMode, o.dictionarySize)
                                   : ExtractStream(source, sink, areas);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    switch (result.outcome) {
    case StreamOutcome::OK: break;
    case StreamOutcome::READ_ERROR: Fail(inputLabel, "read error: " + DescribeErrno(result.error)); return false;
    case StreamOutcome::WRITE_ERROR: Fail(plan.label, DescribeErrno(result.error)); return false;
    default: Fail(inputLabel, DescribeStreamOutcome(result.outcome)); return false;
    }

    // Into place.
    // Only a file of its own replaces the input: what went to standard
    // output, a pipe or a device may not have been kept anywhere.
    bool removeInput = o.removeInput && !isStdin && plan.kind == OutputKind::FILE_REPLACED_WHOLE;
    if (plan.kind == OutputKind::FILE_REPLACED_WHOLE) {
        mode_t mode = regularInput ? (inputStat.st_mode & 0777) : context.newFileMode;
        struct timespec times[2];
        if (regularInput) {
            times[0] = inputStat.st_atim;
            times[1] = inputStat.st_mtim;
        }
        int error = temp.Commit(plan.path, plan.replace, mode, regularInput ? times : nullptr, removeInput);
        if (error == EEXIST) {
            Fail(plan.label, "appeared meanwhile; not overwritten");
            return false;
        }
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return false;
        }
    } else if (plan.kind == OutputKind::DEVICE) {
        int error = out.Close();
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return false;
        }
    }
    if (removeInput) {
        in.Close();
        if (::unlink(input.c_str()) != 0) {
            Fail(inputLabel, "not removed: " + DescribeErrno(errno));
            return false;
        }
    }

    if (o.verbosity == Verbosity::VERBOSE) {
        uint64_t inBytes = source.consumed(), outBytes = sink.written();
        uint64_t plain = compress ? inBytes : outBytes, packed = compress ? outBytes : inBytes;
        std::string line = inputLabel;
        if (plan.kind != OutputKind::NONE) line += " -> " + plan.label;
        line += ": " + std::to_string(inBytes) + " -> " + std::to_string(outBytes) + " bytes (" +
                Percent(packed, plain) + "), " + Speed(plain, seconds);
        if (o.mode == Mode::TEST) line += ", OK";
        ReportInfo(line);
    }
    return true;
}

}  // namespace tavo_cli
