#pragma once

// The process-wide network log: a ring of the last 6000 stamped lines from
// every ad hoc component (client, emulated modules, hosting, server,
// discovery), echoed to standard error when forced or while tracing is on.
// It belongs to no object: usable from any thread, before a client exists
// and in the server program mode. Its mutex is always the last lock taken.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::adhoc {

inline constexpr std::size_t network_log_capacity = 6000;

// Writes `text` (its control bytes escaped) and a newline to standard error
// when `force` or tracing is on, then appends "HH:MM:SS.mmm text" to the ring.
void network_log(std::string_view text, bool force);
// "[adhoc] " + message, forced; "[adhoc-net] " + message, echoed only while tracing.
void log_forced(std::string_view message);
void log_trace(std::string_view message);

// The tracing flag, first set from ZORVIK_TRACE_ADHOC (on when set, not
// empty and not "0").
bool tracing();
// Sets the flag and logs, forced, "[adhoc] tracing on" or "... off".
void set_tracing(bool on);

// A copy of the ring, oldest line first (for the saved log and tests).
std::vector<std::string> network_log_lines();

}  // namespace zorvik::adhoc
