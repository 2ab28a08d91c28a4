#pragma once

// The game's imports of the PSP thread manager ("ThreadManForUser") and four
// functions of "Kernel_Library", bound to handlers that work through the
// kernel: threads, sleep and wake-up, delays, dispatch and interrupt
// switches, system time, semaphores, event flags, mutexes, callbacks and
// VTimers. Thread-manager imports not listed here are left to the profile's
// logging stub.

namespace zorvik {

class HleRegistrar;

// After Kernel::install. Throws kestle::Error for a name the NID registry lacks.
void register_threadman(HleRegistrar& registrar);

}  // namespace zorvik
