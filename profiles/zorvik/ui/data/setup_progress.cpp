/*
 * Turns raw counts into the bar's caption and time-left text, and carries a step's status from the
 * worker to the drawing thread. report() writes and snapshot() copies under one mutex, so text,
 * counts and start time belong together. The cancel flag is atomic and stays outside that lock.
 * reset() has to come before each step, or an old cancel would stop the new step at its first
 * report.
 */
#include "profiles/zorvik/ui/data/setup_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/setup_driver.h"

namespace zorvik::ui {
namespace {

// The caller must rule out a total of 0. A count past the total is cut to 1.0.
double fraction_of(std::uint64_t done, std::uint64_t total) {
    return static_cast<double>(std::min(done, total)) / static_cast<double>(total);
}

}  // namespace

std::optional<std::string> progress_caption(std::uint64_t done, std::uint64_t total) {
    if (total < 2) return std::nullopt;
    // Wide enough that a count near the top of u64 cannot wrap when scaled.
    const auto percent = static_cast<int>(static_cast<unsigned __int128>(std::min(done, total)) * 100 / total);
    char text[96];
    if (total < 1000000) {
        std::snprintf(text, sizeof text, "%d%%", percent);
    } else {
        std::snprintf(text, sizeof text, "%d%%   %.0f MB of %.0f MB", percent, static_cast<double>(done) / 1000000.0,
                      static_cast<double>(total) / 1000000.0);
    }
    return std::string(text);
}

std::string time_left_text(std::uint64_t done, std::uint64_t total, std::chrono::steady_clock::duration in_step) {
    if (total < 2) return {};
    const double f = fraction_of(done, total);
    const double elapsed = std::chrono::duration<double>(in_step).count();
    // Being past 2 % also means `part` below is above zero, so the division is defined.
    if (f <= 0.02 || elapsed <= 2.0) return {};
    char text[64];
    // (1 - f) x elapsed / f, written as counts so that an exact whole number
    // of seconds is not pushed up by one through the fraction's rounding.
    const std::uint64_t part = std::min(done, total);
    // With 25 of 100 done after 10 s this is 75 x 10 / 25 = 30 s.
    const double left = static_cast<double>(total - part) * elapsed / static_cast<double>(part);
    std::snprintf(text, sizeof text, "About %d s left", static_cast<int>(std::ceil(left)));
    return text;
}

SetupProgress::SetupProgress(std::function<Clock::time_point()> now) : now_(std::move(now)) { reset(); }

void SetupProgress::reset() {
    {
        const std::lock_guard<std::mutex> lock(status_mutex_);
        status_ = Snapshot{};
        status_.step_started = now_();
    }
    cancel_requested_ = false;
}

void SetupProgress::report(const std::string& text, std::uint64_t done, std::uint64_t total) {
    install::print_progress(text, done, total);
    {
        const std::lock_guard<std::mutex> lock(status_mutex_);
        // Compared before the stored text is overwritten; otherwise a new step would never be
        // noticed.
        if (text != status_.status) status_.step_started = now_();
        status_.status = text;
        status_.done = done;
        status_.total = total;
    }
    if (cancel_requested_) throw install::InstallCancelled();
}

SetupProgress::Snapshot SetupProgress::snapshot() const {
    const std::lock_guard<std::mutex> lock(status_mutex_);
    return status_;
}

}  // namespace zorvik::ui
