/*
 * Compares the chords of one bound item with those of the other items and reports where they get
 * in each other's way. Table gives actions and combos one shared numbering, and slots, effect and
 * context look an item up by it. conflicts then judges each overlapping pair of chords by the
 * effects of the two items, so one item can be reported several times.
 */
#include "profiles/zorvik/input/binding_table.h"

#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::input {
namespace {

constexpr ChordSlots no_slots{};

bool compatible(Context a, Context b) {
    return a == b || a == Context::any_time || b == Context::any_time;
}

// Stick directions, L and R are held through longer chords without their
// effect being lost, so a longer chord that lacks it is reported apart.
bool held_through(std::size_t item) {
    return item <= static_cast<std::size_t>(Action::stick_right) ||
           item == static_cast<std::size_t>(Action::l) || item == static_cast<std::size_t>(Action::r);
}

constexpr std::size_t lock_on_item = static_cast<std::size_t>(Action::lock_on);

}  // namespace

const ChordSlots& Table::slots(std::size_t i) const {
    if (i < action_count) return actions != nullptr ? (*actions)[i] : no_slots;
    if (i < size() && combos != nullptr) {
        const Combo& combo = combos[i - action_count];
        return gamepad ? combo.pad : combo.keys;
    }
    return no_slots;
}

std::uint64_t Table::effect(std::size_t i) const {
    if (i < action_count) {
        const std::uint32_t buttons = buttons_of(static_cast<Action>(i));
        // An action without buttons gets a bit of its own above the button bits: stick_up, index
        // 0, becomes bit 32 and lock_on, index 27, becomes bit 59.
        return buttons != 0 ? buttons : 1ull << (i + 32);
    }
    if (i < size() && combos != nullptr) return combos[i - action_count].buttons & psp_button_mask;
    return 0;
}

Context Table::context(std::size_t i) const {
    return i < action_count ? context_of(static_cast<Action>(i)) : Context::play;
}

std::vector<Conflict> conflicts(const Table& table, std::size_t a) {
    std::vector<Conflict> found;
    if (a >= table.size()) return found;
    const std::uint64_t effect_a = table.effect(a);
    for (const Chord& p : table.slots(a)) {
        if (p.empty()) continue;
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (i == a || !compatible(table.context(a), table.context(i))) continue;
            const std::uint64_t effect_i = table.effect(i);
            for (const Chord& q : table.slots(i)) {
                if (q.empty()) continue;
                auto record = [&](ConflictKind kind) { found.push_back({kind, i, p, q}); };
                // Equal chords are also part of each other, so this test must come before the two
                // below.
                if (p == q) {
                    record(ConflictKind::same_chord);
                } else if (q.part_of(p)) {
                    if (i == lock_on_item) continue;
                    // With stick_up on W and item_left on W + E, bit 32 is missing from 0x8100 and
                    // the direction is lost. L inside item_left's chord records nothing, as 0x0100
                    // is contained in 0x8100 and waits_for excuses L.
                    if (held_through(i) && (effect_i & ~effect_a) != 0) {
                        record(ConflictKind::effect_lost);
                    } else if (waits_for(effect_i, effect_a)) {
                        record(ConflictKind::other_waits);
                    }
                } else if (p.part_of(q)) {
                    if (a == lock_on_item) continue;
                    if (held_through(a) && (effect_a & ~effect_i) != 0) continue;
                    if (waits_for(effect_a, effect_i)) record(ConflictKind::this_waits);
                }
            }
        }
    }
    return found;
}

std::vector<Conflict> conflicts(const ActionSlots& slots, Action action) {
    // A combo count of 0 limits the comparison to the actions, and an action out of range gives an
    // empty list.
    return conflicts(Table{&slots, nullptr, 0, false}, static_cast<std::size_t>(action));
}

}  // namespace zorvik::input
