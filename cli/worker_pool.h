// Several files at once, each on its own thread.  The library keeps all of
// an operation's state in the work area it is handed, so each worker owns
// one WorkAreas for all its files and nothing is shared between workers but
// the index of the next file; no lock is involved in the engines.
//
// Threads and files.  -T N gives each file a worker while there are files
// for all N; when there are fewer files than threads (or the outputs go to
// standard output, one after another), the threads left over go into the
// streams: worker w of W compresses each of its files with N / W threads,
// the first N % W workers with one more.  One input thus gets all N.  The
// split is made once, from the number of files, not their sizes: a worker
// whose files are done leaves its threads idle while the others work on,
// which costs time only where the files differ much in size.
#ifndef TAVO_CLI_WORKER_POOL_H
#define TAVO_CLI_WORKER_POOL_H

#include <cstddef>
#include <functional>

#include "cli/engine_runs.h"
#include "cli/file_job.h"

namespace tavo_cli {

// The number of threads that -T N asks for: N, or one per processor for 0
// (at most MAX_THREADS).
unsigned ResolvedThreads(unsigned asked);

// How many of `threads` threads worker `worker` of `workers` gives each of
// its streams (the split above); at least 1.
unsigned StreamThreads(unsigned threads, unsigned workers, unsigned worker);

// Runs task(i, worker, areas) for every i below count, on up to `workers`
// threads (never more than there are tasks), numbered from 0.  The result is
// the worst status of all tasks; a worker without memory for its work areas
// fails the tasks it takes with a message.
JobStatus RunOnWorkers(size_t count, unsigned workers,
                       const std::function<JobStatus(size_t, unsigned, WorkAreas &)> &task);

}  // namespace tavo_cli

#endif
