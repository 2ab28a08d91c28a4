#pragma once

// The one way real time enters the kernel and its pacing services: a steady
// clock and a sleep, both replaceable so that pacing, fast-forward spans and
// the load trace can be driven by a fake clock.

#include <chrono>
#include <functional>

namespace zorvik {

using RealTime = std::chrono::steady_clock::time_point;

struct RealClock {
    std::function<RealTime()> now;
    std::function<void(RealTime deadline)> sleep_until;
};

// The steady clock, or the installed replacement.
RealTime real_now();

// Blocks the emulation thread until the deadline (returns at once for one
// that has passed).
void real_sleep_until(RealTime deadline);

// Installs a replacement; an empty member keeps the host's steady clock or
// sleep for that member. Emulation thread only, like every reader.
void set_real_clock(RealClock clock);

}  // namespace zorvik
