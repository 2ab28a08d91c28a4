// The kernel's virtual microsecond clock: it moves only when every thread
// waits (to the next event) or a busy-waiting thread starves the others, and
// the timer pass after each move raises the VBlanks, time-outs, host-wait
// polls and VTimer firings that fell due.

#include <algorithm>
#include <limits>
#include <utility>

#include "profiles/zorvik/hle/kernel/fast_loading.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

namespace zorvik {

namespace {

using kestle::u32;
using kestle::u64;
using namespace kernel_detail;

// How often a host wait's predicate is asked while nothing else happens.
constexpr u64 host_wait_poll_us = 1000;
// Real sleep per clock step while pacing is off and a host wait exists, so
// that a poll on a host condition does not spin the processor.
constexpr u64 unpaced_host_wait_sleep_us = 1000;
constexpr u64 never = std::numeric_limits<u64>::max();

u64 saturating_add(u64 a, u64 b) { return b > never - a ? never : a + b; }

void store_u64(kestle::GuestMemory& memory, u32 address, u64 value) {
    memory.store32(address, static_cast<u32>(value));
    memory.store32(address + 4, static_cast<u32>(value >> 32));
}

}  // namespace

std::uint64_t Kernel::vtimer_value(const VTimer& timer) const {
    return timer.active ? timer.base_us + (now - timer.start_us) : timer.base_us;
}

void Kernel::advance_clock(u64 target) {
    if (now >= target) {
        return;
    }
    const u64 old = now;
    now = target;
    if (pace_to_real_time()) {
        return;
    }
    const bool host_wait = std::any_of(threads.begin(), threads.end(), [](const auto& entry) {
        return entry.second->status == ThreadStatus::waiting && entry.second->wait.type == wait_kind::host;
    });
    if (host_wait) {
        const u64 step = std::min(target - old, unpaced_host_wait_sleep_us);
        real_sleep_until(real_now() + std::chrono::microseconds(step));
    }
}

std::optional<std::uint64_t> Kernel::next_event_us() const {
    u64 next = next_vblank;
    for (const auto& [uid, thread] : threads) {
        const Thread& t = *thread;
        if (t.status != ThreadStatus::waiting) {
            continue;
        }
        if (t.wait.deadline) {
            next = std::min(next, *t.wait.deadline);
        }
        if (t.wait.type == wait_kind::host) {
            next = std::min(next, now + host_wait_poll_us);
        }
    }
    for (const auto& [uid, timer] : vtimers) {
        if (!timer.active || timer.handler == 0) {
            continue;
        }
        const u64 value = vtimer_value(timer);
        // A timer whose handler is running has an unreachable schedule; the
        // sum must not wrap into a near event.
        if (timer.schedule_us >= value) {
            next = std::min(next, saturating_add(now, timer.schedule_us - value));
        }
    }
    return next;
}

void Kernel::process_timers() {
    // A long jump raises every VBlank it passes, in order.
    while (now >= next_vblank) {
        next_vblank += vblank_period_us;
        if (current == 0) {
            ++idle_vblanks;
        }
        on_vblank();
    }

    for (auto& [uid, thread] : threads) {
        Thread& t = *thread;
        if (t.status != ThreadStatus::waiting) {
            continue;
        }
        if (t.wait.type == wait_kind::host) {
            const bool timed_out = t.wait.deadline && now >= *t.wait.deadline;
            std::optional<u32> r = t.wait.resume ? t.wait.resume(timed_out) : std::optional<u32>{};
            if (timed_out && !r) {
                r = error_wait_timeout;
            }
            if (r) {
                t.context.gpr[reg_v0] = *r;
                make_ready(t);
            }
        } else if (t.wait.deadline && now >= *t.wait.deadline) {
            finish_wait_timeout(t);
        }
    }

    kestle::GuestMemory& memory = runtime().memory();
    for (auto& [uid, timer] : vtimers) {
        if (!timer.active || timer.handler == 0) {
            continue;
        }
        const u64 value = vtimer_value(timer);
        if (value < timer.schedule_us) {
            continue;
        }
        store_u64(memory, vtimer_schedule_scratch, timer.schedule_us);
        store_u64(memory, vtimer_value_scratch, value);
        const u64 old_schedule = timer.schedule_us;
        // Cannot fire again until its handler has answered.
        timer.schedule_us = never;
        const int timer_uid = uid;
        queue_interrupt({timer.handler,
                         {static_cast<u32>(timer_uid), vtimer_schedule_scratch, vtimer_value_scratch, timer.common},
                         [this, timer_uid, old_schedule](u32 v0) {
                             const auto it = vtimers.find(timer_uid);
                             if (it == vtimers.end()) {
                                 return;
                             }
                             if (v0 != 0) {
                                 it->second.schedule_us = old_schedule + v0;
                             } else {
                                 it->second.handler = 0;
                             }
                         }});
    }
}

void Kernel::on_vblank() {
    // By index: a hook may add another.
    for (std::size_t i = 0; i < vblank_hooks.size(); ++i) {
        vblank_hooks[i]();
    }
    load_trace::tick(now);
    fast_loading::update();
    ++vblanks;

    for (auto& [uid, thread] : threads) {
        Thread& t = *thread;
        if (t.status == ThreadStatus::waiting && t.wait.type == wait_kind::vblank) {
            // Keeps the v0 it was blocked with.
            report_remaining_time(t);
            make_ready(t);
        }
    }

    if (const auto handlers = sub_interrupts.find(vblank_interrupt); handlers != sub_interrupts.end()) {
        for (const auto& [sub, handler] : handlers->second) {
            if (handler.enabled && handler.handler != 0) {
                queue_interrupt({handler.handler, {sub, handler.argument, 0, 0}, {}});
            }
        }
    }
}

void Kernel::add_vblank_hook(std::function<void()> hook) { vblank_hooks.push_back(std::move(hook)); }

}  // namespace zorvik
