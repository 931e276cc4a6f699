#include "cli/temp_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
// may catch; the others (KILL, STOP) leave nothing to be done.  PIPE is
// left out on purpose, see temp_output.h.
const int GUARDED_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                               SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// A signal that the caller ignores (nohup) stays ignored.
sigset_t GuardedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : GUARDED_SIGNALS) {
        struct sigaction now;
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sigaddset(&set, s);
    }
    return set;
}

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

// A hidden name that tells what it was for; cut short so that adding to a
// long name stays within the limit of a file name.  The last six
// characters change from one attempt to the next.
std::string StemFor(const std::string &target) {
    std::string base = target;
    constexpr size_t MAX_BASE = 200;
    if (base.size() > MAX_BASE) base.resize(MAX_BASE);
    return "." + base + ".tavo-";
}

std::string Suffix(uint64_t x) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i) {
        out += LETTERS[x % 36];
        x /= 36;
    }
    return out;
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
    sigset_t set = GuardedSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread(Guard, set).detach();
    } catch (const std::system_error &) {
        // No thread to take the signals: let them act as they would have.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

int TempOutput::Create(const Folder &folder, const std::string &target) {
    std::string stem = StemFor(target);
    int dir = ::fcntl(folder.handle, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return errno;
    std::lock_guard<std::mutex> hold(registryLock);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + Suffix(NextSeed());
        int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            int error = errno;
            ::close(dir);
            return error;
        }
        fd_ = fd;
        folder_ = dir;
        path_ = name;
        if (liveFiles) liveFiles->insert(LiveFile(folder_, path_));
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

    std::unique_lock<std::mutex> hold(registryLock);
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
    hold.unlock();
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
        std::lock_guard<std::mutex> hold(registryLock);
        ::unlinkat(folder_, path_.c_str(), 0);
        if (liveFiles) liveFiles->erase(LiveFile(folder_, path_));
    }
    ::close(folder_);
    folder_ = -1;
    path_.clear();
}

}  // namespace tavo_cli
