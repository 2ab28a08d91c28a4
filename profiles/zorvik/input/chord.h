#pragma once
// A binding is a chord: up to four input codes held together. Each action and
// each combo has four chord slots per device kind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/input_code.h"

namespace zorvik::input {

// Used codes come first; the first 0 ends the chord. Chords compare as sets.
struct Chord {
    std::array<std::uint16_t, 4> codes{};

    std::size_t size() const;
    bool empty() const { return codes[0] == 0; }
    std::span<const std::uint16_t> held() const { return {codes.data(), size()}; }
    bool contains(std::uint16_t code) const;
    bool part_of(const Chord& other) const;

    friend bool operator==(const Chord& a, const Chord& b);
};

// The chords of one item, kept packed: non-empty chords first, in the order added.
using ChordSlots = std::array<Chord, 4>;
// The slots of the 28 actions of one device kind, in action order.
using ActionSlots = std::array<ChordSlots, action_count>;

constexpr Chord chord(std::uint16_t a, std::uint16_t b = 0, std::uint16_t c = 0, std::uint16_t d = 0) {
    return Chord{{a, b, c, d}};
}
constexpr Chord single(std::uint16_t code) { return chord(code); }

// 1 to 4 known codes without gaps or repeats, all of one device kind.
bool valid(const Chord& chord);

std::size_t count(const ChordSlots& slots);
bool add(ChordSlots& slots, const Chord& chord);
bool clear(ChordSlots& slots, std::size_t n);
bool remove(ChordSlots& slots, const Chord& chord);
bool replace(ChordSlots& slots, std::size_t n, const Chord& chord);

std::size_t count(const ActionSlots& slots, Action action);
bool add(ActionSlots& slots, Action action, const Chord& chord);
bool clear(ActionSlots& slots, Action action, std::size_t n);
bool remove(ActionSlots& slots, Action action, const Chord& chord);
bool replace(ActionSlots& slots, Action action, std::size_t n, const Chord& chord);

// Text forms: input names joined by " + ", chords of one item by " / ".
std::string format(const Chord& chord);
std::string format(const ChordSlots& slots);
std::string label(const Chord& chord, PadStyle style);

// Reads `format` text into all four slots; on any bad piece, or more than four
// chords, returns false and leaves the slots as they were. Blank text clears them.
bool parse(std::string_view text, ChordSlots& slots);

}  // namespace zorvik::input
