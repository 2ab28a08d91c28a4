#pragma once

// What the program shows of ad hoc play outside the menu's rows: the small
// network panel over the game, and the chat history with its window. The
// lines each draws are made by plain functions of the client's snapshot.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::adhoc {
struct Diagnostics;
struct ServerStatus;
}  // namespace zorvik::adhoc

namespace zorvik::ui {

// One line of the chat history: "name: line", and when it was added in
// milliseconds of the menu clock.
struct ChatEntry {
    std::string text;
    std::uint64_t tick = 0;
};

inline constexpr std::size_t chat_history_kept = 8;
// A closed chat window shows for this long after its newest line.
inline constexpr std::uint64_t chat_recent_ms = 15000;
// Lines older than this leave a closed window (they stay in the history).
inline constexpr std::uint64_t chat_line_shown_ms = 60000;
// A peer silent for longer than this is marked in the chat header.
inline constexpr std::uint64_t chat_silent_ms = 5000;

std::deque<ChatEntry>& chat_history();
void add_chat_line(const std::string& name, const std::string& text);
// The chat window was opened by the player (Page Up, Page Down).
bool& chat_shown();
// Milliseconds of the menu clock, the time base of the chat history.
std::uint64_t chat_tick();

// The network panel's lines; `hosted` while this program hosts.
std::vector<std::string> network_overlay_lines(const adhoc::Diagnostics& d,
                                               const std::optional<adhoc::ServerStatus>& hosted);
// The header of the opened chat window, without its separator.
std::vector<std::string> chat_header_lines(const adhoc::Diagnostics& d);
// With ZORVIK_TRACE_NETWORK_OVERLAY set, what a panel shows is written to
// standard output ("[adhoc-overlay] network: line | line") whenever it
// changes, so a run can be judged from its log.
void trace_overlay_lines(const char* panel, const std::vector<std::string>& lines);

// The history lines a window shows at `now`.
std::vector<std::string> chat_window_lines(const std::deque<ChatEntry>& history, bool open, std::uint64_t now);

}  // namespace zorvik::ui
