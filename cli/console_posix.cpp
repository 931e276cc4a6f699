/*
 * Writes messages, the question and the progress line to standard error with unbuffered system
 * calls. Public functions take consoleLock, blank the progress line through ClearLocked, then
 * write; statusWidth carries the width to blank from one call to the next. The descriptor and
 * errno helpers at the end use neither.
 */
#include "cli/console.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace tavo_cli {

namespace {

std::mutex consoleLock;
size_t statusWidth = 0;  // characters of the progress line now on screen

// A write may take only part of the text, so the loop resumes after the bytes taken; on failure
// the rest is dropped.
void WriteStderr(const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t put = ::write(STDERR_FILENO, p, left);
        if (put <= 0) return;  // nowhere left to complain to
        p += put;
        left -= static_cast<size_t>(put);
    }
}

// Spaces rather than an erase sequence: the line may also be forced onto
// something that is not a terminal.
void ClearLocked() {
    // The caller must already hold consoleLock, which guards statusWidth.
    if (statusWidth == 0) return;
    WriteStderr("\r" + std::string(statusWidth, ' ') + "\r");
    statusWidth = 0;
}

}  // namespace

void ReportFailure(const std::string &name, const std::string &cause) {
    // Takes no lock here: ReportProblem does, and std::mutex cannot be locked twice by one thread.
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
    // Held until the answer is read, so other threads' messages wait behind the question.
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
    WriteStderr("tavo: " + question + " (y/N) ");
    std::string answer;
    char c;
    for (;;) {
        // Reading single bytes leaves input after the newline unread.
        ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got <= 0) {
            WriteStderr("\n");
            break;
        }
        if (c == '\n') break;
        answer += c;
    }
    // Empty or blank answers mean no; at end of input, what was typed so far still counts.
    size_t i = answer.find_first_not_of(" \t");
    return i != std::string::npos && (answer[i] == 'y' || answer[i] == 'Y');
}

void DrawStatusLine(const std::string &line) {
    std::lock_guard<std::mutex> hold(consoleLock);
    std::string text = "\r" + line;
    // Spaces cover the old tail: after 30 characters, a line of 20 gets 10 spaces, and statusWidth
    // stays 30.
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
    // Lowers "No space" to "no space", but leaves a word starting with two capitals, such as
    // "RPC", alone.
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool IsTerminal(StandardStream stream) {
    int fd = stream == StandardStream::INPUT ? STDIN_FILENO
             : stream == StandardStream::OUTPUT ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

bool EnsureStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open takes the lowest free number, which is fd: the ones below are open.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Also catches a failed open, which returns -1.
        if (opened != fd) return false;
    }
    return true;
}

}  // namespace tavo_cli
