#pragma once

// Two developer switches read once at start-up. ZORVIK_TRACE_CALLS names up
// to four guest functions (hexadecimal, separated by ","): each distinct call
// made while the hunter is in a motion of 1000 or more is printed once.
// ZORVIK_FORCE_SKILL names a file holding a range of skill numbers
// ("low [high]", hexadecimal) for which the game's skill check answers yes.

#include <cstdint>
#include <string_view>

#include "runtime/runtime.h"

namespace zorvik::game {

inline constexpr std::uint32_t skill_check_address = 0x088D9364;

void prepare_call_trace(kestle::Runtime& runtime);

// The forced range of the file's text: low is 0xFFFFFFFF (nothing) without a
// first word, high is low without a second.
struct SkillRange {
    std::uint32_t low = 0xFFFFFFFF;
    std::uint32_t high = 0;
};
SkillRange parse_skill_range(std::string_view text);

// Empties the slots and the forced range, for a run with a new runtime.
void forget_call_trace();

}  // namespace zorvik::game
