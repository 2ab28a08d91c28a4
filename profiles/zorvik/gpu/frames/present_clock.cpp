/*
 * Decides when in-between presents are due and how far each lies between the last two flips. flip
 * records a new game frame, updates the lateness allowance and keeps or moves the anchor of an
 * even grid of moments; next_due and take then walk that grid by index. Each moment is shown later
 * than it lies on the timeline, so that the flip after it can arrive first.
 */
#include "profiles/zorvik/gpu/frames/present_clock.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace zorvik::gpu::pacing {
namespace {

using kestle::s32;
using kestle::s64;

// A flip within this of the grid keeps the anchor, so presents do not jump
// for ordinary jitter.
constexpr s64 grid_tolerance_us = 2000;
constexpr s64 lateness_floor_us = 1000;

s64 round_away(double value) { return static_cast<s64>(std::llround(value)); }

}  // namespace

double presents_per_frame(double rate) {
    const double r = rate / 30.0;
    const double n = std::round(r);
    // Rates close to a multiple of 30 snap to it: 59.94 gives 1.998 and becomes 2, while 45 stays
    // at 1.5.
    return std::fabs(r - n) < 0.03 ? n : r;
}

double plain_presents_per_frame(double rate) {
    const double p = presents_per_frame(rate);
    if (p <= 1.0) return 1.0;
    for (int i = 1; i <= 10; ++i) {
        // Looks for the fewest game frames that hold a whole number of presents. A rate of 45 has
        // 1.5 per frame, so two frames hold 3 and the result is 0.5; 0 means none was found within
        // ten frames.
        const double x = i * p;
        if (std::fabs(x - std::round(x)) < 0.001) return 1.0 / i;
    }
    return 0.0;
}

void PresentClock::set_presents_per_frame(double presents) {
    if (presents == presents_per_frame_) return;
    min_phase_us = frame_us_;
    presents_per_frame_ = presents;
    if (presents > 1.0) {
        for (int i = 1; i <= 64; ++i) {
            // Finds the smallest nonzero distance of a moment past a frame start. For 33333 us
            // frames and 1.5 presents the phases are 22222, 11111 and 0, so the minimum is 11111.
            const s64 d = round_away(i * static_cast<double>(frame_us_) / presents);
            const s64 phase = d % frame_us_;
            if (phase > 0) min_phase_us = std::min(min_phase_us, phase);
        }
    }
    anchored = has_flip;
    if (has_flip) {
        anchor_us = last_flip_us;
        next_index = 0;
    }
}

s64 PresentClock::moment(s64 index) const {
    return anchor_us + round_away(index * static_cast<double>(frame_us_) / presents_per_frame_);
}

// The moment soonest after a flip waits longest for the next flip, namely the frame time less
// min_phase_us. That wait plus the lateness allowance is added to all moments, so their spacing
// stays even.
s64 PresentClock::due(s64 index) const { return moment(index) + frame_us_ - min_phase_us + work_us_; }

float PresentClock::blend_at(s64 at) const {
    if (!has_previous || last_flip_us <= previous_flip_us) return 1.0f;
    const double share =
        static_cast<double>(at - previous_flip_us) / static_cast<double>(last_flip_us - previous_flip_us);
    return static_cast<float>(std::clamp(share, 0.0, 1.0));
}

void PresentClock::flip(s64 t, s64 now) {
    // A flip that does not move forward, or comes more than ten frames later, starts a new
    // timeline. The lateness samples are kept.
    if (has_flip && (t <= last_flip_us || t - last_flip_us > 10 * frame_us_)) {
        anchored = false;
        has_flip = false;
        has_previous = false;
        next_index = 0;
    }

    const s64 lateness = std::clamp<s64>(now - t, 0, frame_us_) + lateness_floor_us;
    if (samples.size() < sample_count) {
        samples.push_back(lateness);
    } else {
        samples[next_sample] = lateness;
        next_sample = (next_sample + 1) % sample_count;
    }
    // A high quantile rather than the maximum, so one stall does not delay
    // every present for the next two seconds.
    std::array<s64, sample_count> scratch{};
    const std::size_t n = samples.size();
    std::copy(samples.begin(), samples.end(), scratch.begin());
    // A full window passes over its 8 largest samples; a nearly empty one uses its maximum. The n
    // - 1 bound keeps the position inside the samples present.
    const std::size_t position = std::min(8 * n / sample_count, n - 1);
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(position),
                     scratch.begin() + static_cast<std::ptrdiff_t>(n), std::greater<s64>());
    work_us_ = scratch[position];

    if (has_flip) {
        previous_flip_us = last_flip_us;
        has_previous = true;
    }
    last_flip_us = t;
    has_flip = true;

    if (anchored) {
        s64 r = (t - anchor_us) % frame_us_;
        if (r < 0) r += frame_us_;
        // Measures the distance to the nearest grid line on either side. With 33333 us frames, a
        // flip 65000 us after the anchor has r = 31667 and is 1666 us early, so the grid and
        // next_index carry on.
        if (std::min(r, frame_us_ - r) <= grid_tolerance_us) return;
    }
    anchored = true;
    anchor_us = t;
    next_index = 0;
}

std::optional<s64> PresentClock::next_due() const {
    if (!has_flip || !(presents_per_frame_ > 1.0)) return std::nullopt;
    return due(next_index);
}

std::optional<PresentClock::Present> PresentClock::take(s64 now) {
    if (!has_flip || !(presents_per_frame_ > 1.0)) return std::nullopt;
    const s64 first_due = due(next_index);
    if (first_due > now) return std::nullopt;
    const double step = static_cast<double>(frame_us_) / presents_per_frame_;
    // Jumps to the latest present already due. The division is an estimate, and the loops after it
    // correct for moments being rounded to whole microseconds. If index 4 is next and 2.3 steps
    // have passed since it was due, index 6 is taken, 2 are skipped and 7 comes next.
    s64 i = next_index + static_cast<s64>(std::floor(static_cast<double>(now - first_due) / step));
    while (due(i + 1) <= now) ++i;
    while (i > next_index && due(i) > now) --i;
    Present present;
    present.moment = moment(i);
    present.blend = blend_at(present.moment);
    present.skipped = static_cast<s32>(std::min<s64>(i - next_index, 0x7FFFFFFF));
    next_index = i + 1;
    return present;
}

// Forgets the flips and the grid but keeps the rate and the lateness samples, so the next flip
// anchors anew with the allowance already learned.
void PresentClock::reset() {
    has_flip = false;
    has_previous = false;
    anchored = false;
    next_index = 0;
}

}  // namespace zorvik::gpu::pacing
