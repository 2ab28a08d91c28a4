#pragma once

// The steady clock that the ad hoc links and the server read. Their timers
// run from 5 to 30 seconds, so tests hand in a clock of their own.

#include <chrono>
#include <functional>

namespace zorvik::adhoc {

using SteadyTime = std::chrono::steady_clock::time_point;
using ClockSource = std::function<SteadyTime()>;

// The system's steady clock.
inline SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

}  // namespace zorvik::adhoc
