/*
 * Writes the tool's messages, its progress line and its yes/no question to standard error, each
 * under consoleLock so that output from several threads doesn't interleave. Before a message or
 * question, ClearLocked wipes the progress line, whose width statusWidth remembers. The lock isn't
 * recursive, so a function holding it must not call another that takes it; ReportFailure takes
 * none itself and leaves that to ReportProblem.
 */
#include "cli/console.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "cli/console_system.h"

namespace tavo_cli {

namespace {

std::mutex consoleLock;
size_t statusWidth = 0;  // characters of the progress line now on screen

void WriteStderr(const std::string &text) { WriteToStandardError(text.data(), text.size()); }

// Spaces rather than an erase sequence: the line may also be forced onto
// something that is not a terminal.  Without allocating, for
// ReportNoMemory.
void ClearLocked() {
    if (statusWidth == 0) return;
    static const char SPACES[] = "\r                                                                ";
    WriteToStandardError(SPACES, 1);
    for (size_t left = statusWidth; left > 0;) {
        // sizeof counts the carriage return and the closing null, hence minus 2; a wider line
        // takes several pieces.
        size_t piece = left < sizeof SPACES - 2 ? left : sizeof SPACES - 2;
        WriteToStandardError(SPACES + 1, piece);
        left -= piece;
    }
    WriteToStandardError(SPACES, 1);
    statusWidth = 0;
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

void ReportNoMemory(const char *name) {
    char line[1024];
    size_t used = 0;
    auto add = [&](const char *text) {
        for (; *text && used < sizeof line; ++text) line[used++] = *text;
    };
    add("tavo: ");
    if (name) {
        add(name);
        add(": ");
    }
    add(NO_MEMORY_MESSAGE);
    // A long name may fill all 1024 bytes; the last then gives way to the newline.
    if (used == sizeof line) --used;
    line[used++] = '\n';
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
    WriteToStandardError(line, used);
}

void ReportInfo(const std::string &line) {
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
    WriteStderr(line + "\n");
}

bool AskYesNo(const std::string &question) {
    // Held until the answer is in, so messages and progress from other threads wait rather than
    // break into the prompt.
    std::lock_guard<std::mutex> hold(consoleLock);
    ClearLocked();
    WriteStderr("tavo: " + question + " (y/N) ");
    std::string answer;
    for (;;) {
        int c = ReadStandardInputByte();
        // A negative result ends the answer; with nothing typed that means no.
        if (c < 0) {
            WriteStderr("\n");
            break;
        }
        if (c == '\n') break;
        if (c != '\r') answer += static_cast<char>(c);  // a console line ends in CR LF
    }
    size_t i = answer.find_first_not_of(" \t");
    return i != std::string::npos && (answer[i] == 'y' || answer[i] == 'Y');
}

void DrawStatusLine(const std::string &line) {
    std::lock_guard<std::mutex> hold(consoleLock);
    std::string text = "\r" + line;
    // Blanks cover the rest of a longer line: 22 characters after 30 get 8 spaces.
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
    // Lowers a leading capital, but not where a second capital follows, as in an abbreviation.
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace tavo_cli
