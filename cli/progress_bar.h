// The progress line on standard error: percent of the input, bytes, MB/s and
// time left, redrawn at most 10 times a second by a thread of its own and
// cleared at the end.  Workers only add to an atomic count of input bytes
// read, so the bar costs them nothing but that addition per buffer refill.
//
// Short work shows nothing: the first line is drawn only after half a
// second, or at once when forced.  When the size of the input is not known (standard
// input), the line shows bytes and speed without a percent.
#ifndef TAVO_CLI_PROGRESS_BAR_H
#define TAVO_CLI_PROGRESS_BAR_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tavo_cli {

class ProgressBar {
public:
    // totalKnown false: some input has no size known in advance.
    ProgressBar(uint64_t totalBytes, bool totalKnown, size_t fileCount, bool showAtOnce);
    ~ProgressBar() { Stop(); }

    std::atomic<uint64_t> *counter() { return &done_; }
    void FileStarted(const std::string &name);
    void FileFinished();

    void Start();
    void Stop();  // clears the line

private:
    void Run();
    std::string Line(std::chrono::steady_clock::duration elapsed, size_t width);

    std::atomic<uint64_t> done_{0};
    uint64_t total_;
    bool totalKnown_;
    size_t fileCount_;
    std::chrono::milliseconds firstDelay_;
    std::atomic<size_t> filesFinished_{0};

    std::mutex lock_;  // guards name_ and stopping_
    std::condition_variable wake_;
    std::string name_;
    bool stopping_ = false;
    bool drawn_ = false;
    std::thread thread_;
};

// The line itself, without the carriage return; never longer than width - 1
// characters, so that it cannot wrap.
std::string FormatProgressLine(const std::string &label, uint64_t done, uint64_t total, bool totalKnown,
                               double seconds, size_t width);

// "12.3 MB", "512 B": decimal units, as in MB/s.
std::string HumanBytes(uint64_t bytes);

}  // namespace tavo_cli

#endif
