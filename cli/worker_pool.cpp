#include "cli/worker_pool.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace tavo_cli {

bool RunOnWorkers(size_t count, unsigned threads, const std::function<bool(size_t, WorkAreas &)> &task) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > count) threads = static_cast<unsigned>(count);

    std::atomic<size_t> next{0};
    std::atomic<bool> allGood{true};
    auto work = [&] {
        auto areas = std::make_unique<WorkAreas>();
        for (size_t i; (i = next.fetch_add(1)) < count;)
            if (!task(i, *areas)) allGood = false;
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
    return allGood;
}

}  // namespace tavo_cli
