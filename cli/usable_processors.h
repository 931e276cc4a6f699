// The processors this process may run on: its CPU affinity (taskset, a
// container's cpuset, a job object on Windows), not the machine's count,
// so that the default of one thread per processor never starts threads
// that only wait for each other.  Given by usable_processors_posix.cpp and
// usable_processors_win32.cpp.
#ifndef TAVO_CLI_USABLE_PROCESSORS_H
#define TAVO_CLI_USABLE_PROCESSORS_H

namespace tavo_cli {

// At least 1.
unsigned UsableProcessors();

}  // namespace tavo_cli

#endif
