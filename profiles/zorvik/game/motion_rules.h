#pragma once

// The tables of a motion rules file (ZORVIK_MOTION_MAP) and the lookups the
// motion map makes in them. Pure data: reading the file and acting on the
// rules is motion_map.cpp's.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::game {

struct TimedMotion {
    std::uint32_t target = 0;
    double seconds = 0.0;
};

struct AttackValues {
    std::uint32_t number = 0, b = 0, c = 0, d = 0, e = 0;
    bool from_attack = false;
};

struct HitRule {
    double seconds = 0.0;
    AttackValues attack;
    bool fired = false;
};

struct GuardRule {
    std::uint32_t m1 = 0;  // 0: none
    double t1 = 0.0;
    std::uint32_t m2 = 0;
    double t2 = 0.0;
    std::uint32_t m3 = 0;
};

struct JumpRule {
    std::uint32_t motion = 0;  // 0: none
    std::uint32_t air_motion = 0;
    float velocity = 0.0f, gravity = 0.0f, lift = 0.0f;
    std::uint32_t landing_motion = 0;
};

struct DashRule {
    std::uint32_t motion = 0;  // 0: none
    float factor = 1.0f;
};

struct FormPart {
    float value = 0.0f, match_a = 0.0f, match_b = 0.0f;
    float angle = 0.0f;  // radians
};

struct MotionRules {
    std::map<std::uint32_t, std::uint32_t> replacements;
    std::map<std::uint32_t, std::uint32_t> drawn_replacements;
    std::map<std::string, std::uint32_t> starts;
    std::map<std::pair<std::uint32_t, std::string>, TimedMotion> next_rules;
    std::map<std::uint32_t, std::uint32_t> variant_counts;
    std::map<std::uint32_t, TimedMotion> auto_rules;
    std::map<std::uint32_t, std::string> modes;
    std::string current_mode;  // survives a reload
    std::map<std::string, AttackValues> attacks;
    std::map<std::uint32_t, std::vector<HitRule>> hits;
    bool rehit = false;
    GuardRule guard;
    JumpRule jump;
    DashRule dash;
    std::set<std::uint32_t> dives;
    std::uint32_t forms_count = 0;
    float blend_seconds = 0.0f;  // survives a reload
    std::map<std::string, std::map<std::uint32_t, FormPart>> forms;

    // Empties every table; the current mode and the blend seconds stay.
    void clear();
    // Starts, next or auto rules exist: the per-frame rules are active.
    bool frame_rules() const { return !starts.empty() || !next_rules.empty() || !auto_rules.empty(); }
    bool has_motion_rules(std::uint32_t motion) const;
    std::optional<std::uint32_t> find_start_motion(const std::string& label) const;
    // `entries` is how often the motion was entered in a row.
    std::optional<TimedMotion> find_next_rule(std::uint32_t motion, const std::string& label,
                                              std::uint32_t entries) const;
};

// Empties `rules` and reads the file's text into it; unreadable lines are
// ignored.
void parse_motion_rules(std::string_view text, MotionRules& rules);

// "[motion] N replacement(s), N start(s), N next rule(s), N auto rule(s) read"
std::string motion_rules_summary(const MotionRules& rules);

// "yb", "b", "y", "s", "c" or "" for attack input bits.
std::string input_label(std::uint32_t bits);

}  // namespace zorvik::game
