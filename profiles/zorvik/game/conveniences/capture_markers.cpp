/*
 * Replaces the game's marker function and collects the screen positions of monsters that pass
 * capture_ready. The hook fills one list while the game runs; capture_marker_frame then moves it
 * to the published list, which capture_markers exposes as a view. The same frame call installs the
 * hook once the expected code is in memory. Monsters that do not qualify go on to the function
 * that was registered before.
 */
#include "profiles/zorvik/game/conveniences/capture_markers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::game {

namespace {

using u32 = std::uint32_t;

constexpr u32 marker_site = 0x088446F4;
constexpr u32 overlay_header = 0x09A5A580;
constexpr u32 monster_table = 0x09BB3D28;
constexpr u32 monster_record = 464;
// The last field read is the byte at 0x4BC, which is 1212, so 1213 bytes cover all the monster
// fields used here.
constexpr u32 monster_bytes = 1213;
constexpr int reg_a1 = 5, reg_ra = 31;

struct State {
    std::vector<CaptureMarker> collecting;
    std::vector<CaptureMarker> published;
    bool installed = false;
    kestle::RecompiledFunction previous = nullptr;
};

State& state() {
    static State s;
    return s;
}

bool word_is(const kestle::GuestMemory& memory, u32 address, u32 expected) {
    return memory.contains(address, 4) && memory.load32(address) == expected;
}

bool capture_scene_ready(const kestle::GuestMemory& memory) {
    static constexpr char name[] = "game_task.ovl";
    if (!memory.contains(overlay_header, 64) || memory.load32(overlay_header) != 0x336F574D ||
        memory.load32(overlay_header + 8) != overlay_header) {
        return false;
    }
    // sizeof counts the closing zero, so a longer name that merely starts the same way does not
    // match.
    for (u32 i = 0; i < sizeof name; ++i) {
        if (memory.load8(overlay_header + 0x20 + i) != static_cast<std::uint8_t>(name[i])) return false;
    }
    return word_is(memory, 0x088446F4, 0x27BDFF70) && word_is(memory, 0x088446F8, 0xAFBF001C) &&
           word_is(memory, 0x09AD3620, 0x27BDFFE0) && word_is(memory, 0x09AD3630, 0x908501E8);
}

void marker_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    State& s = state();
    const kestle::GuestMemory& memory = runtime.memory();
    const u32 monster = ctx.gpr[reg_a1];
    if (settings::current().capture_skull && capture_scene_ready(memory) && monster >= 0x08800000 &&
        memory.contains(monster, monster_bytes)) {
        const std::uint8_t kind = memory.load8(monster + 0x1E8);
        // Kind 2, for example, reads its fraction at 0x09BB3D28 + 928 = 0x09BB40C8. The address is
        // computed first, but it is read only after kind has passed its bound.
        const u32 fraction_at = monster_table + monster_record * kind;
        if (kind < 176 && memory.contains(fraction_at, 4)) {
            CaptureState c;
            c.kind = kind;
            c.health = static_cast<std::int16_t>(memory.load16(monster + 0x2E4));
            c.maximum_health = static_cast<std::int16_t>(memory.load16(monster + 0x41E));
            c.monster_class = memory.load8(monster + 0x4BC);
            c.capture_fraction = std::bit_cast<float>(memory.load32(fraction_at));
            c.marked = memory.load8(monster + 0x3D0) != 0;
            c.monster_map = settings::current().monster_map;
            const float x = std::bit_cast<float>(ctx.fpr_bits(12));
            const float y = std::bit_cast<float>(ctx.fpr_bits(13));
            const float depth = std::bit_cast<float>(ctx.fpr_bits(14));
            if (capture_ready(c) && std::isfinite(x) && std::isfinite(y) && std::isfinite(depth) && x >= 0 &&
                x <= 480 && y >= 0 && y <= 272 && depth > 0 && depth <= 16) {
                s.collecting.push_back({x, y, depth});
                // Jumping to the return address ends the call as if the game's function had run,
                // so its own marker is not drawn.
                ctx.pc = ctx.gpr[reg_ra];
                return;
            }
        }
    }
    if (s.previous != nullptr) s.previous(runtime, ctx);
}

}  // namespace

void capture_marker_frame(kestle::Runtime& runtime) {
    State& s = state();
    s.published = std::move(s.collecting);
    // A moved-from vector has unspecified contents, so it is emptied explicitly before the hook
    // adds to it again.
    s.collecting.clear();
    const kestle::GuestMemory& memory = runtime.memory();
    if (!settings::current().capture_skull || !capture_scene_ready(memory)) s.published.clear();
    if (s.installed || !word_is(memory, marker_site, 0x27BDFF70)) return;
    // The old function must be fetched before the hook takes its address, or the hook would
    // forward to itself. Until both checks here succeed, installation is tried again on the next
    // frame.
    s.previous = runtime.function_at(marker_site);
    if (s.previous == nullptr) return;
    runtime.register_function(marker_site, marker_hook, "zorvik_capture_map_marker");
    s.installed = true;
    std::cout << "[qol] capture map marker hook installed\n" << std::flush;
}

// The view is valid until the next capture_marker_frame or reset, which replace the list behind
// it.
std::span<const CaptureMarker> capture_markers() { return state().published; }

bool capture_ready(const CaptureState& c) {
    if (!c.marked && !c.monster_map) return false;
    if (c.health <= 0 || c.maximum_health <= 0 || c.health > c.maximum_health) return false;
    if (!std::isfinite(c.capture_fraction) || c.capture_fraction <= 0 || c.capture_fraction > 0.8f) return false;
    static constexpr std::uint8_t never[] = {54, 59, 60, 64, 65, 76, 79, 80, 88};
    if (std::find(std::begin(never), std::end(never), c.kind) != std::end(never)) return false;
    // With a fraction of 0.25 and maximum health 1010, the limit is 353 for classes below 16, 212
    // for 16 to 23 and 176 above 23. Health equal to the limit still counts.
    float fraction = c.capture_fraction + 0.1f;
    if (c.monster_class > 23) fraction *= 0.5f;
    else if (c.monster_class >= 16) fraction *= 0.6f;
    return c.health <= static_cast<int>(std::floor(static_cast<float>(c.maximum_health) * fraction));
}

void reset_capture_markers() { state() = State{}; }

}  // namespace zorvik::game
