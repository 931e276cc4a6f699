// The Windows side of the console.  A console is what the tool calls a
// terminal: the C runtime's isatty is true for every character device, NUL
// included, so "tavo -c file > NUL" would be refused as writing to a
// terminal.
#include "cli/console.h"
#include "cli/console_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tavo_cli {

namespace {

bool IsConsoleDescriptor(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void WriteToStandardError(const char *bytes, size_t count) {
    while (count > 0) {
        // Messages are short; a piece of at most 64 KiB fits the runtime's count.
        unsigned piece = count > 65536 ? 65536u : static_cast<unsigned>(count);
        int put = _write(2, bytes, piece);
        if (put <= 0) return;  // nowhere left to complain to
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

int ReadStandardInputByte() {
    unsigned char c;
    return _read(0, &c, 1) == 1 ? c : -1;
}

bool IsTerminal(StandardStream stream) {
    return IsConsoleDescriptor(stream == StandardStream::INPUT ? 0 : stream == StandardStream::OUTPUT ? 1 : 2);
}

namespace {

bool closedAtStart[3] = {false, false, false};  // written once, before any other thread

}  // namespace

// A standard stream that the parent did not give (a program started with
// no console and no handles) has no handle behind its number; the runtime
// may still count the number as taken, so NUL is put there with _dup2,
// which also makes it the process's standard handle.
bool EnsureStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2 && handle != 0) continue;
        closedAtStart[fd] = true;
        int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
        if (opened < 0) return false;
        bool placed = opened == fd || _dup2(opened, fd) == 0;
        if (opened != fd) _close(opened);
        if (!placed) return false;
    }
    return true;
}

bool WasClosedAtStart(StandardStream stream) {
    return closedAtStart[stream == StandardStream::INPUT ? 0 : stream == StandardStream::OUTPUT ? 1 : 2];
}

}  // namespace tavo_cli
