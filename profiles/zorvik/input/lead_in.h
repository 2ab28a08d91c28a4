#pragma once
// Pad-sampling helpers that hold no window state: the L lead-in that the
// game's item shortcuts need, the tap rule of release-fired binds, and the
// mouse turn of the camera features.

#include <cstdint>
#include <span>

#include "profiles/zorvik/input/binding_table.h"

namespace zorvik::input {

// The game opens its item bar only after L has been held for a while: an
// action such as L + Square reaches it as L alone first, then with the rest.
struct LeadIn {
    std::uint32_t l_reads = 0;  // counted reads in a row that sent L
    std::uint32_t pending = 0;  // requested buttons still being led in
    std::uint32_t shown = 0;    // counted reads that sent every pending button

    // The buttons to send; only counted reads (the game's own) move counters.
    std::uint32_t apply(std::uint32_t buttons, std::uint32_t requested, bool counted);
    void reset() { *this = LeadIn{}; }
};

// A press that counts on its release, unless other input spoiled it.
struct TapDetector {
    bool down = false;
    bool spoiled = false;

    bool update(bool now_down, bool spoil);
};

// The PSP buttons that the fired items want preceded by L: items whose
// effect holds L together with another button.
std::uint32_t lead_requested(const Table& table, std::span<const std::uint64_t> items);

struct MouseTurn {
    float x = 0.0f;
    float y = 0.0f;
};

MouseTurn mouse_turn(float dx, float dy, float sensitivity, bool invert_x, bool invert_y, float scale);

}  // namespace zorvik::input
