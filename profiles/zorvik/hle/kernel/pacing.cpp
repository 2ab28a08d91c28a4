// Ties the virtual clock to real time: every clock advance sleeps off the
// lead that virtual time has gained over the anchor, scaled by the speed of
// fast forward or fast loading.

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "profiles/zorvik/hle/kernel/fast_forward.h"
#include "profiles/zorvik/hle/kernel/fast_loading.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "runtime/types.h"

namespace zorvik {

namespace {

using kestle::s64;
using kestle::u64;

constexpr double fast_loading_speed = 16.0;
// Dead band: virtual time must lead by more than this before a sleep.
constexpr s64 pacing_threshold_us = 999;
constexpr s64 longest_sleep_us = 100000;
// Further behind than this, the lost time is given up and the anchor re-taken.
constexpr s64 resync_threshold_us = -100000;

}  // namespace

bool Kernel::pace_to_real_time() {
    if (kernel_detail::no_render() || pacing_settings().unthrottled) {
        anchored = false;
        return false;
    }
    const double speed = std::max(fast_forward::speed(), fast_loading::active() ? fast_loading_speed : 1.0);
    if (speed != anchor_speed) {
        anchor_speed = speed;
        anchored = false;
    }
    const RealTime real = real_now();
    if (!anchored) {
        anchor_real = real;
        anchor_virtual = now;
        anchored = true;
        return true;
    }

    s64 ahead = static_cast<s64>(now - anchor_virtual);
    if (speed != 1.0) {
        ahead = static_cast<s64>(static_cast<double>(ahead) / speed);
    }
    ahead -= std::chrono::duration_cast<std::chrono::nanoseconds>(real - anchor_real).count() / 1000;

    if (ahead > pacing_threshold_us) {
        const RealTime deadline = real + std::chrono::microseconds(std::min(ahead, longest_sleep_us));
        RealTime t0 = real;
        if (idle_hook) {
            idle_hook(deadline);
            t0 = real_now();
        }
        if (t0 < deadline) {
            real_sleep_until(deadline);
        }
        const RealTime after = real_now();
        count_pacing_time(std::chrono::duration_cast<std::chrono::nanoseconds>(after - t0));
        load_trace::note_pacing_sleep(std::chrono::duration<double, std::milli>(after - real).count());
    } else if (ahead < resync_threshold_us) {
        anchor_real = real;
        anchor_virtual = now;
    }
    return true;
}

std::optional<RealTime> Kernel::real_time_of(u64 virtual_us) const {
    if (!anchored || anchor_speed != 1.0) {
        return std::nullopt;
    }
    const s64 offset_us = static_cast<s64>(virtual_us - anchor_virtual);
    return anchor_real + std::chrono::microseconds(offset_us);
}

void Kernel::set_idle_hook(std::function<void(RealTime deadline)> hook) { idle_hook = std::move(hook); }

}  // namespace zorvik
