#include "cli/worker_pool.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/console.h"

namespace tavo_cli {

JobStatus RunOnWorkers(size_t count, unsigned threads, const std::function<JobStatus(size_t, WorkAreas &)> &task) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > count) threads = static_cast<unsigned>(count);

    std::atomic<size_t> next{0};
    std::atomic<int> worst{static_cast<int>(JobStatus::OK)};
    auto note = [&](JobStatus status) {
        int seen = worst.load();
        while (Worse(static_cast<JobStatus>(seen), status) != static_cast<JobStatus>(seen) &&
               !worst.compare_exchange_weak(seen, static_cast<int>(Worse(static_cast<JobStatus>(seen), status)))) {
        }
    };
    auto work = [&] {
        WorkAreasPtr areas = NewWorkAreas();
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            if (!areas) {
                ReportProblem("not enough memory for a worker");
                note(JobStatus::FAILED);
                continue;
            }
            note(task(i, *areas));
        }
    };

    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error &) {
            break;  // fewer threads than asked: the others take the rest
        }
    }
    work();
    for (std::thread &w : workers) w.join();
    return static_cast<JobStatus>(worst.load());
}

}  // namespace tavo_cli
