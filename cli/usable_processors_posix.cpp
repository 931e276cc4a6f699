// Linux: sched_getaffinity; a set for more processors than cpu_set_t holds
// is asked for with a larger set.  Elsewhere, the processors online.
#include "cli/usable_processors.h"

#include <cerrno>

#include <sched.h>
#include <unistd.h>

namespace tavo_cli {

unsigned UsableProcessors() {
#ifdef CPU_COUNT_S
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t *set = CPU_ALLOC(static_cast<size_t>(size));
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(size));
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 1;
        if (errno != EINVAL) break;  // EINVAL: the kernel's set is larger
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace tavo_cli
