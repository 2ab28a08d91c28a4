// The developer tools' files and variables: the motion rules file, the
// forced-skill file and the float poke list, each read from the same input,
// and the rule lookups made over whatever the rules file gave.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "profiles/zorvik/game/call_trace.h"
#include "profiles/zorvik/game/memory_probes.h"
#include "profiles/zorvik/game/motion_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zorvik::game::MotionRules rules;
    zorvik::game::parse_motion_rules(text, rules);
    (void)zorvik::game::motion_rules_summary(rules);
    for (const auto& [key, rule] : rules.next_rules) {
        for (std::uint32_t entries = 0; entries < 4; ++entries) {
            (void)rules.find_next_rule(key.first, key.second, entries);
        }
        (void)rules.has_motion_rules(rule.target);
    }
    for (const auto& [label, motion] : rules.starts) (void)rules.find_start_motion(label);
    (void)zorvik::game::parse_skill_range(text);
    // The poke list is an environment value: no NUL inside.
    (void)zorvik::probe::parse_float_pokes(std::string(text.substr(0, text.find('\0'))));
    return 0;
}
