/*
 * Draws a status line from a background thread while other threads do the work. Start launches
 * Run, which wakes at intervals, has Line take a snapshot of the shared state and
 * FormatProgressLine turn it into text; Stop wakes the thread early, joins it and clears what was
 * drawn. The name and the stop flag are guarded by lock_, while the counters are atomics that need
 * no lock.
 */
#include "cli/progress_bar.h"

#include <cstdio>
#include <exception>
#include <new>

#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

namespace tavo_cli {

namespace {

constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};
constexpr std::chrono::milliseconds QUIET_START{500};
constexpr size_t DEFAULT_WIDTH = 80;
constexpr size_t BAR_CELLS = 20;

size_t TerminalWidth() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return DEFAULT_WIDTH;
}

std::string Duration(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 gives 1:00 and not 0:60; 3725 gives
    // 1:02:05.
    if (seconds < 0) seconds = 0;
    unsigned long s = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
    return text;
}

}  // namespace

std::string HumanBytes(uint64_t bytes) {
    static const char *const UNITS[] = {"kB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // Stops at the last unit, so a huge value grows in digits instead of indexing past UNITS.
    // 1,500,000 is divided twice and gives 1.5 MB.
    while (value >= 1000.0 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 100.0 ? "%.1f %s" : "%.0f %s", value, UNITS[unit]);
    return text;
}

std::string FormatProgressLine(const std::string &label, uint64_t done, uint64_t total, bool totalKnown,
                               double seconds, size_t width) {
    if (width < 2) return std::string();
    // The first buffer arrives at once: a rate over less time than this
    // says nothing.
    constexpr double MIN_SECONDS_FOR_RATE = 0.1;
    double rate = seconds >= MIN_SECONDS_FOR_RATE ? static_cast<double>(done) / seconds : 0.0;
    char speed[32];
    if (rate > 0)
        std::snprintf(speed, sizeof speed, "%.1f MB/s", rate / 1e6);
    else
        std::snprintf(speed, sizeof speed, "-- MB/s");

    std::string tail;
    std::string bar;
    if (totalKnown) {
        double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
        // More may be read than the total announced. Without this cap, filled could exceed
        // BAR_CELLS and the unsigned subtraction below would wrap.
        if (fraction > 1.0) fraction = 1.0;
        char percent[8];
        // The cast truncates: 999 of 1000 bytes shows 99%.
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
        std::string left = "--:--";
        // The comparison keeps the unsigned difference from wrapping once done passes total. With
        // 30 MB left at 2 MB/s this gives 0:15.
        if (rate > 0) left = Duration(static_cast<double>(total > done ? total - done : 0) / rate);
        tail = std::string(percent) + "  " + HumanBytes(done) + " / " + HumanBytes(total) + "  " + speed +
               "  " + left + " left";
        size_t filled = static_cast<size_t>(fraction * BAR_CELLS);
        bar = "[" + std::string(filled, '#') + std::string(BAR_CELLS - filled, '.') + "]  ";
    } else {
        tail = HumanBytes(done) + "  " + speed;
    }

    size_t room = width - 1;
    if (tail.size() >= room) return tail.substr(0, room);
    if (tail.size() + bar.size() + 6 > room) bar.clear();  // narrow terminal: the numbers matter more
    std::string head = label;
    size_t headRoom = room - tail.size() - bar.size() - 2;
    // Keeps the end of a long label: with room for 10, three dots and its last 7 characters. With
    // room for 3 or fewer it is dropped.
    if (head.size() > headRoom) head = headRoom > 3 ? "..." + head.substr(head.size() - (headRoom - 3)) : "";
    return head + (head.empty() ? "" : "  ") + bar + tail;
}

ProgressBar::ProgressBar(uint64_t totalBytes, bool totalKnown, size_t fileCount, bool showAtOnce)
    : total_(totalBytes), totalKnown_(totalKnown), fileCount_(fileCount),
      firstDelay_(showAtOnce ? std::chrono::milliseconds(0) : QUIET_START) {}

void ProgressBar::FileStarted(const std::string &name) {
    std::lock_guard<std::mutex> hold(lock_);
    name_ = name;
}

void ProgressBar::FileFinished() { filesFinished_.fetch_add(1, std::memory_order_relaxed); }

void ProgressBar::Start() {
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) return;
    try {
        thread_ = std::thread(&ProgressBar::Run, this);
    } catch (const std::exception &) {
        // No thread (or no memory for one): the work goes on without a bar.
    }
}

void ProgressBar::Stop() {
    if (!thread_.joinable()) return;
    {
        // Setting the flag under the lock keeps it from falling between Run's test of it and its
        // wait, where the notification would be lost.
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Run writes drawn_ without the lock; reading it is sound here because the join has ended that
    // thread.
    if (drawn_) ClearStatusLine();
}

std::string ProgressBar::Line(std::chrono::steady_clock::duration elapsed, size_t width) {
    std::string label;
    {
        std::lock_guard<std::mutex> hold(lock_);
        label = name_;
    }
    if (fileCount_ > 1) {
        size_t finished = filesFinished_.load(std::memory_order_relaxed);
        // Shows the file in progress: with 1 of 3 finished, 2/3. Once all are finished the number
        // stays at 3/3.
        label = std::to_string(finished < fileCount_ ? finished + 1 : fileCount_) + "/" +
                std::to_string(fileCount_) + " " + label;
    }
    double seconds = std::chrono::duration<double>(elapsed).count();
    return FormatProgressLine(label, done_.load(std::memory_order_relaxed), total_, totalKnown_, seconds, width);
}

void ProgressBar::Run() {
    auto start = std::chrono::steady_clock::now();
    auto next = start + firstDelay_;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (wake_.wait_until(hold, next, [this] { return stopping_; })) return;
        // Line takes lock_ itself, so holding it here would deadlock; releasing it also lets
        // FileStarted proceed during a slow terminal write.
        hold.unlock();
        auto now = std::chrono::steady_clock::now();
        try {
            DrawStatusLine(Line(now - start, TerminalWidth()));
            drawn_ = true;
        } catch (const std::bad_alloc &) {
            // Out of memory for the line: this tick is not drawn.
        }
        // Counted from this tick and not from the previous deadline, so a delayed draw is not
        // followed by a burst of redraws.
        next = now + REDRAW_INTERVAL;
        hold.lock();
    }
}

}  // namespace tavo_cli
