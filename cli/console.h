// The operating system's side of it is console_system.h, given by
// console_system_posix.cpp and console_system_win32.cpp.
//
// Standard error belongs to one owner: error lines, -v lines, the overwrite
// question and the progress line all go through here, under one lock, so
// that lines from several workers never mix and a message never lands in
// the middle of the progress line (the line is cleared first and redrawn by
// the next tick).
#ifndef TAVO_CLI_CONSOLE_H
#define TAVO_CLI_CONSOLE_H

#include <string>

namespace tavo_cli {

// The words of a failed allocation, wherever it was.
constexpr const char *NO_MEMORY_MESSAGE = "not enough memory";

// "tavo: NAME: CAUSE".
void ReportFailure(const std::string &name, const std::string &cause);
// "tavo: TEXT".
void ReportProblem(const std::string &text);
// A -v line, as given.
void ReportInfo(const std::string &line);
// "tavo: NAME: not enough memory", or with name null "tavo: not enough
// memory": the one message of every allocation that failed, said without
// allocating (a name too long for its line is cut).
void ReportNoMemory(const char *name);

// Asks on standard error and reads the answer from standard input, which
// must be a terminal; true for an answer that begins with y or Y.
bool AskYesNo(const std::string &question);

// The progress line: drawn in place with a carriage return, cleared by
// ClearStatusLine and before every message.
void DrawStatusLine(const std::string &line);
void ClearStatusLine();

// Plain words for an errno value: "no space left on device".
std::string DescribeErrno(int error);

enum class StandardStream { INPUT, OUTPUT, ERROR };

bool IsTerminal(StandardStream stream);

// Opens the null device on each of standard input, output and error that
// is closed, before anything else opens a file: otherwise the first file
// the tool opens would take that number, and messages or data meant for the
// closed stream would land in it.  False if that was not possible.
bool EnsureStandardStreams();

// Whether the stream was closed when the tool started.  The null device in
// its place only keeps the number taken: data read from it or written to it
// would pass for an empty input or a kept output, so a closed input or
// output is a failure (EBADF) wherever the tool would use it.  A closed
// standard error only silences the messages.
bool WasClosedAtStart(StandardStream stream);

}  // namespace tavo_cli

#endif
