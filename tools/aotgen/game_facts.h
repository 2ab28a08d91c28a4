#pragma once

// Facts about particular addresses of the game's main module that the
// translated code must honour. They are data: they apply only to an
// executable laid out as the game's (the same code range and the same
// import stub area holding the JR ra / NOP pairs the game was linked with),
// so an unrelated program never picks them up by accident.

#include <set>

#include "runtime/types.h"
#include "tools/aotgen/guest_module.h"

namespace kestle::aotgen {

struct GameFacts {
    // Instructions before which the translated code asks the patched-lobby
    // hook whether the live word is a patch jump to follow.
    std::set<u32> gather_hook_sites;
};

struct GameLayout {
    u32 base = 0x08804000;
    u32 code_end = 0x0890C1F0;
    u32 stub_first = 0x0890B8E0;
    u32 stub_last = 0x0890C1E8;
};

inline constexpr GameLayout kGameLayout{};

// The game's facts when the module has the game's layout (or is the game's
// lobby overlay module, at its base and of its size), else none.
GameFacts game_facts_for(const GuestModule& module);

}  // namespace kestle::aotgen
