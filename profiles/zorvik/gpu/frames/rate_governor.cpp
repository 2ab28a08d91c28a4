/*
 * Moves the display rate along a ladder of rates from once-a-second statistics. rebuild lays the
 * ladder and starts at its top, the requested rate; update then counts strikes for each condition,
 * prices rungs with cost_ms and moves through step_to, which clears the strikes and bars a rate
 * left downward. The checks for stepping down come first and return at once, so one call makes at
 * most one step.
 */
#include "profiles/zorvik/gpu/frames/rate_governor.h"

#include <algorithm>

#include "profiles/zorvik/gpu/frames/present_clock.h"

namespace zorvik::gpu::pacing {
namespace {

constexpr kestle::s32 first_bar_seconds = 30;
constexpr kestle::s32 longest_bar_seconds = 300;
constexpr kestle::s32 quiet_seconds_after_step_down = 10;
// Every step keeps this much of the frame free, in ms.
constexpr double margin_ms = 3.0;
constexpr double game_frame_ms = 33.366;

}  // namespace

// A rate with at most one present per game frame costs nothing here, so a rung at 30 is free. At
// 45 there are 1.5 presents, 0.5 of them plain: 1.0 blended plus 0.5 plain durations.
double RateGovernor::cost_ms(double rate, const Second& s) {
    const double p = presents_per_frame(rate);
    if (p <= 1.0) return 0.0;
    const double q = plain_presents_per_frame(rate);
    return (p - q) * s.blended_ms + q * s.plain_ms;
}

void RateGovernor::rebuild() {
    rates.clear();
    for (double r : standard_rates) {
        // A request of 60.2 gives 30, 45, 60.2: 60 is not below 59.7, so it adds no near twin.
        if (r < requested_ - 0.5) rates.push_back(r);
    }
    rates.push_back(requested_);
    current = rates.size() - 1;
    barred.assign(rates.size(), 0);
    bar_length.assign(rates.size(), first_bar_seconds);
    short_strikes = 0;
    late_strikes = 0;
    spare_strikes = 0;
    cooldown = 0;
    reason_ = "";
}

void RateGovernor::set_requested(double rate) {
    requested_ = std::max(30.0, rate);
    rebuild();
}

void RateGovernor::set_automatic(bool on) {
    if (automatic == on) return;
    automatic = on;
    requested_ = std::max(30.0, requested_);
    rebuild();
}

void RateGovernor::step_to(std::size_t index, const char* why) {
    if (index < current) {
        barred[current] = bar_length[current];
        // Repeated bars on one rung last 30, 60, 120, 240, then 300 s, until rebuild resets them.
        bar_length[current] = std::min(2 * bar_length[current], longest_bar_seconds);
        cooldown = quiet_seconds_after_step_down;
    }
    current = index;
    short_strikes = 0;
    late_strikes = 0;
    spare_strikes = 0;
    reason_ = why;
}

bool RateGovernor::update(const Second& s) {
    for (kestle::s32& b : barred) b = std::max(b - 1, 0);
    cooldown = std::max(cooldown - 1, 0);

    if (!automatic) return false;
    if (current == 0 && rates.size() == 1) return false;

    const double c = cost_ms(rates[current], s);
    const bool behind = s.speed < 0.97;
    const double deficit = std::max(1.0 - s.speed, 0.0) * game_frame_ms + std::max(1.0 - s.spare_ms, 0.0);

    // Short of time: the game lacks time and the presents are what takes it.
    if (current > 0 && (behind || s.spare_ms < 1.0) && s.present_ms >= std::max(deficit / 2.0, 0.5) &&
        s.present_ms > s.spare_ms) {
        if (++short_strikes >= 2) {
            // At speed 0.9 with no spare time the deficit is 0.1 * 33.366 + 1 = 4.34 ms, so a cost
            // of 15 ms gives a target of 7.66 ms. Rung 0 is taken even when it misses the target.
            const double target = c - deficit - margin_ms;
            std::size_t i = current - 1;
            while (i > 0 && cost_ms(rates[i], s) > target) --i;
            step_to(i, behind ? "the game fell behind real time" : "the game had no time to spare");
            return true;
        }
    } else {
        short_strikes = 0;
    }

    if (current > 0) {
        const kestle::u64 missed = kestle::u64{s.dropped} + s.busy;
        const kestle::u64 n = kestle::u64{s.presents} + missed;
        if (n > 0 && static_cast<double>(missed) > 0.1 * static_cast<double>(n)) {
            if (++late_strikes >= 2) {
                step_to(current - 1, "presents were late");
                return true;
            }
        } else {
            late_strikes = 0;
        }
    }

    std::size_t candidate = current;
    if (cooldown == 0 && s.speed >= 0.99) {
        // The walk ends at the first barred rung, so a barred rate also blocks the ones above it.
        for (std::size_t j = current + 1;
             j < rates.size() && barred[j] == 0 && cost_ms(rates[j], s) - c + margin_ms <= s.spare_ms; ++j) {
            candidate = j;
        }
    }
    if (candidate == current) {
        spare_strikes = 0;
        return false;
    }
    if (++spare_strikes < 3) return false;
    step_to(candidate, "there was time to spare");
    return true;
}

}  // namespace zorvik::gpu::pacing
