// The Windows side of temp_output.h.
//
// The file is created with CreateFileW and CREATE_NEW beside its target, so
// nothing that exists is ever opened for writing, and it is shared for
// deletion only, so that the console handler below can remove it while a
// worker still holds it open: Windows then deletes it when the last handle
// closes, at the latest when the process ends.  MoveFileExW puts it into
// place: with MOVEFILE_REPLACE_EXISTING when the target may be replaced,
// without it otherwise, which refuses an existing target in the same step
// (the POSIX form needs a hard link for that).
//
// Interrupts.  Ctrl-C, Ctrl-Break and closing the console call the handler
// that StartInterruptGuard installs, on a thread that the system starts for
// it.  It takes the registry lock and keeps it, removes the temporary files
// that exist at that moment, and ends the process with the status that
// Windows gives a program ended by Ctrl-C (STATUS_CONTROL_C_EXIT).  Since the set of temporary files changes only under that lock,
// no file is left behind and none that was already moved into place is
// removed.
#include "cli/temp_output.h"
#include "cli/temp_name_suffix.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <set>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/win32_text.h"

namespace tavo_cli {

namespace {

std::mutex registryLock;
std::set<std::wstring> *liveFiles = nullptr;  // under registryLock; never freed, see Guard

BOOL WINAPI Guard(DWORD) {
    registryLock.lock();  // held until the process ends
    for (const std::wstring &path : *liveFiles) DeleteFileW(path.c_str());
    // What the system's default handler does on Windows, said here so that
    // the status is the same under every host (Wine's default ends with 0).
    ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// A hidden-by-convention name that tells what it was for, cut short so that
// the additions stay within the 255 characters of a file name; the last six
// characters change from one attempt to the next.
std::string TemplateFor(const std::string &target) {
    size_t cut = target.size();
    while (cut > 0 && !IsSeparator(target[cut - 1])) --cut;
    std::string dir = target.substr(0, cut);
    std::string base = target.substr(cut);
    constexpr size_t MAX_BASE = 200;
    if (base.size() > MAX_BASE) {
        base.resize(MAX_BASE);
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
        if (!base.empty() && static_cast<unsigned char>(base.back()) >= 0xC0) base.pop_back();
    }
    return dir + "." + base + ".tavo-";
}

// A new value for every attempt; CREATE_NEW, not this, keeps names apart.
uint64_t NextSeed() {
    static std::atomic<uint64_t> counter{0};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9u;
    return x ^ (x >> 29);
}

// 100-nanosecond steps since 1601, the epoch of FILETIME.
FILETIME FileTimeOf(int64_t seconds, int64_t nanoseconds) {
    constexpr uint64_t EPOCH_DIFFERENCE = 116444736000000000u;  // 1601 to 1970 in those steps
    uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(nanoseconds) / 100u +
                     EPOCH_DIFFERENCE;
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(ticks);
    f.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return f;
}

struct FinalTimes {
    FILETIME accessed, modified;
};

// Gives the open file its times, flushes it if durable is set and closes
// it.  0 or errno: as on POSIX, a failed close means the file is not trusted.
int Finish(int fd, const FinalTimes *times, bool durable) {
    int error = 0;
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (times && !SetFileTime(file, nullptr, &times->accessed, &times->modified))
        error = ErrnoFromWindowsError(GetLastError());
    if (error == 0 && durable && !FlushFileBuffers(file)) error = ErrnoFromWindowsError(GetLastError());
    if (_close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Moves the closed temporary file to target, or removes it if that fails.
// Only the owner's write bit of mode has a meaning here: without it the
// file is read-only.  There is no owner or group to give it.
int Place(const std::string &path, const std::string &target, bool replace, uint32_t mode) {
    std::wstring from = WideFromUtf8(path), to = WideFromUtf8(target);
    std::lock_guard<std::mutex> hold(registryLock);
    int error = 0;
    bool readOnly = (mode & 0200) == 0;
    if (readOnly && !SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_READONLY))
        error = ErrnoFromWindowsError(GetLastError());
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (error == 0 && !MoveFileExW(from.c_str(), to.c_str(), flags)) error = ErrnoFromWindowsError(GetLastError());
    if (error != 0) {
        SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(from.c_str());
    }
    if (liveFiles) liveFiles->erase(from);
    return error;
}

}  // namespace

void StartInterruptGuard() {
    liveFiles = new std::set<std::wstring>();
    SetConsoleCtrlHandler(Guard, TRUE);
}

int TempOutput::Create(const Folder &folder, const std::string &target) {
    prefix_ = folder.prefix;
    std::string stem = TemplateFor(prefix_ + target);
    std::lock_guard<std::mutex> hold(registryLock);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = WideFromUtf8(stem + TempNameSuffix(NextSeed()));
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return ErrnoFromWindowsError(error);
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(file);
            DeleteFileW(name.c_str());
            return EMFILE;
        }
        try {
            path_ = Utf8FromWide(name.data(), name.size());
            if (liveFiles) liveFiles->insert(name);
        } catch (const std::bad_alloc &) {
            _close(fd);
            DeleteFileW(name.c_str());
            path_.clear();
            throw;
        }
        fd_ = fd;
        return 0;
    }
    return EEXIST;
}

// No umask: a new file is readable and writable, as Windows makes it.
uint32_t NewFilePermissions() { return 0666; }

int TempOutput::Commit(const std::string &target, bool replace, const FileFacts *input, uint32_t newPermissions,
                       bool durable) {
    FinalTimes times;
    if (input) {
        times.accessed = FileTimeOf(input->accessed.seconds, input->accessed.nanoseconds);
        times.modified = FileTimeOf(input->modified.seconds, input->modified.nanoseconds);
    }
    int fd = fd_;
    fd_ = -1;
    int error = Finish(fd, input ? &times : nullptr, durable);
    if (error != 0) {
        Discard();
        return error;
    }
    error = Place(path_, prefix_ + target, replace, input ? input->permissions : newPermissions);
    path_.clear();
    return error;
}

void TempOutput::Discard() {
    if (fd_ >= 0) {
        _close(fd_);
        fd_ = -1;
    }
    if (path_.empty()) return;
    std::wstring name;
    try {
        name = WideFromUtf8(path_);
    } catch (const std::bad_alloc &) {
        // Called from a destructor, which must not throw; without memory
        // for the wide name the file cannot be named, and stays.
        path_.clear();
        return;
    }
    std::lock_guard<std::mutex> hold(registryLock);
    DeleteFileW(name.c_str());
    if (liveFiles) liveFiles->erase(name);
    path_.clear();
}

}  // namespace tavo_cli
