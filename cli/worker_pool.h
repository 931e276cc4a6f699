// Several files at once, each on its own thread.  The library keeps all of
// an operation's state in the work area it is handed, so each worker owns
// one WorkAreas for all its files and nothing is shared between workers but
// the index of the next file; no lock is involved in the engines.
#ifndef TAVO_CLI_WORKER_POOL_H
#define TAVO_CLI_WORKER_POOL_H

#include <cstddef>
#include <functional>

#include "cli/engine_runs.h"
#include "cli/file_job.h"

namespace tavo_cli {

// Runs task(i, areas) for every i below count, on up to threads threads
// (0: one per processor; never more than there are tasks).  The result is
// the worst status of all tasks; a worker without memory for its work areas
// fails the tasks it takes with a message.
JobStatus RunOnWorkers(size_t count, unsigned threads, const std::function<JobStatus(size_t, WorkAreas &)> &task);

}  // namespace tavo_cli

#endif
