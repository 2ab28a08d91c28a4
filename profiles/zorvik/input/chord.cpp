/*
 * Compares, edits and converts key chords. A chord lists its codes from the front with zeros after
 * them and is compared as a set, so the order of its keys does not matter. add and replace let in
 * only valid chords and keep an item's slots free of duplicates, while clear keeps the filled
 * slots first. The overloads that take an Action pick that action's slots and pass the call on.
 * format and parse share the separators " + " inside a chord and " / " between chords.
 */
#include "profiles/zorvik/input/chord.h"

#include <algorithm>

#include "profiles/zorvik/input/text_private.h"

namespace zorvik::input {
namespace {

bool known_code(std::uint16_t code) {
    return (code >= 1 && code <= 511) || (code >= 513 && code <= 517) || is_pad(code);
}

bool all_in(const Chord& a, const Chord& b) {
    const auto used = a.held();
    return std::all_of(used.begin(), used.end(), [&](std::uint16_t code) { return b.contains(code); });
}

ChordSlots& slots_of(ActionSlots& slots, Action action) {
    return slots.at(static_cast<std::size_t>(action));
}

template <typename Name>
std::string join_codes(const Chord& chord, Name name_of) {
    std::string text;
    for (std::uint16_t code : chord.held()) {
        if (!text.empty()) text += " + ";
        text += name_of(code);
    }
    return text;
}

// The next separator that begins after `from`. A name is never empty, so a
// separator right at the start of a name belongs to it: this keeps the key
// named "/" readable inside a chord followed by further chords ("Q + / / E").
struct Separator {
    std::size_t at;
    bool between_chords;
};

Separator next_separator(std::string_view text, std::size_t from) {
    const std::size_t plus = text.find(" + ", from + 1);
    const std::size_t slash = text.find(" / ", from + 1);
    if (plus == std::string_view::npos && slash == std::string_view::npos) {
        return {std::string_view::npos, false};
    }
    // npos is the largest value, so a separator that is missing loses the comparison to one that
    // was found.
    return slash < plus ? Separator{slash, true} : Separator{plus, false};
}

}  // namespace

// The bound is tested before the read, because a chord that uses every position has no zero to end
// it.
std::size_t Chord::size() const {
    std::size_t n = 0;
    while (n < codes.size() && codes[n] != 0) ++n;
    return n;
}

bool Chord::contains(std::uint16_t code) const {
    return code != 0 && std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool Chord::part_of(const Chord& other) const { return all_in(*this, other); }

bool operator==(const Chord& a, const Chord& b) {
    // Both directions, so chords with a repeated code still compare as sets.
    return a.size() == b.size() && all_in(a, b) && all_in(b, a);
}

bool valid(const Chord& chord) {
    const std::size_t n = chord.size();
    if (n == 0) return false;
    // Codes after the first zero would be invisible to size(): {5, 0, 7} has size 1 and is refused
    // here.
    for (std::size_t i = n; i < chord.codes.size(); ++i) {
        if (chord.codes[i] != 0) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t code = chord.codes[i];
        if (!known_code(code) || !same_device(code, chord.codes[0])) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (chord.codes[j] == code) return false;
        }
    }
    return true;
}

std::size_t count(const ChordSlots& slots) {
    return static_cast<std::size_t>(
        std::count_if(slots.begin(), slots.end(), [](const Chord& c) { return !c.empty(); }));
}

bool add(ChordSlots& slots, const Chord& chord) {
    if (!valid(chord)) return false;
    // Chords compare as sets, so A + B is refused when B + A is already there.
    if (std::find(slots.begin(), slots.end(), chord) != slots.end()) return false;
    for (Chord& slot : slots) {
        if (slot.empty()) {
            slot = chord;
            return true;
        }
    }
    return false;
}

bool clear(ChordSlots& slots, std::size_t n) {
    if (n >= slots.size() || slots[n].empty()) return false;
    // Later slots move down to close the gap, so their numbers drop by one: clearing slot 1 of A,
    // B, C leaves A, C. For the last slot nothing moves and it is only blanked.
    std::move(slots.begin() + static_cast<std::ptrdiff_t>(n) + 1, slots.end(),
              slots.begin() + static_cast<std::ptrdiff_t>(n));
    slots.back() = Chord{};
    return true;
}

bool remove(ChordSlots& slots, const Chord& chord) {
    if (chord.empty()) return false;
    for (std::size_t n = 0; n < slots.size(); ++n) {
        if (!slots[n].empty() && slots[n] == chord) return clear(slots, n);
    }
    return false;
}

bool replace(ChordSlots& slots, std::size_t n, const Chord& chord) {
    if (n >= slots.size() || slots[n].empty() || !valid(chord)) return false;
    const bool same = slots[n] == chord;
    // Stored even when the set is the same, so that a new key order shows in the text.
    slots[n] = chord;
    if (same) return true;
    // A chord never appears twice in one item's slots.
    for (std::size_t other = 0; other < slots.size(); ++other) {
        if (other != n && !slots[other].empty() && slots[other] == chord) {
            // Removing an earlier slot also moves the new chord: putting A into slot 2 of A, B, C
            // gives A, B, A and ends as B, A, so the chord may no longer be at n.
            clear(slots, other);
            break;
        }
    }
    return true;
}

std::size_t count(const ActionSlots& slots, Action action) {
    return count(slots.at(static_cast<std::size_t>(action)));
}
bool add(ActionSlots& slots, Action action, const Chord& chord) {
    return add(slots_of(slots, action), chord);
}
bool clear(ActionSlots& slots, Action action, std::size_t n) {
    return clear(slots_of(slots, action), n);
}
bool remove(ActionSlots& slots, Action action, const Chord& chord) {
    return remove(slots_of(slots, action), chord);
}
bool replace(ActionSlots& slots, Action action, std::size_t n, const Chord& chord) {
    return replace(slots_of(slots, action), n, chord);
}

std::string format(const Chord& chord) {
    return join_codes(chord, [](std::uint16_t code) { return name(code); });
}

std::string format(const ChordSlots& slots) {
    std::string text;
    for (const Chord& chord : slots) {
        if (chord.empty()) continue;
        if (!text.empty()) text += " / ";
        text += format(chord);
    }
    return text;
}

std::string label(const Chord& chord, PadStyle style) {
    return join_codes(chord, [style](std::uint16_t code) { return label(code, style); });
}

bool parse(std::string_view text, ChordSlots& slots) {
    text = detail::trim(text);
    ChordSlots parsed{};
    if (text.empty()) {
        // Empty text is accepted and clears the slots.
        slots = parsed;
        return true;
    }
    std::size_t chords = 0;
    std::size_t codes = 0;
    std::size_t begin = 0;
    for (;;) {
        // For "Q + / / E" the names start at 0, 4 and 8: the plus separator at 1 ends Q, and the
        // search from 5 finds the slash separator that ends the key named "/".
        const Separator sep = next_separator(text, begin);
        const std::size_t end = sep.at == std::string_view::npos ? text.size() : sep.at;
        const std::uint16_t code = from_name(text.substr(begin, end - begin));
        // The count is tested before the write below, so a fifth code is not stored past the four
        // of a chord.
        if (code == 0 || codes == 4) return false;
        parsed[chords].codes[codes++] = code;
        const bool chord_ends = sep.at == std::string_view::npos || sep.between_chords;
        if (chord_ends) {
            if (!valid(parsed[chords])) return false;
            ++chords;
            codes = 0;
        }
        if (sep.at == std::string_view::npos) break;
        if (chord_ends && chords == 4) return false;  // a fifth chord follows
        begin = sep.at + 3;
    }
    // Reached only once the whole text was read, so a failed parse leaves the caller's slots
    // untouched.
    slots = parsed;
    return true;
}

}  // namespace zorvik::input
