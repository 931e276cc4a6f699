// Outputs that appear whole or not at all.
//
// Every output file is first written as a new temporary file beside its
// target (created exclusively, so nothing that exists is ever opened for
// writing, and in the handle of the target's folder, see folder_handle.h),
// and moved into place only after the operation succeeded and the
// file was closed without error.  A failure removes the temporary file; the
// target, if it existed, is untouched.  Moving into place is a hard link
// (which fails rather than replace anything) when the target may not be
// replaced, a rename when it may: either way the name is taken over and
// whatever stood there (a file, a FIFO, a symbolic link) is never written
// into.
//
// Owner and permissions.  The output takes its input's owner and group
// where the system allows it.  Where it does not, the output is ours, and
// its permissions are never wider than the input's for anyone: if the group
// could not be copied either, the group gets only what both the input's
// group and everybody else had.  Set-ID and sticky bits are not copied.
//
// Signals.  Every signal whose default action ends the process and that
// can be caught removes the temporary files that exist at that moment and
// then ends the process by the same signal, its default action restored,
// so that the exit status tells it.  One thread of its own does both; the
// set of temporary files changes only under the lock that this thread
// takes first and keeps, so a file is never created, committed or removed
// halfway from its point of view: a signal cannot leave a temporary file
// behind, nor remove one that was already moved into place.  The signals
// come in two kinds.  Those that arrive from outside (INT, TERM, HUP, QUIT,
// USR1, USR2, ALRM, XCPU, XFSZ, VTALRM, PROF, STKFLT, IO, PWR and every
// real-time signal) are blocked in every thread and taken by that one.  A
// file size limit (SIGXFSZ raised by the writing thread itself) is held
// back by the same mask, so the write fails with EFBIG and goes through
// the normal clean-up.  Those that the system raises in the thread that
// caused them (ILL, TRAP, ABRT, BUS, FPE, SEGV, SYS and PIPE), where a mask
// would not hold a fault back, have a handler that passes the signal to
// that thread and waits: so a fault or an abort cleans up too, and a write
// to a pipe without a reader still ends the tool by SIGPIPE, without a
// message.  Each thread holds them back while it changes the set of files
// (a fault there ends the process without the clean-up).  A signal that
// the caller ignores stays ignored.
#ifndef TAVO_CLI_TEMP_OUTPUT_H
#define TAVO_CLI_TEMP_OUTPUT_H

#include <cstdint>
#include <string>

#include "cli/file_facts.h"
#include "cli/folder_handle.h"

namespace tavo_cli {

// Call once, in main, before any other thread exists.
void StartInterruptGuard();

// The permission bits of a new file that has no input to copy them from:
// 0666 less the umask.
uint32_t NewFilePermissions();

class TempOutput {
public:
    TempOutput() = default;
    TempOutput(const TempOutput &) = delete;
    TempOutput &operator=(const TempOutput &) = delete;
    ~TempOutput() { Discard(); }

    // Creates the temporary file in folder, beside the name target there.
    // Returns 0 or an errno value.
    int Create(const Folder &folder, const std::string &target);
    int fd() const { return fd_; }

    // Gives the file the owner, permissions and times of input (or, with
    // input null, the permissions newPermissions), flushes it to the disk
    // first if durable is set, closes it and moves it to target, a name in
    // the folder given to Create (never looked up by path again).  With
    // replace unset an existing target is kept and the result is EEXIST.
    // Returns 0 or an errno value; on failure the temporary file is gone.
    int Commit(const std::string &target, bool replace, const FileFacts *input, uint32_t newPermissions,
               bool durable);

    // Closes and removes the temporary file, if there is one.
    void Discard();

private:
    std::string path_;    // the temporary file's name in its folder
    int fd_ = -1;
    int folder_ = -1;     // POSIX: a handle of the folder of its own
    std::string prefix_;  // Windows: the folder's part of the names
};

}  // namespace tavo_cli

#endif
