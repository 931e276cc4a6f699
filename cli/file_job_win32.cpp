// Windows form of one input's job (file_job.h): the same steps, checks and
// messages as the POSIX form, on UTF-16 names and the W functions, so that
// any Unicode file name works.  Files are opened as handles and handed to
// the shared byte streams as C runtime descriptors in binary mode.
//
// What a name is, is asked of the open handle: GetFileType tells a disk
// file from a character device or a pipe (Wine shows Z:\dev\full and NUL as
// character devices, which have no attributes to read by name), and the
// volume serial number with the file index tells whether the output is the
// input itself.  A device is written into as it is, never replaced.
#include "cli/file_job.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/console.h"
#include "cli/temp_output.h"
#include "cli/win32_text.h"

namespace tavo_cli {

namespace {

// File names stay UTF-8 in messages, plans and derived names, and WideFromUtf8 converts them where
// a W function is called.
const char STDIN_LABEL[] = "(stdin)";
const char STDOUT_LABEL[] = "(stdout)";

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The colon counts as a separator too, so "C:b.txt" gives "b.txt" just as "C:\a\b.txt" does. A
// path that ends in a separator gives an empty name.
std::string BaseName(const std::string &path) {
    size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

int LastErrno() { return ErrnoFromWindowsError(GetLastError()); }

// What an open handle is.
struct FileFacts {
    // The default kind is DISK_FILE, so the facts mean something only after FactsOf has returned
    // true; ProcessInput keeps that answer in haveFacts.
    enum Kind { DISK_FILE, DIRECTORY, DEVICE } kind = DISK_FILE;
    bool readOnly = false;
    // These three together identify a file for SameFile. They stay zero for a device.
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
    FILETIME accessTime{}, writeTime{};
};

// Asks for the type first and returns early for a character device or pipe, with just the kind
// set. Other handles must yield file information; if they don't, the result is false and the facts
// are not filled in.
bool FactsOf(HANDLE handle, FileFacts *facts) {
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        facts->kind = FileFacts::DEVICE;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    facts->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileFacts::DIRECTORY : FileFacts::DISK_FILE;
    facts->readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts->volume = info.dwVolumeSerialNumber;
    facts->indexHigh = info.nFileIndexHigh;
    facts->indexLow = info.nFileIndexLow;
    facts->accessTime = info.ftLastAccessTime;
    facts->writeTime = info.ftLastWriteTime;
    return true;
}

// Both sides must be disk files, since two devices would otherwise match on their zero volume and
// index. The index is unique only within a volume, hence the volume comparison.
bool SameFile(const FileFacts &a, const FileFacts &b) {
    return a.kind == FileFacts::DISK_FILE && b.kind == FileFacts::DISK_FILE && a.volume == b.volume &&
           a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// Opens an existing name for reading its facts only (no access to the data,
// so that a file open elsewhere does not refuse it); a directory opens too.
HANDLE OpenForFacts(const std::wstring &name) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. The caller closes the
    // handle.
    return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// FILETIME counts 100 ns steps from 1601. For example, 15000000 ticks past the 1970 epoch give 1
// second and 5000000 * 100 = 500000000 ns. Times before 1970 become 0 rather than wrapping.
struct timespec TimespecOf(const FILETIME &f) {
    constexpr uint64_t EPOCH_DIFFERENCE = 116444736000000000u;  // 1601 to 1970 in 100 ns steps
    uint64_t ticks = (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    ticks = ticks > EPOCH_DIFFERENCE ? ticks - EPOCH_DIFFERENCE : 0;
    struct timespec t;
    t.tv_sec = static_cast<time_t>(ticks / 10000000u);
    t.tv_nsec = static_cast<long>(ticks % 10000000u * 100u);
    return t;
}

// Closes an owned descriptor when ProcessInput returns on whichever path. Standard input is held
// with owned false and so stays open. Copying is deleted because two owners would close the same
// number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1, bool owned = true) : fd_(fd), owned_(owned) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() {
        if (owned_ && fd_ >= 0) _close(fd_);
    }
    int get() const { return fd_; }
    // Forgets the descriptor before closing it, so the destructor cannot close it again. Returns 0
    // or the errno of the close, which lets a caller report a failure that the destructor would
    // swallow.
    int Close() {
        int fd = fd_;
        fd_ = -1;
        return owned_ && fd >= 0 && _close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
    bool owned_;
};

// A handle as a binary-mode descriptor that owns it; -1 (and the handle
// closed) if the runtime has no descriptor left.
int DescriptorOf(HANDLE handle, int flags) {
    // On success the descriptor owns the handle, so _close releases both and CloseHandle must not
    // be called on it. Binary mode keeps the runtime from translating line ends and corrupting
    // compressed data.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

// GetConsoleMode succeeds only on a console handle, which separates a terminal from other
// character devices such as NUL.
bool IsConsole(int fd) {
    DWORD mode = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Decides how ProcessInput writes: NONE discards the data (testing), STDOUT uses descriptor 1,
// FILE_REPLACED_WHOLE goes through TempOutput and its Commit, and DEVICE is opened and written
// directly.
enum class OutputKind { NONE, STDOUT, FILE_REPLACED_WHOLE, DEVICE };

// Filled in by PlanOutput. The path is set only for a named target, while the label is what
// messages show. replace becomes true only through -f or a yes to the question, and it is handed
// to Commit.
struct OutputPlan {
    OutputKind kind = OutputKind::NONE;
    std::string path;
    std::string label;
    bool replace = false;
};

void Fail(const std::string &name, const std::string &cause) { ReportFailure(name, cause); }

// Chooses the destination and makes the checks that can be made before any data is read. It
// creates nothing. A false result means the cause has already been reported, so the caller just
// returns. inputFacts is null when the input is not a known disk file, which skips the comparison
// with the target.
bool PlanOutput(const JobContext &context, const std::string &input, const std::string &inputLabel,
                const FileFacts *inputFacts, OutputPlan *plan) {
    const Options &o = *context.options;
    if (o.mode == Mode::TEST) return true;
    bool isStdin = input == STDIO_NAME;
    // Standard input has no name to derive an output from, so without -o it goes to standard
    // output, as -c and the standard stream name given to -o do.
    if (o.toStdout || (isStdin && !o.hasOutput) || (o.hasOutput && o.output == STDIO_NAME)) {
        if (o.mode == Mode::COMPRESS && !o.force && IsConsole(1)) {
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

    HANDLE existing = OpenForFacts(WideFromUtf8(target));
    if (existing == INVALID_HANDLE_VALUE) return true;  // absent, or creation will say why
    FileFacts targetFacts;
    bool known = FactsOf(existing, &targetFacts);
    CloseHandle(existing);
    if (!known) {
        Fail(target, DescribeErrno(LastErrno()));
        return false;
    }
    // Tested before the force branch, so that -f cannot replace the input with its own output.
    // Comparing identities rather than names also catches another spelling or a hard link.
    if (inputFacts && SameFile(targetFacts, *inputFacts)) {
        Fail(target, "is the input itself");
        return false;
    }
    if (targetFacts.kind == FileFacts::DIRECTORY) {
        Fail(target, "is a directory");
        return false;
    }
    if (targetFacts.kind == FileFacts::DEVICE) {
        if (o.mode == Mode::COMPRESS && !o.force) {
            // GetConsoleMode needs a handle with read access, and the one from OpenForFacts has
            // none, so the device is opened again just for this question. If that open fails, the
            // target counts as no console and the later open for writing reports the cause.
            HANDLE device = CreateFileW(WideFromUtf8(target).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD mode = 0;
            bool console = device != INVALID_HANDLE_VALUE && GetConsoleMode(device, &mode);
            if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
            if (console) {
                ReportProblem("compressed data not written to a terminal (use -f to force)");
                return false;
            }
        }
        plan->kind = OutputKind::DEVICE;
        return true;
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

// An empty plain side gives "-" instead of a division by zero; 250 of 1000 gives "25.00%".
std::string Percent(uint64_t part, uint64_t whole) {
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// Uses decimal megabytes: 50000000 bytes in 2 seconds give "25.0 MB/s". A time of zero is raised
// to a nanosecond to keep the division finite.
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

// A base name that is nothing but the suffix is refused as well, because cutting it would leave an
// empty file name or a bare directory.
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
    // Ends the bar's entry on every return below. Being declared before the descriptors and the
    // temporary output, it is destroyed after them.
    struct Finished {
        ProgressBar *bar;
        ~Finished() {
            if (bar) bar->FileFinished();
        }
    } finished{context.progress};

    // The input.
    FileFacts inputFacts;
    bool haveFacts = false;
    int inFd = 0;
    if (isStdin) {
        haveFacts = FactsOf(reinterpret_cast<HANDLE>(_get_osfhandle(0)), &inputFacts);
    } else {
        std::wstring name = WideFromUtf8(input);
        // The backup flag lets a directory open too, so that it is reported below as a directory
        // instead of as a refused open.
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            Fail(inputLabel, DescribeErrno(LastErrno()));
            return false;
        }
        // The facts are read while the raw handle is still ours; DescriptorOf then takes it over,
        // and closes it itself if it fails.
        haveFacts = FactsOf(handle, &inputFacts);
        inFd = DescriptorOf(handle, _O_RDONLY);
        if (inFd < 0) {
            Fail(inputLabel, DescribeErrno(EMFILE));
            return false;
        }
    }
    FileDescriptor in(inFd, !isStdin);
    if (haveFacts && inputFacts.kind == FileFacts::DIRECTORY) {
        Fail(inputLabel, "is a directory");
        return false;
    }
    // Also true for standard input redirected from a disk file, so the check against overwriting
    // the input covers that case and the file's times are carried over.
    bool regularInput = haveFacts && inputFacts.kind == FileFacts::DISK_FILE;
    if (isStdin && !compress && !o.force && IsConsole(0)) {
        ReportProblem("compressed data not read from a terminal (use -f to force)");
        return false;
    }
    // A device or pipe is taken only when the user named a destination, is testing, or gave -f; an
    // output name is not derived from it silently.
    if (!isStdin && !regularInput && !o.force && !o.toStdout && !o.hasOutput && o.mode != Mode::TEST) {
        Fail(inputLabel, "not a regular file (use -c, -o or -f)");
        return false;
    }

    // The output.
    OutputPlan plan;
    if (!PlanOutput(context, input, inputLabel, regularInput ? &inputFacts : nullptr, &plan)) return false;
    int deviceFd = -1;
    if (plan.kind == OutputKind::DEVICE) {
        HANDLE device = CreateFileW(WideFromUtf8(plan.path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            Fail(plan.label, DescribeErrno(LastErrno()));
            return false;
        }
        deviceFd = DescriptorOf(device, _O_WRONLY);
        if (deviceFd < 0) {
            Fail(plan.label, DescribeErrno(EMFILE));
            return false;
        }
    }
    // Holds -1 unless the output is a device, so descriptor 1 and the one belonging to temp are
    // never closed here.
    FileDescriptor out(deviceFd);
    TempOutput temp;
    int outFd = plan.kind == OutputKind::STDOUT ? 1 : deviceFd;
    // The data goes to a temporary file first; Commit below gives it the target name only once the
    // stream has succeeded.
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
    // When testing, outFd is -1, and choosing the null sink keeps data away from fileSink. The
    // cast gives both arms the common type ByteSink.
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
    bool removeInput = o.removeInput && !isStdin && plan.kind == OutputKind::FILE_REPLACED_WHOLE;
    if (plan.kind == OutputKind::FILE_REPLACED_WHOLE) {
        // Only the read-only attribute is carried over, as a mode without write bits.
        mode_t mode = regularInput && inputFacts.readOnly ? 0444 : 0666;
        struct timespec times[2];
        if (regularInput) {
            times[0] = TimespecOf(inputFacts.accessTime);
            times[1] = TimespecOf(inputFacts.writeTime);
        }
        int error = temp.Commit(plan.path, plan.replace, mode, regularInput ? times : nullptr, removeInput);
        // The name was free when PlanOutput looked, but another process may have created it during
        // the run; without replace that file is kept.
        if (error == EEXIST) {
            Fail(plan.label, "appeared meanwhile; not overwritten");
            return false;
        }
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return false;
        }
    } else if (plan.kind == OutputKind::DEVICE) {
        // Closed explicitly because a write error can surface only at the close, and the
        // destructor would lose it.
        int error = out.Close();
        if (error != 0) {
            Fail(plan.label, DescribeErrno(error));
            return false;
        }
    }
    if (removeInput) {
        // Windows keeps a deleted file's name until its last handle is closed, so ours goes first.
        // This point is reached only after Commit has succeeded.
        in.Close();
        std::wstring name = WideFromUtf8(input);
        // A read-only input is removed as on POSIX, where that bit does not
        // protect a name in a writable directory.
        if (inputFacts.readOnly) SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A failure here makes the job fail although the finished output is already in place.
        if (!DeleteFileW(name.c_str())) {
            Fail(inputLabel, "not removed: " + DescribeErrno(LastErrno()));
            return false;
        }
    }

    if (o.verbosity == Verbosity::VERBOSE) {
        uint64_t inBytes = source.consumed(), outBytes = sink.written();
        // The ratio is packed to plain in both directions: compressing 1000 bytes to 250 and
        // extracting 250 to 1000 both show 25.00%. The speed counts plain bytes.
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
