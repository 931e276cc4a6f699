// The one ioctl the tool makes, the width of the terminal on standard
// error, answered from the console's screen buffer on Windows.
#ifndef TAVO_CLI_WIN32_COMPAT_SYS_IOCTL_H
#define TAVO_CLI_WIN32_COMPAT_SYS_IOCTL_H

#include <io.h>
#include <windows.h>

struct winsize {
    unsigned short ws_row;
    unsigned short ws_col;
    unsigned short ws_xpixel;
    unsigned short ws_ypixel;
};

#define TIOCGWINSZ 0x5413

inline int ioctl(int fd, unsigned long request, struct winsize *size) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (request != TIOCGWINSZ || handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info))
        return -1;
    size->ws_row = static_cast<unsigned short>(info.srWindow.Bottom - info.srWindow.Top + 1);
    size->ws_col = static_cast<unsigned short>(info.srWindow.Right - info.srWindow.Left + 1);
    size->ws_xpixel = size->ws_ypixel = 0;
    return 0;
}

#endif
