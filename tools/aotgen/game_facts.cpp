#include "tools/aotgen/game_facts.h"

#include <array>

namespace kestle::aotgen {

namespace {

constexpr u32 kJrRa = 0x03E00008;
constexpr u32 kNop = 0x00000000;

constexpr std::array<u32, 3> kGatherHookSites = {0x0884E158, 0x0884E730, 0x0886CFE8};

bool has_game_layout(const GuestModule& module) {
    const GameLayout& g = kGameLayout;
    if (module.kind != ModuleKind::executable || module.unit_origin != g.base || module.code_end != g.code_end) {
        return false;
    }
    if (module.import_stubs.empty()) {
        return false;
    }
    for (const u32 stub : module.import_stubs) {
        if (stub < g.stub_first || stub > g.stub_last || (stub & 7) != 0) {
            return false;
        }
    }
    // Every stub position of the area holds the pair the game was linked with.
    for (u32 a = g.stub_first; a <= g.stub_last; a += 8) {
        if (module.word_at(a) != kJrRa || module.word_at(a + 4) != kNop) {
            return false;
        }
    }
    return true;
}

}  // namespace

GameFacts game_facts_for(const GuestModule& module) {
    GameFacts facts;
    if (!has_game_layout(module)) {
        return facts;
    }
    // The hook tests the live word itself, so a site is hooked whatever the
    // file holds there: an executable patched on disk still needs the
    // overlay preparation of 0x0884E730 before its jump.
    facts.gather_hook_sites.insert(kGatherHookSites.begin(), kGatherHookSites.end());
    return facts;
}

}  // namespace kestle::aotgen
