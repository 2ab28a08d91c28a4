#pragma once

// What the setup progress screen shows of a running step: the caption of
// its bar, the time-left estimate, and the status a worker reports into
// while the screen reads it once per frame.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zorvik::ui {

// The bar's caption; nothing for a total below 2, which gets a moving bar.
// Below 1,000,000 units only the percentage, from there on also both counts
// in whole megabytes.
std::optional<std::string> progress_caption(std::uint64_t done, std::uint64_t total);

// "About N s left", or empty while the step is younger than 2 s or at most
// 2 % done, when the guess would be mostly noise.
std::string time_left_text(std::uint64_t done, std::uint64_t total, std::chrono::steady_clock::duration in_step);

class SetupProgress {
public:
    using Clock = std::chrono::steady_clock;

    struct Snapshot {
        std::string status;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        Clock::time_point step_started;
    };

    explicit SetupProgress(std::function<Clock::time_point()> now = [] { return Clock::now(); });

    // Before a step: no status, no progress, no cancel.
    void reset();
    // From the worker: prints the console line, records the report (a new
    // text restarts the step's clock), then throws InstallCancelled when a
    // cancel was asked for, so a step stops at its next report.
    void report(const std::string& text, std::uint64_t done, std::uint64_t total);
    void cancel() { cancel_requested_ = true; }
    bool cancelling() const { return cancel_requested_; }
    Snapshot snapshot() const;

private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex status_mutex_;
    Snapshot status_;
    std::atomic<bool> cancel_requested_{false};
};

}  // namespace zorvik::ui
