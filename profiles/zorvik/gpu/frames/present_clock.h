#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "runtime/types.h"

namespace zorvik::gpu::pacing {

// Display rates the governor may choose, ascending.
inline constexpr std::array<double, 5> standard_rates{30.0, 45.0, 60.0, 90.0, 120.0};

// Presents per 30 fps game frame at a display rate; within 0.03 of a whole
// number it is that number (59.94 Hz counts as 2).
double presents_per_frame(double rate);

// Share of presents per game frame that fall exactly on a frame and need no
// blend: 1 at 60, 0.5 at 45, 0.2 at 144; 0 when none ever do.
double plain_presents_per_frame(double rate);

// Lays a grid of present moments over the game's flips and hands out the
// present due at a given time with its blend factor. Every time is in
// microseconds of the caller's steady clock; the clock itself is never read
// here, so the caller (or a test) supplies every "now".
class PresentClock {
public:
    struct Present {
        kestle::s64 moment = 0;  // the moment this present shows
        float blend = 0.0f;      // 0 = the older of the two newest frames, 1 = the newer
        kestle::s32 skipped = 0; // due presents passed over
    };

    // A game frame was finished for the flip whose ideal moment is
    // `flip_moment`; `now` is the time of the call.
    void flip(kestle::s64 flip_moment, kestle::s64 now);
    // The newest present due at `now`; older due ones are passed over.
    std::optional<Present> take(kestle::s64 now);
    std::optional<kestle::s64> next_due() const;

    float blend_at(kestle::s64 moment) const;
    kestle::s64 moment(kestle::s64 index) const;
    kestle::s64 due(kestle::s64 index) const;
    // How far a present trails the moment it shows.
    kestle::s64 delay_us() const { return frame_us_ - min_phase_us + work_us_; }
    kestle::s64 work_us() const { return work_us_; }
    kestle::s64 frame_us() const { return frame_us_; }

    void set_presents_per_frame(double presents);
    // Forgets flips, anchor and index; keeps the lateness samples.
    void reset();

    kestle::s64 min_phase() const { return min_phase_us; }
    bool is_anchored() const { return anchored; }
    kestle::s64 anchor() const { return anchor_us; }
    kestle::s64 next_present() const { return next_index; }

private:
    static constexpr std::size_t sample_count = 60;

    double presents_per_frame_ = 1.0;
    kestle::s64 min_phase_us = 33366;
    kestle::s64 work_us_ = 1000;
    std::vector<kestle::s64> samples;
    std::size_t next_sample = 0;
    kestle::s64 frame_us_ = 33366;
    bool has_flip = false;
    bool has_previous = false;
    kestle::s64 last_flip_us = 0;
    kestle::s64 previous_flip_us = 0;
    bool anchored = false;
    kestle::s64 anchor_us = 0;
    kestle::s64 next_index = 0;
};

}  // namespace zorvik::gpu::pacing
