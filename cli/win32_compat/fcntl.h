// O_CLOEXEC and O_NOCTTY for the Windows build: a descriptor that no child
// inherits is _O_NOINHERIT there, and there is no controlling terminal.
#ifndef TAVO_CLI_WIN32_COMPAT_FCNTL_H
#define TAVO_CLI_WIN32_COMPAT_FCNTL_H

#include_next <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

#endif
