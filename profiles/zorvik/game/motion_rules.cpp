/*
 * Turns the text of a motion rules file into MotionRules tables and answers lookups in them.
 * parse_motion_rules empties the tables, then hands each line to parse_line, whose first word
 * picks the table to fill. A line with a missing or unreadable value changes nothing, except that
 * mode and dive lists keep the motions read before it. An attack line must stand above the hit
 * lines that name it. The start and next lookups prefer an entry of the current mode to the plain
 * one.
 */
#include "profiles/zorvik/game/motion_rules.h"

#include <cstdlib>
#include <sstream>

namespace zorvik::game {

namespace {

constexpr float degrees_to_radians = 0.017453292f;

// Every value of a line comes through here; a failed read fails the line.
template <typename T>
bool read(std::istringstream& in, T& value) {
    return static_cast<bool>(in >> value);
}

// Overload for motion numbers, stricter than stream extraction: the whole word must be digits, so
// "12x" fails instead of giving 12 and leaving "x" for the next read. A leading minus is refused
// because strtoull would wrap it to a huge value.
bool read(std::istringstream& in, std::uint32_t& value) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || word[0] == '-') return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

bool all_digits(const std::string& word) {
    if (word.empty()) return false;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void parse_line(const std::string& line, MotionRules& r) {
    std::istringstream in(line);
    std::string keyword;
    // Blank lines end here too. Words after the last value a keyword needs are never read, so a
    // line may carry trailing text.
    if (!(in >> keyword) || keyword[0] == '#') return;
    if (keyword == "start") {
        std::string label;
        std::uint32_t motion = 0;
        if (read(in, label) && read(in, motion)) r.starts[label] = motion;
    } else if (keyword == "next") {
        std::uint32_t motion = 0, target = 0;
        std::string label;
        double seconds = 0;
        if (!(read(in, motion) && read(in, label) && read(in, target) && read(in, seconds))) return;
        // The label stays whole in the key, with any "@mode" and "#n" part, because find_next_rule
        // builds the same string. A repeated key overwrites the earlier line.
        r.next_rules[{motion, label}] = TimedMotion{target, seconds};
        // The highest number after '#' becomes the motion's cycle length, shared by all its
        // labels. With "y", "y#2" and "y#3" the count is 3; the label without a number serves as
        // variant 1.
        if (const std::size_t hash = label.rfind('#'); hash != std::string::npos) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::strtoul(label.c_str() + hash + 1, nullptr, 10));
            std::uint32_t& count = r.variant_counts[motion];
            if (n > count) count = n;
        }
    } else if (keyword == "auto") {
        std::uint32_t motion = 0, target = 0;
        double seconds = 0;
        if (read(in, motion) && read(in, target) && read(in, seconds)) r.auto_rules[motion] = {target, seconds};
    } else if (keyword == "drawn") {
        std::uint32_t motion = 0, target = 0;
        if (read(in, motion) && read(in, target)) r.drawn_replacements[motion] = target;
    } else if (keyword == "mode") {
        std::string name;
        if (!read(in, name)) return;
        // Only the first mode line of a first load sets the mode. On a reload clear() has kept the
        // mode, so it stays as it was.
        if (r.current_mode.empty()) r.current_mode = name;
        for (std::uint32_t motion = 0; read(in, motion);) r.modes[motion] = name;
    } else if (keyword == "attack") {
        std::string name;
        AttackValues a;
        a.from_attack = true;
        if (read(in, name) && read(in, a.number) && read(in, a.b) && read(in, a.c) && read(in, a.d) &&
            read(in, a.e)) {
            r.attacks[name] = a;
        }
    } else if (keyword == "hit") {
        std::uint32_t motion = 0;
        double seconds = 0;
        std::string word;
        if (!(read(in, motion) && read(in, seconds) && read(in, word))) return;
        HitRule hit{seconds, {}, false};
        // Names are tried before numbers, so an attack named "7" wins over the plain number 7. The
        // values are copied, so an attack line further down does not alter this hit.
        if (const auto it = r.attacks.find(word); it != r.attacks.end()) {
            hit.attack = it->second;
        } else if (all_digits(word)) {
            // A bare number leaves from_attack false and b to e at zero.
            hit.attack.number = static_cast<std::uint32_t>(std::strtoull(word.c_str(), nullptr, 10));
        } else {
            return;
        }
        // Hits add up where other tables overwrite: one motion may hold several, kept in file
        // order.
        r.hits[motion].push_back(hit);
    } else if (keyword == "rehit") {
        int flag = 0;
        if (read(in, flag)) r.rehit = flag != 0;
    } else if (keyword == "guard") {
        GuardRule g;
        // Filled aside and stored only when complete, so a broken line leaves an earlier guard
        // untouched.
        if (read(in, g.m1) && read(in, g.t1) && read(in, g.m2) && read(in, g.t2) && read(in, g.m3)) r.guard = g;
    } else if (keyword == "jump") {
        JumpRule j;
        if (read(in, j.motion) && read(in, j.air_motion) && read(in, j.velocity) && read(in, j.gravity) &&
            read(in, j.lift) && read(in, j.landing_motion)) {
            r.jump = j;
        }
    } else if (keyword == "dash") {
        DashRule d;
        if (read(in, d.motion) && read(in, d.factor)) r.dash = d;
    } else if (keyword == "dive") {
        for (std::uint32_t motion = 0; read(in, motion);) r.dives.insert(motion);
    } else if (keyword == "forms") {
        std::uint32_t count = 0;
        float blend = 0;
        if (read(in, count) && read(in, blend)) {
            r.forms_count = count;
            r.blend_seconds = blend;
        }
    } else if (keyword == "form") {
        std::string mode;
        std::uint32_t part = 0;
        FormPart f;
        float degrees = 0;
        if (read(in, mode) && read(in, part) && read(in, f.value) && read(in, f.match_a) && read(in, f.match_b) &&
            read(in, degrees)) {
            f.angle = degrees * degrees_to_radians;
            r.forms[mode][part] = f;
        }
    } else {
        std::uint32_t target = 0;
        if (!read(in, target)) return;
        // A first word that does not begin with digits counts as motion 0.
        r.replacements[static_cast<std::uint32_t>(std::strtoull(keyword.c_str(), nullptr, 10))] = target;
    }
}

}  // namespace

void MotionRules::clear() {
    // Starting from a fresh object also resets the rules that are not tables, such as guard, jump
    // and dash. The hits' fired marks vanish with their lists.
    MotionRules fresh;
    fresh.current_mode = std::move(current_mode);
    fresh.blend_seconds = blend_seconds;
    *this = std::move(fresh);
}

bool MotionRules::has_motion_rules(std::uint32_t motion) const {
    if (auto_rules.contains(motion)) return true;
    // Keys sort by motion first and the empty string sorts before every label, so this lands on
    // the motion's first rule if it has one.
    const auto it = next_rules.lower_bound({motion, std::string()});
    return it != next_rules.end() && it->first.first == motion;
}

std::optional<std::uint32_t> MotionRules::find_start_motion(const std::string& label) const {
    if (!current_mode.empty()) {
        if (const auto it = starts.find(label + "@" + current_mode); it != starts.end()) return it->second;
    }
    if (const auto it = starts.find(label); it != starts.end()) return it->second;
    return std::nullopt;
}

// Picks the variant from the entry count, then searches from special to plain. With 3 variants,
// entry 4 gives (4 - 1) % 3 + 1 = 1 and no suffix, while entry 5 gives "#2". For "y" in mode Sword
// the order is then "y@Sword#2", "y#2", "y@Sword", "y". A numbered label without a mode therefore
// beats the mode's unnumbered one. Zero entries skip the cycle.
std::optional<TimedMotion> MotionRules::find_next_rule(std::uint32_t motion, const std::string& label,
                                                       std::uint32_t entries) const {
    std::string suffix;
    if (const auto it = variant_counts.find(motion); it != variant_counts.end() && it->second >= 2 && entries != 0) {
        const std::uint32_t j = (entries - 1) % it->second + 1;
        if (j >= 2) suffix = "#" + std::to_string(j);
    }
    const auto lookup = [&](const std::string& tail) -> std::optional<TimedMotion> {
        if (!current_mode.empty()) {
            if (const auto it = next_rules.find({motion, label + "@" + current_mode + tail}); it != next_rules.end())
                return it->second;
        }
        if (const auto it = next_rules.find({motion, label + tail}); it != next_rules.end()) return it->second;
        return std::nullopt;
    };
    if (std::optional<TimedMotion> found = lookup(suffix)) return found;
    if (!suffix.empty()) return lookup(std::string());
    return std::nullopt;
}

void parse_motion_rules(std::string_view text, MotionRules& rules) {
    rules.clear();
    std::istringstream in{std::string(text)};
    // A carriage return that getline leaves at the end counts as whitespace in the reads, so both
    // line ending styles work.
    for (std::string line; std::getline(in, line);) parse_line(line, rules);
}

std::string motion_rules_summary(const MotionRules& rules) {
    return "[motion] " + std::to_string(rules.replacements.size()) + " replacement(s), " +
           std::to_string(rules.starts.size()) + " start(s), " + std::to_string(rules.next_rules.size()) +
           " next rule(s), " + std::to_string(rules.auto_rules.size()) + " auto rule(s) read";
}

std::string input_label(std::uint32_t bits) {
    // The pair must be tested first, or the single tests below would claim it. After that the
    // order decides: 0xA0 holds both 0x80 and 0x20 and gives "b".
    if ((bits & 0x30) == 0x30) return "yb";
    if (bits & 0x20) return "b";
    if (bits & 0x10) return "y";
    if (bits & 0x80) return "s";
    if (bits & 0x40) return "c";
    return {};
}

}  // namespace zorvik::game
