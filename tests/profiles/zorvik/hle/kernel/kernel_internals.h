/*
 * Gives tests access to the kernel's private clock, timer, memory, interrupt and thread state by
 * forwarding to the Kernel it refers to. It holds no copy, so it must not outlive that kernel, and
 * its answers follow the kernel's current state.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "profiles/zorvik/hle/kernel/kernel.h"

namespace zorvik {

// The kernel's private operations and state, for its tests.
struct KernelInspector {
    explicit KernelInspector(Kernel& kernel) : k(kernel) {}

    void advance_clock(std::uint64_t target) { k.advance_clock(target); }
    void process_timers() { k.process_timers(); }
    std::optional<std::uint64_t> next_event() const { return k.next_event_us(); }
    bool pace() { return k.pace_to_real_time(); }

    // A reference to the live list: later allocations and frees show through it.
    const std::vector<Kernel::FreeRange>& free_ranges() const { return k.free_ranges; }
    std::uint64_t idle_vblanks() const { return k.idle_vblanks; }
    std::uint64_t next_vblank() const { return k.next_vblank; }
    bool in_interrupt() const { return k.in_interrupt; }
    std::size_t pending_interrupts() const { return k.pending_interrupts.size(); }
    const std::deque<InterruptCall>& queued_interrupts() const { return k.pending_interrupts; }
    bool anchored() const { return k.anchored; }
    double anchor_speed() const { return k.anchor_speed; }
    const kestle::AllegrexContext& base_context() const { return k.base_context; }
    std::size_t guest_call_depth(int uid) const {
        // Uses find so that asking about a thread without guest calls gives 0 and adds no entry.
        const auto it = k.guest_calls.find(uid);
        return it != k.guest_calls.end() ? it->second.size() : 0;
    }
    int next_uid() const { return k.next_uid; }
    // Sets only the field; no registers are switched.
    void set_current(int uid) { k.current = uid; }

    Kernel& k;
};

}  // namespace zorvik
