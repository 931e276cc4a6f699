// isatty for the Windows build.  The C runtime's isatty is true for every
// character device, NUL included, so "tavo -c file > NUL" would be refused
// as writing to a terminal; a console is what the tool means by one.
#ifndef TAVO_CLI_WIN32_COMPAT_UNISTD_H
#define TAVO_CLI_WIN32_COMPAT_UNISTD_H

#include_next <unistd.h>

#include <io.h>
#include <windows.h>

inline int TavoIsConsole(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? 1 : 0;
}
#define isatty(fd) TavoIsConsole(fd)

#endif
