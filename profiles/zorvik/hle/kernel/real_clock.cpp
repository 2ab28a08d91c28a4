/*
 * Routes reads of real time and sleeps through one process-wide clock record, in which an empty
 * member falls back to the steady clock or the host's thread sleep.
 */
#include "profiles/zorvik/hle/kernel/real_clock.h"

#include <thread>
#include <utility>

namespace zorvik {

namespace {

RealClock& installed() {
    static RealClock clock;
    return clock;
}

}  // namespace

RealTime real_now() {
    const RealClock& clock = installed();
    return clock.now ? clock.now() : std::chrono::steady_clock::now();
}

void real_sleep_until(RealTime deadline) {
    const RealClock& clock = installed();
    if (clock.sleep_until) {
        clock.sleep_until(deadline);
        return;
    }
    std::this_thread::sleep_until(deadline);
}

void set_real_clock(RealClock clock) { installed() = std::move(clock); }

}  // namespace zorvik
