/*
 * Splits the emulation thread's real time among named activities and prints it with the work
 * counters as one line per interval. run_as closes the running activity's time slice through
 * charge and opens the next one, while the note functions only add to counters. tick closes the
 * open slice, prints once the interval has passed, then clears the sums. All of it shares one
 * unlocked Trace, so calls must stay on one thread.
 */
#include "profiles/zorvik/hle/kernel/load_trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/hle/kernel/real_clock.h"

namespace zorvik::load_trace {

namespace {

using Ms = std::chrono::duration<double, std::milli>;

// Checked only inside tick, so a report comes at the first tick at or after 250 ms and the real
// interval is usually a little longer.
constexpr double report_interval_ms = 250.0;
constexpr std::size_t listed_activities = 5;

// The sums cover the time since the last report; last_switch marks where the still open slice of
// activity began, and started_at is never reset.
struct Trace {
    Trace() : last_report(real_now()), last_switch(last_report), started_at(last_report) {}

    RealTime last_report;
    RealTime last_switch;
    RealTime started_at;
    std::uint64_t emu_start_us = 0;
    bool emu_started = false;
    std::string activity = "idle";
    std::map<std::string, double, std::less<>> activity_ms;
    std::uint64_t disc_bytes = 0;
    std::uint64_t disc_reads = 0;
    std::uint64_t memory_stick_bytes = 0;
    std::uint64_t flips = 0;
    double pace_ms = 0.0;
    int audio_peak = 0;
    std::uint64_t audio_calls = 0;
};

// Built on first use, which also starts the clocks; with the switch off it is never built.
Trace& trace() {
    static Trace t;
    return t;
}

// Books the time since last_switch on the old activity before the name changes. With "idle"
// running since 10 ms, a call at 14 ms naming another activity adds 4 ms to "idle".
void charge(Trace& t, std::string_view name) {
    const RealTime now = real_now();
    auto entry = t.activity_ms.find(t.activity);
    if (entry == t.activity_ms.end()) {
        entry = t.activity_ms.emplace(t.activity, 0.0).first;
    }
    entry->second += Ms(now - t.last_switch).count();
    t.last_switch = now;
    if (t.activity != name) {
        t.activity.assign(name);
    }
}

}  // namespace

bool enabled() {
    static const bool on = std::getenv("ZORVIK_TRACE_LOAD") != nullptr;
    return on;
}

void run_as(std::string_view name) {
    if (enabled()) {
        charge(trace(), name);
    }
}

void note_disc_read(std::uint64_t bytes) {
    if (enabled()) {
        Trace& t = trace();
        t.disc_bytes += bytes;
        t.disc_reads += 1;
    }
}

void note_memory_stick_read(std::uint64_t bytes) {
    if (enabled()) {
        trace().memory_stick_bytes += bytes;
    }
}

void note_flip() {
    if (enabled()) {
        trace().flips += 1;
    }
}

void note_audio_peak(int peak) {
    if (enabled()) {
        Trace& t = trace();
        t.audio_peak = std::max(t.audio_peak, peak);
        t.audio_calls += 1;
    }
}

void note_pacing_sleep(double ms) {
    if (enabled()) {
        trace().pace_ms += ms;
    }
}

void tick(std::uint64_t now_us) {
    if (!enabled()) {
        return;
    }
    Trace& t = trace();
    // Virtual time is counted from the first tick, as no earlier value is known here.
    if (!t.emu_started) {
        t.emu_started = true;
        t.emu_start_us = now_us;
    }
    const double real = Ms(real_now() - t.last_report).count();
    if (real < report_interval_ms) {
        return;
    }
    // Naming the running activity again books its open slice without switching, so the report
    // includes time up to now.
    const std::string activity = t.activity;
    charge(t, activity);

    std::vector<std::pair<std::string, double>> spent(t.activity_ms.begin(), t.activity_ms.end());
    std::stable_sort(spent.begin(), spent.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string list;
    for (std::size_t i = 0; i < spent.size() && i < listed_activities; ++i) {
        // The list is sorted by falling time, so nothing after the first entry under 1 ms can
        // qualify either.
        if (spent[i].second < 1.0) {
            break;
        }
        char item[160];
        std::snprintf(item, sizeof item, " %s=%.0f", spent[i].first.c_str(), spent[i].second);
        list += item;
    }

    const double seconds = std::chrono::duration<double>(real_now() - t.started_at).count();
    std::printf("[loadtrace] t=%.2fs real=%.0fms emu=%.0fms flips=%zu disc=%zuKiB/%zu ms0=%zuKiB pace=%.0fms "
                "audio=%d/%zu |%s\n",
                seconds, real, static_cast<double>(now_us - t.emu_start_us) / 1000.0,
                static_cast<std::size_t>(t.flips), static_cast<std::size_t>(t.disc_bytes / 1024),
                static_cast<std::size_t>(t.disc_reads), static_cast<std::size_t>(t.memory_stick_bytes / 1024),
                t.pace_ms, t.audio_peak, static_cast<std::size_t>(t.audio_calls), list.c_str());
    std::fflush(stdout);

    // The next interval starts after the printing. activity and last_switch stay, because the
    // running slice continues across reports.
    t.last_report = real_now();
    t.emu_start_us = now_us;
    t.activity_ms.clear();
    t.disc_bytes = 0;
    t.disc_reads = 0;
    t.memory_stick_bytes = 0;
    t.flips = 0;
    t.pace_ms = 0.0;
    t.audio_peak = 0;
    t.audio_calls = 0;
}

}  // namespace zorvik::load_trace
