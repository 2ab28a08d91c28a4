/*
 * Reads, writes and edits mapping lines of the form guid, name, then field:input pairs, and finds
 * which raw input a user has just moved. build writes a line from an array of elements and
 * answers_of reads one back, through text and parse_element. find_line, without and with_line
 * share one matching rule, so what is looked up is also what gets replaced. detect and at_rest
 * both compare a snapshot with one taken earlier at rest. Nothing is kept between calls, and
 * functions that return a string_view of a line point into the caller's text, which must outlive
 * the result.
 */
#include "profiles/zorvik/input/mapping_text.h"

#include <cctype>
#include <cstdlib>

namespace zorvik::input::mapping {
namespace {

// The position in this list is the Target value, so the order must not change: is_axis relies on
// leftx to righty being 17 to 20.
constexpr std::array<std::string_view, target_count> fields = {
    "a",      "b",          "x",     "y",         "dpup",    "dpdown", "dpleft",
    "dpright", "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "back", "start",
    "leftstick", "rightstick", "guide", "leftx",  "lefty",   "rightx", "righty",
};

// Far enough from centre that the axis rests near one end (a trigger or a
// pedal), or moved far enough to count.
constexpr int rest_limit = 8192;
constexpr int move_threshold = 16384;

// The cast matters because isspace is undefined for negative values, which a plain char can hold
// in UTF-8 names.
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// 1 to 4 decimal digits and nothing else.
std::optional<std::int32_t> small_number(std::string_view s) {
    // Four digits at most keep the value within 9999, so the sum below cannot overflow.
    if (s.empty() || s.size() > 4) return std::nullopt;
    std::int32_t value = 0;
    for (char c : s) {
        if (!digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool same_guid(std::string_view a, std::string_view b) {
    // Comparing lengths first keeps b[i] in range; letter case is ignored, so "03AB" equals
    // "03ab".
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool is_mapping_line(std::string_view line) {
    const std::string_view t = trim(line);
    return !t.empty() && t.front() != '#' && t.find(',') != std::string_view::npos;
}

// The text's lines: split at line feeds, one carriage return dropped from
// each, no extra empty line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
    // For example "a\r\n\nb\n" gives "a", an empty line and "b". The views point into text.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// find_line's rule: the controller's lines for this platform, its lines
// without a platform, or all its lines when no platform is given.
bool matches(std::string_view line, std::string_view guid, std::string_view platform) {
    if (!is_mapping_line(line) || !same_guid(guid_of(line), guid)) return false;
    const std::string_view p = platform_of(line);
    // Asking for "Linux" accepts a line marked Linux or one with no platform, but not one marked
    // Windows.
    return platform.empty() || p.empty() || p == platform;
}

// An input that the snapshot lacks reads as released or centred, so snapshots of different sizes
// can be compared.
std::int32_t button_at(const Snapshot& s, std::size_t i) { return i < s.buttons.size() && s.buttons[i]; }
std::uint8_t hat_at(const Snapshot& s, std::size_t i) { return i < s.hats.size() ? s.hats[i] : 0; }
int axis_at(const Snapshot& s, std::size_t i) { return i < s.axes.size() ? s.axes[i] : 0; }

}  // namespace

const std::string_view file_header =
    "# Gamepad mappings for Project Vosk, one per line, in the format of SDL and of the community's\n"
    "# SDL_GameControllerDB. Project Vosk reads this file at start. Controls > Controllers adds the\n"
    "# controllers you set up there; mappings from SDL_GameControllerDB can be pasted here too.\n";

bool Element::same_input(const Element& other) const {
    // Two empty elements are not the same input, so unanswered targets do not clash with each
    // other.
    if (kind == 0 || kind != other.kind || index != other.index) return false;
    // Up and down on one hat are different inputs, while for an axis the half and the inversion
    // are ignored.
    return kind != 2 || hat == other.hat;
}

std::string_view field(Target target) { return target < target_count ? fields[target] : std::string_view(); }

bool is_axis(Target target) { return target >= 17 && target <= 20; }

// Writes what parse_element reads: axis 2, positive half, inverted, becomes "+a2~". An empty
// element gives an empty string.
std::string text(const Element& e) {
    switch (e.kind) {
        case 1: return "b" + std::to_string(e.index);
        case 2: return "h" + std::to_string(e.index) + "." + std::to_string(e.hat);
        case 3: {
            std::string out = e.half == 1 ? "+" : e.half == 2 ? "-" : "";
            out += "a" + std::to_string(e.index);
            if (e.inverted) out += "~";
            return out;
        }
        default: return {};
    }
}

// Whatever cannot be read in full gives an empty element, never a half-filled one: kind is set
// only after the numbers have parsed.
Element parse_element(std::string_view input) {
    const std::string_view s = trim(input);
    Element e;
    if (s.size() >= 2 && s.front() == 'b') {
        if (const auto n = small_number(s.substr(1))) {
            e.kind = 1;
            e.index = *n;
        }
        return e;
    }
    // The shortest hat is "h0.1", four characters; anything shorter falls through and fails the
    // test for 'a' below.
    if (s.size() > 3 && s.front() == 'h') {
        const std::size_t dot = s.find('.');
        if (dot == std::string_view::npos) return e;
        const auto n = small_number(s.substr(1, dot - 1));
        const auto d = small_number(s.substr(dot + 1));
        if (n && d) {
            e.kind = 2;
            e.index = *n;
            e.hat = *d;
        }
        return e;
    }
    std::string_view rest = s;
    std::uint8_t half = 0;
    bool inverted = false;
    // The sign and the tilde are taken off both ends first, so "-a3~" leaves "a3" with half 2 and
    // inverted set.
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        half = rest.front() == '+' ? 1 : 2;
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.back() == '~') {
        inverted = true;
        rest.remove_suffix(1);
    }
    if (rest.size() < 2 || rest.front() != 'a') return e;
    const auto n = small_number(rest.substr(1));
    if (!n) return e;
    e.kind = 3;
    e.index = *n;
    e.half = half;
    e.inverted = inverted;
    return e;
}

std::string describe(const Element& e) {
    switch (e.kind) {
        case 1: return "Button " + std::to_string(e.index);
        case 2: {
            // Only single directions have a word; a diagonal such as 3 (up and right) shows "?".
            const char* word = e.hat == 1 ? "up" : e.hat == 2 ? "right" : e.hat == 4 ? "down" : e.hat == 8 ? "left" : "?";
            return "Hat " + std::to_string(e.index) + " " + word;
        }
        case 3: {
            std::string out = "Axis " + std::to_string(e.index);
            if (e.half == 1) out += " +";
            if (e.half == 2) out += " -";
            if (e.inverted) out += " (inverted)";
            return out;
        }
        default: return "\xE2\x80\x94";
    }
}

std::size_t count(const Elements& elements) {
    std::size_t n = 0;
    for (const Element& e : elements) n += e.empty() ? 0 : 1;
    return n;
}

std::string clean_name(std::string_view name) {
    std::string out(name);
    // A comma would end the field; line breaks would end the line.
    for (char& c : out) {
        if (c == ',' || c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    const std::string trimmed(trim(out));
    // A name of nothing but blanks or commas also ends up as "Controller", so the name field is
    // never empty.
    return trimmed.empty() ? "Controller" : trimmed;
}

// With button 0 for the first target the result looks like "03ab,Pad,a:b0,platform:Linux," where
// the last comma is part of the form. Empty elements are left out, and answers_of gives them back
// as empty.
std::string build(std::string_view guid, std::string_view name, const Elements& elements, std::string_view platform) {
    std::string line(trim(guid));
    line += "," + clean_name(name) + ",";
    for (std::size_t t = 0; t < target_count; ++t) {
        if (elements[t].empty()) continue;
        line += std::string(fields[t]) + ":" + text(elements[t]) + ",";
    }
    if (!platform.empty()) line += "platform:" + std::string(platform) + ",";
    return line;
}

Elements answers_of(std::string_view line) {
    Elements out{};
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos) return out;
    const std::size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos) return out;
    // The guid and the name are skipped, so a colon in the name is not taken for a field.
    std::string_view rest = line.substr(second + 1);
    while (true) {
        const std::size_t end = rest.find(',');
        const std::string_view item = trim(rest.substr(0, end));
        const std::size_t colon = item.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view key = item.substr(0, colon);
            for (std::size_t t = 0; t < target_count; ++t) {
                // When a field is repeated the last one counts, even if its value cannot be read
                // and empties the element. Unknown keys, platform among them, match no field and
                // are ignored.
                if (fields[t] == key) out[t] = parse_element(item.substr(colon + 1));
            }
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : split_lines(text)) {
        if (is_mapping_line(line)) out.emplace_back(trim(line));
    }
    return out;
}

std::string_view guid_of(std::string_view line) {
    // Comments and lines without a comma have no guid, which keeps them out of every match.
    if (!is_mapping_line(line)) return {};
    const std::string_view t = trim(line);
    return trim(t.substr(0, t.find(',')));
}

std::string_view platform_of(std::string_view line) {
    constexpr std::string_view key = "platform:";
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = line.substr(at + key.size());
    return trim(rest.substr(0, rest.find(',')));
}

std::optional<std::string> find_line(std::string_view text, std::string_view guid, std::string_view platform) {
    for (std::string_view line : split_lines(text)) {
        // The first match in file order wins, so a line without a platform that stands earlier is
        // returned before one naming the platform.
        if (matches(line, guid, platform)) return std::string(trim(line));
    }
    return std::nullopt;
}

std::string without(std::string_view text, std::string_view guid, std::string_view platform, bool* removed) {
    std::string out;
    bool any = false;
    for (std::string_view line : split_lines(text)) {
        if (matches(line, guid, platform)) {
            any = true;
            continue;
        }
        // Kept lines, comments included, stay in order, but each now ends in a single line feed,
        // even if it had a carriage return or was an unfinished last line.
        out += line;
        out += '\n';
    }
    if (removed) *removed = any;
    return out;
}

std::string with_line(std::string_view text, std::string_view line) {
    const std::string_view added = trim(line);
    // The old lines must go first, or find_line would go on returning them ahead of the one
    // appended. A new line without a platform replaces this controller's lines for all platforms.
    std::string out = without(text, guid_of(added), platform_of(added));
    // If nothing but blanks is left, as with a new file or one that held only this line, the text
    // starts again from the header.
    if (trim(out).empty()) out = file_header;
    out += added;
    out += '\n';
    return out;
}

// Looks for new buttons first, then hats, then axes, and the lowest index wins among buttons and
// hats. With axis_only just the axes are considered.
std::optional<Element> detect(const Snapshot& rest, const Snapshot& now, bool axis_only) {
    if (!axis_only) {
        for (std::size_t i = 0; i < now.buttons.size(); ++i) {
            // A button already down at rest is passed over, so a stuck or held one does not answer
            // for the user.
            if (now.buttons[i] && !button_at(rest, i)) return Element{1, static_cast<std::int32_t>(i), 0, 0, false};
        }
        for (std::size_t i = 0; i < now.hats.size(); ++i) {
            const std::uint8_t v = now.hats[i];
            // Diagonals are never taken: they name two directions at once.
            if (hat_at(rest, i) == 0 && (v == 1 || v == 2 || v == 4 || v == 8)) {
                return Element{2, static_cast<std::int32_t>(i), v, 0, false};
            }
        }
    }
    std::optional<std::size_t> best;
    int best_change = 0;
    for (std::size_t i = 0; i < now.axes.size(); ++i) {
        const int r = axis_at(rest, i);
        // An axis resting near an end behaves like a trigger, so it cannot be picked when only
        // whole axes are wanted.
        if (axis_only && std::abs(r) > rest_limit) continue;
        const int change = std::abs(int(now.axes[i]) - r);
        // The axis that moved furthest wins, so slight drift on another does not; on a tie the
        // lower index stays.
        if (change > best_change) {
            best_change = change;
            best = i;
        }
    }
    // The change must exceed the threshold: 16384 is not enough, 16385 is.
    if (!best || best_change <= move_threshold) return std::nullopt;
    const int r = axis_at(rest, *best);
    const int v = now.axes[*best];
    Element e{3, static_cast<std::int32_t>(*best), 0, 0, false};
    if (axis_only) {
        // The movement made is taken as the positive direction: from 0 down to -30000 on axis 1
        // gives "a1~".
        e.inverted = v < r;
    } else if (std::abs(r) > rest_limit) {
        // A trigger uses its whole travel, so no half is set. One resting at 32767 and falling to
        // 0 is inverted; one resting at -32768 and rising is not.
        e.inverted = r > 0;
    } else {
        // An axis resting near the centre yields only the half it moved into: 0 to 20000 on axis 4
        // gives "+a4".
        e.half = v > r ? 1 : 2;
    }
    return e;
}

// Stricter than detect about movement: an axis 12000 away from its rest is too little to be
// detected, yet not at rest either.
bool at_rest(const Snapshot& rest, const Snapshot& now) {
    for (std::size_t i = 0; i < now.buttons.size(); ++i) {
        // Letting go of a button that was down in the rest snapshot still counts as rest; only new
        // presses do not.
        if (now.buttons[i] && !button_at(rest, i)) return false;
    }
    for (std::size_t i = 0; i < now.hats.size(); ++i) {
        if (now.hats[i] != hat_at(rest, i)) return false;
    }
    for (std::size_t i = 0; i < now.axes.size(); ++i) {
        if (std::abs(int(now.axes[i]) - axis_at(rest, i)) > rest_limit) return false;
    }
    return true;
}

}  // namespace zorvik::input::mapping
