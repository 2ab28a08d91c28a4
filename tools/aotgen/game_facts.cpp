#include "tools/aotgen/game_facts.h"

#include <array>

namespace kestle::aotgen {

namespace {

constexpr u32 kJrRa = 0x03E00008;
constexpr u32 kNop = 0x00000000;

constexpr std::array<u32, 3> kGatherHookSites = {0x0884E158, 0x0884E730, 0x0886CFE8};

// The lobby module holds a copy of the main module's gather code, patched
// the same way, so its translation asks the same hook before these words.
constexpr std::array<u32, 4> kLobbyGatherHookSites = {0x09A630C0, 0x09A9CBA4, 0x09AAA0F0, 0x09AAA0F8};
constexpr u32 kLobbyBase = 0x09A5A580;
constexpr u32 kLobbyCodeSize = 0xA2318;

bool is_lobby_module(const GuestModule& module) {
    return module.kind == ModuleKind::overlay && module.module_name == "lobby_task" &&
           module.overlay_base == kLobbyBase && module.code_size == kLobbyCodeSize &&
           module.unit_origin == kLobbyBase + kOverlayHeaderSize;
}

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
    if (is_lobby_module(module)) {
        facts.gather_hook_sites.insert(kLobbyGatherHookSites.begin(), kLobbyGatherHookSites.end());
        return facts;
    }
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
