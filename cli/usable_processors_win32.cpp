// Windows: the process's affinity mask, which covers the processors of its
// group (up to 64; the tool runs fewer threads than that anyway).
#include "cli/usable_processors.h"

#include <windows.h>

namespace tavo_cli {

unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

}  // namespace tavo_cli
