/*
 * Works on pad state read by read. lead_requested gathers the buttons of fired items that join L
 * with others, a mask in the form LeadIn::apply takes to send L alone first. TapDetector reports
 * an unspoiled press once, on its release, and mouse_turn scales mouse movement.
 */
#include "profiles/zorvik/input/lead_in.h"

#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::input {

namespace {
constexpr std::uint32_t reads_before_rest = 10;
constexpr std::uint32_t shows_before_done = 3;
}  // namespace

std::uint32_t LeadIn::apply(std::uint32_t buttons, std::uint32_t requested, bool counted) {
    const std::uint32_t r = requested & ~button_l;
    if (r != 0 && pending == 0) shown = 0;
    pending |= r;
    if (pending != 0) {
        buttons |= button_l;
        // From a fresh start ten counted reads send L alone and the eleventh adds the rest; if L
        // was already held that long, there is no wait.
        if (l_reads >= reads_before_rest) {
            buttons |= pending;
        } else {
            // The caller's buttons may already hold the pending ones, which would reach the game
            // too early.
            buttons &= ~pending;
        }
    }
    if (!counted) return buttons;
    l_reads = (buttons & button_l) != 0 ? l_reads + 1 : 0;
    if (pending != 0) {
        if ((buttons & pending) == pending) ++shown;
        // Kept until the game saw it a few times and the key is let go, so a
        // brief click still reaches it.
        if (shown >= shows_before_done && (requested & pending) == 0) {
            pending = 0;
            shown = 0;
        }
    }
    return buttons;
}

bool TapDetector::update(bool now_down, bool spoil) {
    if (now_down) {
        // The first down read forgets how the last press ended; after it, one spoiling read lasts
        // until release.
        spoiled = down ? (spoiled || spoil) : spoil;
        down = true;
        return false;
    }
    const bool tap = down && !spoiled;
    down = false;
    return tap;
}

std::uint32_t lead_requested(const Table& table, std::span<const std::uint64_t> items) {
    std::uint32_t wanted = 0;
    for (const std::uint64_t item : items) {
        if (item >= table.size()) continue;
        const std::uint32_t low = static_cast<std::uint32_t>(table.effect(static_cast<std::size_t>(item))) & 0xFFFF;
        if ((low & button_l) != 0 && (low & ~button_l) != 0) wanted |= low;
    }
    return wanted;
}

MouseTurn mouse_turn(float dx, float dy, float sensitivity, bool invert_x, bool invert_y, float scale) {
    MouseTurn turn{sensitivity * scale * dx, sensitivity * scale * dy};
    if (invert_x) turn.x = -turn.x;
    if (invert_y) turn.y = -turn.y;
    return turn;
}

}  // namespace zorvik::input
