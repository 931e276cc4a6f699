// The tool works on UTF-8 names inside and meets Windows at its edges,
// where names are UTF-16 and failures are Windows error numbers.  The
// conversions and the one table that turns an error number into the errno
// value the messages are made from live here, so that every Windows file of
// the tool names the same failure in the same words as the POSIX tool.
#ifndef TAVO_CLI_WIN32_TEXT_H
#define TAVO_CLI_WIN32_TEXT_H

#include <string>

namespace tavo_cli {

// A name or message from UTF-8 to UTF-16 and back.  Bytes that are not
// UTF-8 and unpaired surrogates come out as U+FFFD: such a name then names
// no file, and the open that follows says so.
std::wstring WideFromUtf8(const std::string &text);
std::string Utf8FromWide(const wchar_t *text, size_t length);

// The errno value for a Windows error number (GetLastError), EIO for those
// without a close match.
int ErrnoFromWindowsError(unsigned long error);

}  // namespace tavo_cli

#endif
