/*
 * Settles how many threads a run gets, divides them among workers and their streams, and runs the
 * tasks. The calling thread is worker 0 and works beside the started ones. They draw task indices
 * from one atomic counter and merge results into one atomic worst status, which is read after the
 * joins.
 */
#include "cli/worker_pool.h"

#include <atomic>
#include <cassert>
#include <memory>
#include <exception>
#include <thread>
#include <vector>

#include <tavo/stream.h>
#include "cli/cli_options.h"
#include "cli/console.h"

namespace tavo_cli {

ThreadPlan PlanThreads(unsigned asked) {
    ThreadPlan plan;
    plan.asked = asked;
    plan.usable = static_cast<unsigned>(tavo_processor_count());
    unsigned threads = asked == 0 || asked > plan.usable ? plan.usable : asked;
    plan.threads = threads > MAX_THREADS ? MAX_THREADS : threads;
    return plan;
}

std::string CapNote(const ThreadPlan &plan) {
    // Also covers asked == 0, since at least one thread is planned.
    if (plan.asked <= plan.threads) return std::string();
    std::string note = "-T " + std::to_string(plan.asked) + ": " + std::to_string(plan.threads) +
                       (plan.threads == 1 ? " thread, " : " threads, ");
    return note + (plan.threads == MAX_THREADS && plan.usable > MAX_THREADS ? "the most the tool runs"
                                                                             : "the processors this process may use");
}

unsigned StreamThreads(unsigned threads, unsigned workers, unsigned worker) {
    assert(workers > 0 && worker < workers);
    // 8 threads for 3 workers give 3, 3 and 2; 2 threads for 3 workers give 1, 1 and 0, and the 0
    // is raised to 1.
    unsigned share = threads / workers + (worker < threads % workers ? 1 : 0);
    return share == 0 ? 1 : share;
}

JobStatus RunOnWorkers(size_t count, unsigned workers,
                       const std::function<JobStatus(size_t, unsigned, WorkAreas &)> &task) {
    unsigned threads = workers == 0 ? 1 : workers;
    if (threads > count) threads = static_cast<unsigned>(count);

    std::atomic<size_t> next{0};
    std::atomic<int> worst{static_cast<int>(JobStatus::OK)};
    auto note = [&](JobStatus status) {
        int seen = worst.load();
        // A failed exchange reloads seen, so the loop compares again and stops once the stored
        // status is at least as bad.
        while (Worse(static_cast<JobStatus>(seen), status) != static_cast<JobStatus>(seen) &&
               !worst.compare_exchange_weak(seen, static_cast<int>(Worse(static_cast<JobStatus>(seen), status)))) {
        }
    };
    auto work = [&](unsigned worker) {
        WorkAreasPtr areas = NewWorkAreas();
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            if (!areas) {
                ReportNoMemory(nullptr);
                note(JobStatus::FAILED);
                continue;
            }
            note(task(i, worker, *areas));
        }
    };

    std::vector<std::thread> started;
    // Room is reserved before a thread runs, so emplace_back never has to reallocate.
    started.reserve(threads);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work, t);
        } catch (const std::exception &) {
            break;  // fewer threads than asked (or no memory for one): the others take the rest
        }
    }
    // With a count of 0 no thread was started, and this call finds no index and leaves the status
    // OK.
    work(0);
    for (std::thread &w : started) w.join();
    return static_cast<JobStatus>(worst.load());
}

}  // namespace tavo_cli
