#pragma once

// A queued call of a guest interrupt handler (GE signals, VBlank
// sub-interrupts, VTimers, thread callbacks). It runs later on a clean
// context and the interrupt stack, on top of whatever thread was running.

#include <array>
#include <cstdint>
#include <functional>

namespace zorvik {

struct InterruptCall {
    std::uint32_t handler = 0;
    std::array<std::uint32_t, 4> args{};  // a0..a3
    // Receives the handler's v0; may be empty.
    std::function<void(std::uint32_t v0)> done;
};

}  // namespace zorvik
