#pragma once

// Developer report switched on by ZORVIK_TRACE_LOAD: every 250 ms of real
// time, where the emulation thread's time went (per guest thread, interrupt
// or idle) and how much was read, flipped and slept. Emulation thread only;
// everything here does nothing while the switch is off.

#include <cstdint>
#include <string_view>

namespace zorvik::load_trace {

// ZORVIK_TRACE_LOAD is set (read once).
bool enabled();

// The emulation thread now works for `name`.
void run_as(std::string_view name);

void note_disc_read(std::uint64_t bytes);
void note_memory_stick_read(std::uint64_t bytes);
void note_flip();
void note_audio_peak(int peak);
void note_pacing_sleep(double ms);

// Called at every VBlank with the virtual time.
void tick(std::uint64_t now_us);

}  // namespace zorvik::load_trace
