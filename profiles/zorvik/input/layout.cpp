/*
 * Gives one device's side of a layout, either as a whole table or as the chord slots of one item.
 */
#include "profiles/zorvik/input/layout.h"

#include <stdexcept>
#include <string>

namespace zorvik::input {

Table table(const Layout& layout, bool gamepad) {
    // Adding a combo can move the vector's storage, so a table taken before that must be made
    // anew.
    return Table{gamepad ? &layout.pad : &layout.keys, layout.combos.data(), layout.combos.size(), gamepad};
}

const ChordSlots& slots(const Layout& layout, bool gamepad, std::uint64_t index) {
    if (index < action_count) return gamepad ? layout.pad[index] : layout.keys[index];
    // With 28 actions, index 30 is combo 2.
    const std::uint64_t combo = index - action_count;
    if (combo >= layout.combos.size()) {
        throw std::out_of_range("no binding item " + std::to_string(index) + " in this layout");
    }
    return gamepad ? layout.combos[combo].pad : layout.combos[combo].keys;
}

ChordSlots& slots(Layout& layout, bool gamepad, std::uint64_t index) {
    return const_cast<ChordSlots&>(slots(static_cast<const Layout&>(layout), gamepad, index));
}

}  // namespace zorvik::input
