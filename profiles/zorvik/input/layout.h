#pragma once
// A whole control scheme: the chords of the 28 actions for each device kind,
// which stick moves the character, and the user's combos.

#include <cstdint>
#include <vector>

#include "profiles/zorvik/input/binding_table.h"

namespace zorvik::input {

struct Layout {
    ActionSlots keys{};  // keyboard and mouse
    ActionSlots pad{};   // gamepad
    // The right stick moves and the left stick is the camera.
    bool move_with_right_stick = false;
    std::vector<Combo> combos;

    // Slot by slot, each chord compared as a set; combos in order.
    friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout must outlive the view.
Table table(const Layout& layout, bool gamepad);

// The slots of action `index` (< 28) or of combo `index` - 28; throws
// std::out_of_range past the last combo.
const ChordSlots& slots(const Layout& layout, bool gamepad, std::uint64_t index);
ChordSlots& slots(Layout& layout, bool gamepad, std::uint64_t index);

}  // namespace zorvik::input
