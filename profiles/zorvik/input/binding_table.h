#pragma once
// The binding table that the resolver reads: the actions of one device kind
// and the user's combos, the effect of each bound item, and the conflicts
// that the controls editor reports.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/chord.h"

namespace zorvik::input {

// A user combo: PSP buttons pressed together by one chord.
struct Combo {
    std::uint32_t buttons = 0;
    ChordSlots keys{};  // keyboard and mouse
    ChordSlots pad{};   // gamepad

    friend bool operator==(const Combo&, const Combo&) = default;
};

// Effects: the low 32 bits are PSP buttons; bit 32 + a stands for an action a
// that presses no PSP button (stick, camera, port features, lock-on); bit 63
// marks a reserved chord.
inline constexpr std::uint64_t reserved_effect = 1ull << 63;
inline constexpr std::uint64_t port_effect_mask = 0x89E0000000000000ull;

constexpr bool port_effect(std::uint64_t effect) { return (effect & port_effect_mask) != 0; }

// Whether a chord of effect `short_effect` must wait for a longer chord that
// contains it (of effect `long_effect`) before it fires.
constexpr bool waits_for(std::uint64_t short_effect, std::uint64_t long_effect) {
    // The short chord does something the long one lacks, or something beyond
    // L, R and movement that would misfire on the way to the long chord.
    const bool differs = (short_effect & ~long_effect) != 0 || (short_effect & 0xFFFFFFF0FFFFFCFFull) != 0;
    // A game button need not wait for a chord that only drives port features.
    const bool matters = port_effect(short_effect) || (long_effect & ~port_effect_mask) != 0;
    return differs && matters;
}

// A view: items 0..27 are the actions, 28 + n is combo n. Owns nothing.
struct Table {
    const ActionSlots* actions = nullptr;
    const Combo* combos = nullptr;
    std::uint64_t combo_count = 0;
    bool gamepad = false;  // which slots of the combos apply

    std::size_t size() const { return action_count + static_cast<std::size_t>(combo_count); }
    // Empty slots for an index past the end.
    const ChordSlots& slots(std::size_t i) const;
    std::uint64_t effect(std::size_t i) const;
    Context context(std::size_t i) const;
};

enum class ConflictKind : std::uint8_t {
    same_chord = 0,     // both items use the same chord
    other_waits = 1,    // the other item's shorter chord waits for this one's
    this_waits = 2,     // this item's shorter chord waits for the other's
    effect_lost = 3,    // holding this chord does not give the other item's effect
};

struct Conflict {
    ConflictKind kind = ConflictKind::same_chord;
    std::uint64_t other = 0;  // the other item's index
    Chord chord;              // the chord of the item asked about
    Chord other_chord;
};

std::vector<Conflict> conflicts(const Table& table, std::size_t index);
// Against the keyboard bindings of the 28 actions alone.
std::vector<Conflict> conflicts(const ActionSlots& slots, Action action);

}  // namespace zorvik::input
