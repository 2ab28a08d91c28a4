#pragma once

#include <cstddef>
#include <vector>

#include "runtime/types.h"

namespace zorvik::gpu::pacing {

// The renderer's statistics of the last second.
struct Second {
    double speed = 1.0;       // game speed as a fraction of real time
    double spare_ms = 0.0;    // idle time of the emulation thread per game frame
    double blended_ms = 0.0;  // mean duration of one blended present
    double plain_ms = 0.0;    // mean duration of one plain present
    double present_ms = 0.0;  // present work per game frame
    kestle::u32 presents = 0;
    kestle::u32 dropped = 0;  // dropped for the frame's budget, plus skipped by the clock
    kestle::u32 busy = 0;     // not made: no display image could be acquired
};

// Chooses the display rate along a ladder of standard rates topped by the
// requested one, once a second: down after two bad seconds, up after three
// good ones, never up within 10 s of a step down, and a rate left downward is
// barred for 30 s, doubling on each repeat up to 300 s.
class RateGovernor {
public:
    // True when the rate changed; reason() then says why.
    bool update(const Second& second);

    double rate() const { return rates[current]; }
    double requested() const { return requested_; }
    const char* reason() const { return reason_; }
    const std::vector<double>& ladder() const { return rates; }

    void set_requested(double rate);
    void set_automatic(bool on);

    // Expected present work per game frame at `rate`, ms.
    static double cost_ms(double rate, const Second& second);

private:
    void rebuild();
    void step_to(std::size_t index, const char* why);

    double requested_ = 30.0;
    bool automatic = true;
    std::vector<double> rates{30.0};
    std::size_t current = 0;
    kestle::s32 short_strikes = 0;
    kestle::s32 late_strikes = 0;
    kestle::s32 spare_strikes = 0;
    kestle::s32 cooldown = 0;
    std::vector<kestle::s32> barred;
    std::vector<kestle::s32> bar_length;
    const char* reason_ = "";
};

}  // namespace zorvik::gpu::pacing
