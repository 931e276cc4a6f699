#include "cli/file_job.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>

#include "cli/console.h"
#include "cli/file_streams.h"
#include "cli/folder_handle.h"
#include "cli/input_file.h"
#include "cli/output_target.h"
#include "cli/temp_output.h"

namespace tavo_cli {

namespace {

const char STDIN_LABEL[] = "(stdin)";
const char STDOUT_LABEL[] = "(stdout)";
const char FORCE_HINT[] = " -- unchanged (use -f to force)";

bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string BaseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Descriptor {
public:
    Descriptor() = default;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { Close(); }
    void Own(int fd) { fd_ = fd; owned_ = true; }
    void Borrow(int fd) { fd_ = fd; owned_ = false; }
    int get() const { return fd_; }
    // 0 or errno.
    int Close() {
        int error = owned_ && fd_ >= 0 ? CloseFile(fd_) : 0;
        fd_ = -1;
        return error;
    }

private:
    int fd_ = -1;
    bool owned_ = false;
};

// A named input is its folder, opened once, and its name there: every later
// use of the name goes through that handle (folder_handle.h).
struct OpenedInput {
    Descriptor fd;
    FileFacts facts;
    bool regular = false;
    Folder folder;
    std::string leaf;
    FileIdentity name;  // what the name held when it was opened, for --rm
};

enum class OutputKind { NONE, STDOUT, NEW_FILE, DEVICE };

struct OutputPlan {
    OutputKind kind = OutputKind::NONE;
    std::string path;              // NEW_FILE and DEVICE
    std::string label;             // for messages
    const Folder *folder = nullptr;  // NEW_FILE and DEVICE: the input's folder or ownFolder
    Folder ownFolder;              // the folder of a name given with -o
    std::string leaf;              // the name in *folder
    bool replace = false;          // NEW_FILE: an existing name may be taken over
    FileFacts seen;                // what stood at the name when it was checked
    // DEVICE: where the device is (the name itself, or where its links led)
    // and what it was then.
    Folder deviceFolder;
    const Folder *deviceAt = nullptr;
    std::string deviceLeaf;
    FileFacts device;
    bool deviceByKernel = false;
};

void Fail(const std::string &name, const std::string &cause) { ReportFailure(name, cause); }

// A warning sets exit status 2 whether or not -q lets it be seen.
JobStatus Warn(const Options &o, const std::string &name, const std::string &cause) {
    if (o.verbosity != Verbosity::QUIET) ReportFailure(name, cause);
    return JobStatus::WARNING;
}

std::string DescribePathError(int error) {
    if (error == LINK_NOT_TRUSTED)
        return "has a symbolic link in its path that another user could replace; not followed";
    return DescribeErrno(error);
}

bool GoesToStdout(const Options &o, bool isStdin) {
    return o.toStdout || (isStdin && !o.hasOutput) || (o.hasOutput && o.output == STDIO_NAME);
}

// The output is a file of the tool's making (not standard output, not
// nothing): the cases in which gzip's refusals protect the input.
bool WritesFile(const Options &o, bool isStdin) { return o.mode != Mode::TEST && !GoesToStdout(o, isStdin); }

// gzip's refusals, which -f overrides: an input whose other links would
// keep its data after --rm, and one whose set-ID or sticky bits its output
// could not carry.
bool RefusedForItsKind(const Options &o, const std::string &label, const FileFacts &facts) {
    if (o.removeInput && facts.links > 1) {
        uint64_t others = facts.links - 1;
        Fail(label, "has " + std::to_string(others) + (others == 1 ? " other link" : " other links") + FORCE_HINT);
        return true;
    }
    std::string bits;
    if (facts.setUserId) bits = "set-user-ID";
    if (facts.setGroupId) bits += std::string(bits.empty() ? "" : " and ") + "set-group-ID";
    if (facts.sticky) bits += std::string(bits.empty() ? "" : " and ") + "sticky";
    if (!bits.empty()) {
        Fail(label, "is " + bits + FORCE_HINT);
        return true;
    }
    return false;
}

// Opens the input and refuses what may not be read.  False after a failure
// has been reported.
bool OpenCheckedInput(const Options &o, const std::string &input, bool foundInWalk, const std::string &label,
                      OpenedInput *in) {
    bool isStdin = input == STDIO_NAME;
    bool guarded = WritesFile(o, isStdin) && !o.force;
    if (isStdin) {
        if (WasClosedAtStart(StandardStream::INPUT)) {
            Fail(label, DescribeErrno(EBADF));
            return false;
        }
        in->fd.Borrow(STANDARD_INPUT);
        if (DescribeOpenFile(STANDARD_INPUT, &in->facts) != 0) in->facts.kind = FileKind::SPECIAL;
    } else {
        int error = OpenFolderOf(input, &in->folder, &in->leaf);
        if (error != 0) {
            Fail(label, DescribePathError(error));
            return false;
        }
        int fd = -1;
        // What -r found is never read through a link, -f or not: one that
        // took the file's place after the walk is refused.
        error = OpenInput(in->folder, in->leaf, guarded || foundInWalk, &fd, &in->facts, &in->name);
        if (error == ELOOP && in->facts.kind == FileKind::SYMLINK) {
            Fail(label, foundInWalk ? std::string("became a symbolic link after its folder was read; not followed")
                                    : std::string("is a symbolic link") + FORCE_HINT);
            return false;
        }
        if (error != 0) {
            Fail(label, DescribeErrno(error));
            return false;
        }
        in->fd.Own(fd);
    }
    if (in->facts.kind == FileKind::DIRECTORY) {
        Fail(label, "is a directory");
        return false;
    }
    in->regular = in->facts.kind == FileKind::REGULAR;
    if (isStdin && o.mode != Mode::COMPRESS && !o.force && IsTerminal(StandardStream::INPUT)) {
        ReportProblem("compressed data not read from a terminal (use -f to force)");
        return false;
    }
    // As with gzip: a device or a pipe named as input gets a derived output
    // name only when asked for with -f.
    if (!isStdin && !in->regular && !o.force && !o.toStdout && !o.hasOutput && o.mode != Mode::TEST) {
        Fail(label, "not a regular file (use -c, -o or -f)");
        return false;
    }
    return !(guarded && in->regular && !isStdin && RefusedForItsKind(o, label, in->facts));
}

// The name of a file output.  Empty after a failure has been reported.
std::string TargetName(const Options &o, const std::string &input, const std::string &label) {
    if (o.hasOutput) return o.output;
    if (o.mode == Mode::COMPRESS) {
        std::string target = CompressedName(input);
        if (target.empty()) Fail(label, std::string("already has the ") + COMPRESSED_SUFFIX + " suffix, left unchanged");
        return target;
    }
    std::string target = ExtractedName(input);
    if (target.empty())
        Fail(label, std::string("name does not end in ") + COMPRESSED_SUFFIX +
                        ", so there is no output name (use -o FILE or -c)");
    return target;
}

// A symbolic link named with -o that leads, by links no other user can
// replace, to standard output or to a device, FIFO or socket: the plan
// writes there.  False with the plan unchanged for any other link, which
// is an existing name like a file.  *failed after a failure was reported.
bool PlanThroughLink(const OpenedInput &in, OutputPlan *plan, bool *failed) {
    std::string leaf;
    FileFacts facts;
    bool byKernel = false;
    if (FollowFixedLink(*plan->folder, plan->leaf, &plan->deviceFolder, &leaf, &facts, &byKernel) != 0) return false;
    if (in.regular && facts.identity == in.facts.identity) {
        Fail(plan->label, "is the input itself");
        *failed = true;
        return false;
    }
    if (IsStandardOutput(facts.identity)) {
        plan->kind = OutputKind::STDOUT;
        return true;
    }
    if (facts.kind != FileKind::SPECIAL) return false;
    plan->kind = OutputKind::DEVICE;
    plan->deviceAt = &plan->deviceFolder;
    plan->deviceLeaf = leaf;
    plan->device = facts;
    plan->deviceByKernel = byKernel;
    return true;
}

// What stands at the target decides: nothing, or something that may be
// replaced by a new file with -f or consent (a file, a link, and a device or
// FIFO at a derived name, which is never written into), or a device, FIFO
// or socket named with -o or reached from there by links (output_target.h),
// which is written into.  False after a failure was reported.
bool JudgeExistingTarget(const JobContext &context, const OpenedInput &in, OutputPlan *plan) {
    const Options &o = *context.options;
    int error = InspectName(*plan->folder, plan->leaf, &plan->seen);
    if (error == ENOENT) return true;
    if (error != 0) {
        Fail(plan->label, DescribeErrno(error));
        return false;
    }
    if (in.regular && plan->seen.identity == in.facts.identity) {
        Fail(plan->label, "is the input itself");
        return false;
    }
    if (plan->seen.kind == FileKind::DIRECTORY) {
        Fail(plan->label, "is a directory");
        return false;
    }
    if (plan->seen.kind == FileKind::SPECIAL && o.hasOutput) {
        plan->kind = OutputKind::DEVICE;
        plan->deviceAt = plan->folder;
        plan->deviceLeaf = plan->leaf;
        plan->device = plan->seen;
        return true;
    }
    if (plan->seen.kind == FileKind::SYMLINK && o.hasOutput) {
        bool failed = false;
        if (PlanThroughLink(in, plan, &failed)) return true;
        if (failed) return false;
    }
    if (plan->seen.kind == FileKind::BLOCK_DEVICE && o.hasOutput) {
        Fail(plan->label, "is a block device; not written");
        return false;
    }
    // gzip removes the old name first, which a sticky folder allows only to
    // the name's owner (MayReplaceName says who that is here).
    if (plan->seen.kind == FileKind::SYMLINK && !MayReplaceName(*plan->folder, plan->seen) &&
        (o.force || context.mayAsk)) {
        Fail(plan->label, "is another user's symbolic link in a sticky folder; not replaced");
        return false;
    }
    if (o.force || (context.mayAsk && AskYesNo(plan->path + " already exists; overwrite?"))) {
        plan->replace = true;
        return true;
    }
    Fail(plan->label, context.mayAsk ? "already exists; not overwritten" : "already exists (use -f to overwrite)");
    return false;
}

// Standard output that is the input itself (tavo -c a >> a) would read its
// own output for ever.
bool WritesIntoInput(const OpenedInput &in, const OutputPlan &plan) {
    if (!in.regular || !IsStandardOutput(in.facts.identity)) return false;
    Fail(plan.label, "is the input itself");
    return true;
}

// Decides where the output of one input goes and whether it may go there.
// False after a failure has been reported.
bool PlanOutput(const JobContext &context, const std::string &input, const std::string &label,
                const OpenedInput &in, OutputPlan *plan) {
    const Options &o = *context.options;
    if (o.mode == Mode::TEST) return true;
    if (GoesToStdout(o, input == STDIO_NAME)) {
        if (o.mode == Mode::COMPRESS && !o.force && IsTerminal(StandardStream::OUTPUT)) {
            ReportProblem("compressed data not written to a terminal (use -f to force)");
            return false;
        }
        plan->kind = OutputKind::STDOUT;
        plan->label = STDOUT_LABEL;
        return !WritesIntoInput(in, *plan);
    }
    plan->path = TargetName(o, input, label);
    if (plan->path.empty()) return false;
    plan->label = plan->path;
    plan->kind = OutputKind::NEW_FILE;
    if (o.hasOutput) {
        int error = OpenFolderOf(plan->path, &plan->ownFolder, &plan->leaf);
        if (error != 0) {
            Fail(plan->label, DescribePathError(error));
            return false;
        }
        plan->folder = &plan->ownFolder;
    } else {
        // The derived name differs from the input's in its last component
        // only, whatever separator the system spells the folders with.
        assert(EndsWith(input, in.leaf));
        plan->folder = &in.folder;
        plan->leaf = plan->path.substr(input.size() - in.leaf.size());
    }
    if (!JudgeExistingTarget(context, in, plan)) return false;
    bool toTerminal = plan->kind == OutputKind::STDOUT && IsTerminal(StandardStream::OUTPUT);
    if (toTerminal && o.mode == Mode::COMPRESS && !o.force) {
        ReportProblem("compressed data not written to a terminal (use -f to force)");
        return false;
    }
    return plan->kind != OutputKind::STDOUT || !WritesIntoInput(in, *plan);
}

// Opens what the plan writes into; *fd is -1 for no output.  False after a
// failure has been reported.
bool OpenOutput(const Options &o, const OutputPlan &plan, Descriptor *device, TempOutput *temp, int *fd) {
    *fd = -1;
    switch (plan.kind) {
    case OutputKind::NONE: return true;
    case OutputKind::STDOUT:
        if (WasClosedAtStart(StandardStream::OUTPUT)) {
            Fail(plan.label, DescribeErrno(EBADF));
            return false;
        }
        *fd = 1;
        return true;
    case OutputKind::NEW_FILE: {
        int error = temp->Create(*plan.folder, plan.leaf);
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return false;
        }
        *fd = temp->fd();
        return true;
    }
    case OutputKind::DEVICE: {
        int opened = -1;
        int error = OpenNamedDevice(*plan.deviceAt, plan.deviceLeaf, plan.device, plan.deviceByKernel, &opened);
        if (error != 0) {
            Fail(plan.label, error == NAME_SWAPPED ? std::string("was replaced while it was checked; not written")
                                             : DescribeErrno(error));
            return false;
        }
        device->Own(opened);
        if (o.mode == Mode::COMPRESS && !o.force && IsTerminalFile(opened)) {
            ReportProblem("compressed data not written to a terminal (use -f to force)");
            return false;
        }
        *fd = opened;
        return true;
    }
    }
    return false;
}

// A named regular input whose size, modification time or change time is
// not what it was, or that was not the size that was read, was written to
// meanwhile, in place perhaps and to the same size: its output may hold a
// mix.  (Standard input may start anywhere in its file, so what was read
// says nothing.)  A write in the same tick of the file system's clock as
// the one before the open is the one change that no time shows.
bool ChangedWhileRead(const OpenedInput &in, bool isStdin, const FdSource &source) {
    if (!in.regular || isStdin) return false;
    FileFacts now;
    if (DescribeOpenFile(in.fd.get(), &now) != 0) return false;
    return now.size != in.facts.size || !(now.modified == in.facts.modified) ||
           !(now.statusChanged == in.facts.statusChanged) ||
           (source.ended() && source.readFromFile() != in.facts.size);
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

// How many threads compressed the stream, and why fewer than were given
// where its input's segments were fewer: never a silent cap.
std::string ThreadWords(unsigned given, unsigned used) {
    std::string words = ", " + std::to_string(used) + (used == 1 ? " thread" : " threads");
    if (used < given) {
        words += " (" + std::to_string(used) + (used == 1 ? " segment" : " segments") + " of " +
                 std::to_string(STREAM_SEGMENT_SIZE >> 10) + " KiB)";
    }
    return words;
}

void ReportVerbose(const Options &o, const std::string &label, const OutputPlan &plan, const StreamResult &result,
                   uint64_t inBytes, uint64_t outBytes, double seconds, unsigned givenThreads, unsigned usedThreads) {
    bool compress = o.mode == Mode::COMPRESS;
    uint64_t plain = compress ? inBytes : outBytes, packed = compress ? outBytes : inBytes;
    std::string line = label;
    if (plan.kind != OutputKind::NONE) line += " -> " + plan.label;
    line += ": " + std::to_string(inBytes) + " -> " + std::to_string(outBytes) + " bytes (" +
            Percent(packed, plain) + "), " + Speed(plain, seconds);
    if (compress) line += ThreadWords(givenThreads, usedThreads);
    if (!compress && result.unchecked > 0)
        line += result.unchecked == result.members
                    ? std::string(", no checksum")
                    : ", " + std::to_string(result.unchecked) + " of " + std::to_string(result.members) +
                          " streams without checksum";
    if (o.mode == Mode::TEST) line += ", OK";
    ReportInfo(line);
}

}  // namespace

JobStatus Worse(JobStatus a, JobStatus b) {
    if (a == JobStatus::FAILED || b == JobStatus::FAILED) return JobStatus::FAILED;
    if (a == JobStatus::WARNING || b == JobStatus::WARNING) return JobStatus::WARNING;
    return JobStatus::OK;
}

int ExitStatus(JobStatus status) { return static_cast<int>(status); }

std::string CompressedName(const std::string &input) {
    if (EndsWith(input, COMPRESSED_SUFFIX)) return std::string();
    return input + COMPRESSED_SUFFIX;
}

std::string ExtractedName(const std::string &input) {
    std::string suffix = COMPRESSED_SUFFIX;
    if (!EndsWith(input, suffix) || BaseName(input).size() == suffix.size()) return std::string();
    return input.substr(0, input.size() - suffix.size());
}

std::string InputLabel(const std::string &input) { return input == STDIO_NAME ? STDIN_LABEL : input; }

namespace {

JobStatus RunJob(const JobContext &context, const std::string &input, WorkAreas &areas, unsigned streamThreads,
                 bool foundInWalk) {
    const Options &o = *context.options;
    bool isStdin = input == STDIO_NAME;
    std::string label = InputLabel(input);
    bool compress = o.mode == Mode::COMPRESS;
    if (context.progress) context.progress->FileStarted(isStdin ? STDIN_LABEL : BaseName(input));
    struct Finished {
        ProgressBar *bar;
        ~Finished() {
            if (bar) bar->FileFinished();
        }
    } finished{context.progress};

    OpenedInput in;
    if (!OpenCheckedInput(o, input, foundInWalk, label, &in)) return JobStatus::FAILED;
    OutputPlan plan;
    if (!PlanOutput(context, input, label, in, &plan)) return JobStatus::FAILED;
    Descriptor device;
    TempOutput temp;
    int outFd = -1;
    if (!OpenOutput(o, plan, &device, &temp, &outFd)) return JobStatus::FAILED;

    // The work.  Threads beyond the segments of an input of known size
    // would have nothing to do.
    const unsigned usedThreads = in.regular ? UsefulStreamThreads(streamThreads, in.facts.size) : streamThreads;
    auto start = std::chrono::steady_clock::now();
    FdSource source(in.fd.get(), context.progress ? context.progress->counter() : nullptr);
    NullSink nothing;
    FdSink fileSink(outFd);
    ByteSink &sink = plan.kind == OutputKind::NONE ? static_cast<ByteSink &>(nothing) : fileSink;
    StreamResult result = compress ? CompressStream(source, sink, areas, o.literalMode, o.dictionarySize, o.check,
                                                    usedThreads)
                                   : ExtractStreams(source, sink, areas, usedThreads);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    switch (result.outcome) {
    case StreamOutcome::OK: break;
    case StreamOutcome::READ_ERROR: Fail(label, "read error: " + DescribeErrno(result.error)); return JobStatus::FAILED;
    case StreamOutcome::WRITE_ERROR: Fail(plan.label, DescribeErrno(result.error)); return JobStatus::FAILED;
    default: Fail(label, DescribeStreamOutcome(result.outcome)); return JobStatus::FAILED;
    }

    // Warnings keep the output but not a --rm: the input may hold what the
    // output lacks.
    JobStatus status = JobStatus::OK;
    if (result.trailingGarbage) status = Warn(o, label, "trailing garbage ignored");
    if (ChangedWhileRead(in, isStdin, source))
        status = Warn(o, label, "changed while it was read; the output may be inconsistent");

    // Into place.  Only a file of its own replaces the input: what went to
    // standard output, a pipe or a device may not have been kept anywhere.
    bool removeInput = o.removeInput && !isStdin && plan.kind == OutputKind::NEW_FILE && status == JobStatus::OK;
    if (plan.kind == OutputKind::NEW_FILE) {
        int error = temp.Commit(plan.leaf, plan.replace, in.regular ? &in.facts : nullptr, context.newPermissions,
                                removeInput);
        if (error == EEXIST) {
            Fail(plan.label, "appeared meanwhile; not overwritten");
            return JobStatus::FAILED;
        }
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return JobStatus::FAILED;
        }
    } else if (plan.kind == OutputKind::DEVICE) {
        int error = device.Close();
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return JobStatus::FAILED;
        }
    }
    if (removeInput) {
        in.fd.Close();
        // The name is removed only if it still holds what was read.
        int error = RemoveInput(in.folder, in.leaf, in.name);
        if (error == NAME_SWAPPED) {
            Fail(label, "was replaced after it was read; not removed");
            return JobStatus::FAILED;
        }
        if (error != 0) {
            Fail(label, "not removed: " + DescribeErrno(error));
            return JobStatus::FAILED;
        }
    }

    if (o.verbosity == Verbosity::VERBOSE)
        ReportVerbose(o, label, plan, result, source.consumed(), sink.written(), seconds, streamThreads, usedThreads);
    return status;
}

}  // namespace

// Memory may run out anywhere in a job: the unwinding closes and removes
// the temporary output, and what was committed stays.
JobStatus ProcessInput(const JobContext &context, const std::string &input, WorkAreas &areas,
                       unsigned streamThreads, bool foundInWalk) {
    try {
        return RunJob(context, input, areas, streamThreads, foundInWalk);
    } catch (const std::bad_alloc &) {
        ReportNoMemory(input == STDIO_NAME ? STDIN_LABEL : input.c_str());
        return JobStatus::FAILED;
    }
}

}  // namespace tavo_cli
