#pragma once

// A stop asked from outside the program (SIGINT, SIGTERM). The signal
// handler sets it; every loop that can hold the program for long polls it:
// the dispatch loop, the kernel's idle wait, the menu's and the setup
// screens' modal loops and the system dialogs.

#include <string>

namespace kestle {

// Safe to call from a signal handler; the first signal asked is kept.
void request_stop_by_signal(int signal) noexcept;
// The signal a stop was asked by, 0 when none was.
int requested_stop_signal() noexcept;
// "stopped by signal N", the reason every report of such a stop gives.
std::string stop_by_signal_reason(int signal);

}  // namespace kestle
