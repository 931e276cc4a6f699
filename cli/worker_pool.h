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
#include <string>

#include "cli/engine_runs.h"
#include "cli/file_job.h"

namespace tavo_cli {

// The threads of a run: -T N, or for 0 (the default) one per processor
// that the process may use; never more than those processors (more threads
// would only wait for each other, in memory of their own) nor MAX_THREADS.
struct ThreadPlan {
    unsigned threads = 1;  // at least 1
    unsigned asked = 0;    // -T as given
    unsigned usable = 1;   // tavo_processor_count()
};
ThreadPlan PlanThreads(unsigned asked);
// For -v, where the plan runs fewer threads than -T asked for: "-T 1000:
// 4 threads, the processors this process may use"; else empty.
std::string CapNote(const ThreadPlan &plan);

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
