// The Windows entry point of tavo.  Windows hands a program its arguments
// as UTF-16; the narrow argv of main would hold them in the ANSI code page,
// which cannot spell most file names.  wmain takes them as they are and
// passes them on in UTF-8, the form every other part of the tool uses and
// turns back into UTF-16 at each call of a W function.
//
// Standard input and output carry compressed streams and must not have
// line ends translated, so both are switched to binary before anything is
// read or written, and every descriptor the runtime opens is binary too.
// The console shows the tool's UTF-8 messages as they are meant while it
// runs; its own code page comes back when the tool ends normally.
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/win32_text.h"

// The shared main of tavo_main.cpp, renamed for this build.
int TavoMain(int argc, char **argv);

namespace {

UINT consoleCodePage = 0;

void RestoreConsoleCodePage() {
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

int wmain(int argc, wchar_t **wargv) {
    _fmode = _O_BINARY;
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);

    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreConsoleCodePage);
    else
        consoleCodePage = 0;

    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(tavo_cli::Utf8FromWide(wargv[i], wcslen(wargv[i])));
    std::vector<char *> argv;
    for (std::string &argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return TavoMain(argc, argv.data());
}
