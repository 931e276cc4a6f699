// The Windows side of console.h: the same lines, under the same lock, as
// the POSIX form.  A console is what the tool calls a terminal: the C
// runtime's isatty is true for every character device, NUL included, so
// "tavo -c file > NUL" would be refused as writing to a terminal.
#include "cli/console.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tavo_cli {

namespace {

std::mutex consoleLock;
size_t statusWidth = 0;  // characters of the progress line now on screen

void WriteStderr(const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // Messages are short; a piece of at most 64 KiB fits the runtime's count.
        unsigned piece = left > 65536 ? 65536u : static_cast<unsigned>(left);
        int put = _write(2, p, piece);
        if (put <= 0) return;  // nowhere left to complain to
        p += put;
        left -= static_cast<size_t>(put);
    }
}

// Spaces rather than an erase sequence: the line may also be forced onto
// something that is not a console.
void ClearLocked() {
    if (statusWidth == 0) return;
    WriteStderr("\r" + std::string(statusWidth, ' ') + "\r");
    statusWidth = 0;
}

bool IsConsoleDescriptor(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void ReportFailure(const std::string &name, const std::string &cause) {
    ReportProblem(name + ": " + cause);
}

void ReportProblem(const std::string &text) {
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
    WriteStderr("tavo: " + text + "\n");
}

void ReportInfo(const std::string &line) {
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
    WriteStderr(line + "\n");
}

bool AskYesNo(const std::string &question) {
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
    WriteStderr("tavo: " + question + " (y/N) ");
    std::string answer;
    char c;
    for (;;) {
        int got = _read(0, &c, 1);
        if (got <= 0) {
            WriteStderr("\n");
            break;
        }
        if (c == '\n') break;
        if (c != '\r') answer += c;  // a console line ends in CR LF
    }
    size_t i = answer.find_first_not_of(" \t");
    return i != std::string::npos && (answer[i] == 'y' || answer[i] == 'Y');
}

void DrawStatusLine(const std::string &line) {
    std::lock_guard<std::mutex> hold(consoleLock);
    std::string text = "\r" + line;
    if (line.size() < statusWidth) text += std::string(statusWidth - line.size(), ' ');
    WriteStderr(text);
    statusWidth = line.size() > statusWidth ? line.size() : statusWidth;
}

void ClearStatusLine() {
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
}

std::string DescribeErrno(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool IsTerminal(StandardStream stream) {
    return IsConsoleDescriptor(stream == StandardStream::INPUT ? 0 : stream == StandardStream::OUTPUT ? 1 : 2);
}

// A standard stream that the parent did not give (a program started with
// no console and no handles) has no handle behind its number; the runtime
// may still count the number as taken, so NUL is put there with _dup2,
// which also makes it the process's standard handle.
bool EnsureStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2 && handle != 0) continue;
        int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
        if (opened < 0) return false;
        bool placed = opened == fd || _dup2(opened, fd) == 0;
        if (opened != fd) _close(opened);
        if (!placed) return false;
    }
    return true;
}

}  // namespace tavo_cli
