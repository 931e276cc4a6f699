// Outputs that appear whole or not at all.
//
// Every output file is first written as a new temporary file beside its
// target (created exclusively, so nothing that exists is ever opened for
// writing), and moved into place only after the operation succeeded and the
// file was closed without error.  A failure removes the temporary file; the
// target, if it existed, is untouched.
//
// Interrupts.  SIGINT, SIGTERM and SIGHUP are blocked in every thread and
// taken by one thread of their own, which removes the temporary files that
// exist at that moment and then ends the process by the same signal.  The
// set of temporary files changes only under the lock that this thread takes
// first, so a file is never created, committed or removed halfway from its
// point of view: a signal cannot leave a temporary file behind, nor remove
// one that was already moved into place.
#ifndef TAVO_CLI_TEMP_OUTPUT_H
#define TAVO_CLI_TEMP_OUTPUT_H

#include <string>

#include <sys/stat.h>
#include <time.h>

namespace tavo_cli {

// Call once, in main, before any other thread exists.
void StartInterruptGuard();

class TempOutput {
public:
    TempOutput() = default;
    TempOutput(const TempOutput &) = delete;
    TempOutput &operator=(const TempOutput &) = delete;
    ~TempOutput() { Discard(); }

    // Creates the temporary file in the directory of target.  Returns 0 or
    // an errno value.
    int Create(const std::string &target);
    int fd() const { return fd_; }

    // Gives the file its final permissions and times (times may be null),
    // flushes it to the disk first if durable is set, closes it and moves it
    // to target.  With replace unset an existing target is kept and the
    // result is EEXIST.  Returns 0 or an errno value; on failure the
    // temporary file is gone.
    int Commit(const std::string &target, bool replace, mode_t mode, const struct timespec *times,
               bool durable);

    // Closes and removes the temporary file, if there is one.
    void Discard();

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace tavo_cli

#endif
