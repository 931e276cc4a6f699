/* A test-only preload for tavo: a real fault in the middle of the work.
 * The TAVO_TEST_FAULT_AFTER-th read of standard input, counted over all
 * threads, does instead what TAVO_TEST_FAULT names: "segv" writes through a
 * null pointer, "abort" calls abort, "trap" runs the compiler's trap
 * instruction (SIGILL on x86, SIGTRAP elsewhere).  The fault comes from the
 * thread that reads, as a bug would, not from outside as kill sends it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int reads;

ssize_t read(int fd, void *buffer, size_t count) {
    ssize_t (*next)(int, void *, size_t) = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    const char *after = getenv("TAVO_TEST_FAULT_AFTER"), *kind = getenv("TAVO_TEST_FAULT");
    if (fd == 0 && after && kind && atomic_fetch_add(&reads, 1) + 1 == atoi(after)) {
        if (strcmp(kind, "abort") == 0) abort();
        if (strcmp(kind, "trap") == 0) __builtin_trap();
        *(volatile int *)0 = 0;
    }
    return next(fd, buffer, count);
}
