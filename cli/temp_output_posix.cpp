#include "cli/temp_output.h"
#include "cli/temp_name_suffix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tavo_cli {

namespace {

// A temporary file: the handle of its folder, and its name there.
using LiveFile = std::pair<int, std::string>;

std::mutex registryLock;
std::set<LiveFile> *liveFiles = nullptr;  // under registryLock; never freed, see Guard

// Every signal whose default action ends the process and that a program
// may catch; the others (KILL, STOP) leave nothing to be done, and those
// whose default is to be ignored or to stop end nothing.  They fall in two
// kinds, see temp_output.h.  Sent to the process, these wait, blocked, for
// the guard thread:
const int BLOCKED_SIGNALS[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// and every real-time signal (SIGRTMIN to SIGRTMAX, known only at run
// time).  These the system raises in the thread that caused them, where a
// mask would not hold them back (a fault, abort) or would change what the
// tool does (a write to a pipe without a reader fails instead of ending the
// tool, as it always has):
const int IN_THREAD_SIGNALS[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGPIPE};

// A signal that the caller ignores (nohup) stays ignored.
void AddUnlessIgnored(sigset_t *set, int s) {
    struct sigaction now;
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return;
    sigaddset(set, s);
}

sigset_t BlockedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : BLOCKED_SIGNALS) AddUnlessIgnored(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) AddUnlessIgnored(&set, s);
    return set;
}

sigset_t InThreadSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : IN_THREAD_SIGNALS) AddUnlessIgnored(&set, s);
    return set;
}

sigset_t inThreadSignals;  // set before any other thread exists
pthread_t guardThread;     // likewise

// Holds the lock to the end, so that no worker creates or moves a file
// after the sweep.
[[noreturn]] void Guard(sigset_t set) {
    int caught = 0;
    while (sigwait(&set, &caught) != 0) {
    }
    registryLock.lock();
    for (const LiveFile &file : *liveFiles) ::unlinkat(file.first, file.second.c_str(), 0);
    std::signal(caught, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, caught);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    std::raise(caught);
    std::_Exit(128 + caught);  // only if the signal could not end us
}

// Set while this thread holds registryLock (RegistryHold).
thread_local bool holdsRegistry = false;

// An in-thread signal is passed to the guard, and the thread that got it
// waits for the end: after a fault it cannot go on, and after a failed
// write it must not report the failure as its own.  Only calls that are
// safe in a signal handler are made.  A thread that holds the registry
// (abort, which unblocks its signal, in the middle of a change to it) would
// keep the guard out for ever: it ends the process as without a handler,
// by the signal's default action once the handler returns.
extern "C" void PassToGuard(int caught) {
    if (!holdsRegistry) {
        pthread_kill(guardThread, caught);
        for (;;) ::pause();
    }
    std::signal(caught, SIG_DFL);
    std::raise(caught);
}

// The registry lock, with the in-thread signals held back meanwhile (the
// others are blocked in every thread but the guard's already): a signal
// sent to the process then goes to another thread, which can pass it on.
class RegistryHold {
public:
    RegistryHold() {
        pthread_sigmask(SIG_BLOCK, &inThreadSignals, &saved_);
        registryLock.lock();
        holdsRegistry = true;
    }
    ~RegistryHold() {
        holdsRegistry = false;
        registryLock.unlock();
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    RegistryHold(const RegistryHold &) = delete;
    RegistryHold &operator=(const RegistryHold &) = delete;

private:
    sigset_t saved_;
};

// A hidden name that tells what it was for; cut short so that adding to a
// long name stays within the limit of a file name.  The last six
// characters change from one attempt to the next.
std::string StemFor(const std::string &target) {
    std::string base = target;
    constexpr size_t MAX_BASE = 200;
    if (base.size() > MAX_BASE) base.resize(MAX_BASE);
    return "." + base + ".tavo-";
}

// A new value for every attempt, hard to guess from outside; O_EXCL, not
// this, keeps names apart.
uint64_t NextSeed() {
    static std::atomic<uint64_t> counter{0};
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                 (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9u;
    return x ^ (x >> 29);
}

}  // namespace

void StartInterruptGuard() {
    liveFiles = new std::set<LiveFile>();
    sigemptyset(&inThreadSignals);
    sigset_t blocked = BlockedSet(), inThread = InThreadSet(), all = blocked;
    for (int s : IN_THREAD_SIGNALS)
        if (sigismember(&inThread, s) == 1) sigaddset(&all, s);
    // The guard starts with all of them blocked, and waits for all of them.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    try {
        std::thread guard(Guard, all);
        guardThread = guard.native_handle();
        guard.detach();
    } catch (const std::system_error &) {
        // No thread to take the signals: let them act as they would have.
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        return;
    }
    inThreadSignals = inThread;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = PassToGuard;
    action.sa_mask = all;
    for (int s : IN_THREAD_SIGNALS)
        if (sigismember(&inThread, s) == 1) sigaction(s, &action, nullptr);
    // This thread and every one it starts take them from here on.
    pthread_sigmask(SIG_UNBLOCK, &inThread, nullptr);
}

int TempOutput::Create(const Folder &folder, const std::string &target) {
    std::string stem = StemFor(target);
    int dir = ::fcntl(folder.handle, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return errno;
    RegistryHold hold;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + TempNameSuffix(NextSeed());
        int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            int error = errno;
            ::close(dir);
            return error;
        }
        try {
            if (liveFiles) liveFiles->insert(LiveFile(dir, name));
        } catch (const std::bad_alloc &) {
            ::unlinkat(dir, name.c_str(), 0);
            ::close(fd);
            ::close(dir);
            throw;
        }
        fd_ = fd;
        folder_ = dir;
        path_ = std::move(name);
        return 0;
    }
    ::close(dir);
    return EEXIST;
}

namespace {

// The owner first: a change of owner may clear permission bits, and until
// the owner is settled the file keeps the private mode it was created with.
int CopyOwnerAndPermissions(int fd, const FileFacts &input) {
    mode_t permissions = input.permissions & 0777;
    if (::fchown(fd, input.owner, input.group) != 0 && ::fchown(fd, static_cast<uid_t>(-1), input.group) != 0) {
        // Our group, not the input's: its members get no more than they had
        // as "others" of the input, nor more than the input's group had.
        mode_t groupBits = (permissions >> 3) & permissions & 07;
        permissions = (permissions & 0707) | (groupBits << 3);
    }
    return ::fchmod(fd, permissions) == 0 ? 0 : errno;
}

}  // namespace

uint32_t NewFilePermissions() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<uint32_t>(0666 & ~mask);
}

namespace {

struct timespec ToTimespec(const FileTime &t) {
    struct timespec out;
    out.tv_sec = static_cast<time_t>(t.seconds);
    out.tv_nsec = static_cast<long>(t.nanoseconds);
    return out;
}

}  // namespace

int TempOutput::Commit(const std::string &target, bool replace, const FileFacts *input, uint32_t newPermissions,
                       bool durable) {
    int error = 0;
    if (input) {
        error = CopyOwnerAndPermissions(fd_, *input);
        struct timespec times[2] = {ToTimespec(input->accessed), ToTimespec(input->modified)};
        if (error == 0 && ::futimens(fd_, times) != 0) error = errno;
    } else if (::fchmod(fd_, static_cast<mode_t>(newPermissions)) != 0) {
        error = errno;
    }
    if (error == 0 && durable && ::fsync(fd_) != 0) error = errno;
    // A failed close can be the first report of a write that did not reach
    // the disk (NFS, quotas); the file is not trusted then.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        Discard();
        return error;
    }

    {
        RegistryHold hold;
        const char *from = path_.c_str(), *to = target.c_str();
        if (replace) {
            if (::renameat(folder_, from, folder_, to) != 0) error = errno;
        } else if (::linkat(folder_, from, folder_, to, 0) == 0) {
            ::unlinkat(folder_, from, 0);
        } else if (errno == EEXIST) {
            error = EEXIST;
        } else if (::renameat(folder_, from, folder_, to) != 0) {
            // A file system without hard links; the target was absent a moment
            // ago, when it was checked.
            error = errno;
        }
        if (error != 0) ::unlinkat(folder_, from, 0);
        if (liveFiles) liveFiles->erase(LiveFile(folder_, path_));
    }
    ::close(folder_);
    folder_ = -1;
    path_.clear();
    return error;
}

void TempOutput::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (path_.empty()) return;
    {
        RegistryHold hold;
        ::unlinkat(folder_, path_.c_str(), 0);
        if (liveFiles) liveFiles->erase(LiveFile(folder_, path_));
    }
    ::close(folder_);
    folder_ = -1;
    path_.clear();
}

}  // namespace tavo_cli
