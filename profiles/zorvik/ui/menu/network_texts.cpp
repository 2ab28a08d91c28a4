/*
 * Formats the ad hoc client's counters, durations and states as short English text.
 * connection_text and group_text branch on a Diagnostics value and take their times from
 * duration_text, while traffic_text takes its sizes from bytes_text. Nothing is kept between
 * calls, and connection_text also reads the current settings for its off state.
 */
#include "profiles/zorvik/ui/menu/network_texts.h"

#include <cstdio>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/wire.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::ui {

namespace {

// How long the client keeps a lost group before giving it up; it shows how
// long the rejoining may still take.
constexpr std::uint64_t rejoin_window_ms = 10000;

}  // namespace

std::string players_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " player" : " players");
}

// The limits are decimal but the divisors are powers of 1024, so the figure drops at each change
// of unit: 10000 bytes read "9.8 KB" and 10000000 bytes read "9.5 MB".
std::string bytes_text(std::uint64_t bytes) {
    char text[48];
    if (bytes <= 9999) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes <= 9'999'999) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    }
    return text;
}

std::string duration_text(std::uint64_t milliseconds) {
    const std::uint64_t s = milliseconds / 1000;
    if (s < 60) return std::to_string(s) + " s";
    // The minutes come from the whole duration and the seconds are the rest: 125000 ms gives s =
    // 125 and "2 min 5 s".
    if (s < 3600) return std::to_string(milliseconds / 60000) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string((milliseconds / 60000) % 60) + " min";
}

std::string traffic_text(std::uint64_t packets_in, std::uint64_t packets_out, std::uint64_t bytes_in,
                         std::uint64_t bytes_out) {
    return "in " + std::to_string(packets_in) + " (" + bytes_text(bytes_in) + "), out " + std::to_string(packets_out) +
           " (" + bytes_text(bytes_out) + ")";
}

std::string hall_name(const std::string& group) {
    // The length is tested first, so the loop can read positions 5 to 7; one character there that
    // is no digit returns the whole name unchanged.
    if (group.size() != 8 || group.compare(0, 5, "VXRAQ") != 0) return group;
    int number = 0;
    for (std::size_t i = 5; i < 8; ++i) {
        const char c = group[i];
        if (c < '0' || c > '9') return group;
        number = number * 10 + (c - '0');
    }
    return "Hall " + std::to_string(number + 1);
}

std::string label_name(const std::string& name) {
    std::string out;
    for (const char c : adhoc::escape_control(name)) {
        // Looks at what was already written, so longer runs are split too: "a###b" becomes "a# #
        // #b".
        if (c == '#' && !out.empty() && out.back() == '#') out += ' ';
        out += c;
    }
    return out;
}

std::string connection_text(const adhoc::Diagnostics& d) {
    switch (d.state) {
    case adhoc::ServerState::off:
        return !d.server.empty() && settings::current().adhoc ? "Off line (the game is not on line)" : "Off line";
    case adhoc::ServerState::connecting:
        if (d.failed_attempts > 0) {
            // The attempt under way is one more than the failures so far; widening to 64 bits
            // before the addition keeps a narrower count from wrapping.
            std::string text = "Reconnecting, attempt " + std::to_string(std::uint64_t{d.failed_attempts} + 1);
            if (!d.last_error.empty()) text += " (" + d.last_error + ")";
            return text;
        }
        return "Connecting\u2026";
    case adhoc::ServerState::online: break;
    }
    std::string text = "On line";
    if (d.online_ms) text += " for " + duration_text(*d.online_ms);
    if (d.round_trip_ms) {
        char rtt[64];
        std::snprintf(rtt, sizeof rtt, ", %.0f ms round trip", *d.round_trip_ms);
        text += rtt;
    }
    return text;
}

std::string group_text(const adhoc::Diagnostics& d) {
    if (d.group) {
        const std::uint64_t players = d.peers.size() + 1;
        std::string text = *d.group + ", " + std::to_string(players) + (players == 1 ? " player" : " players");
        if (d.group_lost_ms) {
            // The comparison keeps the unsigned subtraction from wrapping: 3000 ms after the loss
            // leaves 7 s, and 12000 ms after it leaves 0 s.
            const std::uint64_t left = *d.group_lost_ms < rejoin_window_ms ? rejoin_window_ms - *d.group_lost_ms : 0;
            text += ", rejoining for " + duration_text(left);
        }
        return text;
    }
    if (d.joining) return "Joining " + *d.joining + "\u2026";
    return "None";
}

}  // namespace zorvik::ui
