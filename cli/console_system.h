// What the console needs of the operating system (console.cpp holds the
// rest): console_system_posix.cpp and console_system_win32.cpp give it.
#ifndef TAVO_CLI_CONSOLE_SYSTEM_H
#define TAVO_CLI_CONSOLE_SYSTEM_H

#include <cstddef>

namespace tavo_cli {

// Writes all of the bytes to standard error, or as many as it takes.
void WriteToStandardError(const char *bytes, size_t count);

// One byte of standard input, or -1 at its end or on an error.
int ReadStandardInputByte();

}  // namespace tavo_cli

#endif
