#pragma once

// The short texts the network overlay, the chat window and the Network tab
// make of the ad hoc client's numbers.

#include <cstdint>
#include <string>

namespace zorvik::adhoc {
struct Diagnostics;
}

namespace zorvik::ui {

// "1 player", "3 players".
std::string players_text(std::uint64_t count);
// "9999 B", then KB and MB with one decimal.
std::string bytes_text(std::uint64_t bytes);
// "59 s", "1 min 0 s", "1 h 0 min" (whole units, rounded down).
std::string duration_text(std::uint64_t milliseconds);
// "in 3 (120 B), out 4 (1.2 KB)".
std::string traffic_text(std::uint64_t packets_in, std::uint64_t packets_out, std::uint64_t bytes_in,
                         std::uint64_t bytes_out);
// The game's hall groups VXRAQ000 ... VXRAQ999 as "Hall 1" ... "Hall 1000";
// any other group name as it is.
std::string hall_name(const std::string& group);

// A name another machine chose, as a row label may show it: control bytes
// escaped, and no "##" left, which would hide the rest of the label (the
// address a join confirms, say) and change the row's identity.
std::string label_name(const std::string& name);

// "Off line", "Reconnecting, attempt 2 (refused)", "On line for 3 s, 12 ms
// round trip" and the like, by the client's server state.
std::string connection_text(const adhoc::Diagnostics& d);
// "VXRAQ000, 2 players", "Joining VXRAQ001…" or "None"; the raw group name.
std::string group_text(const adhoc::Diagnostics& d);

}  // namespace zorvik::ui
