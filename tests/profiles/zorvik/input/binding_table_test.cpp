/*
 * Checks how bindings are numbered in one list and how clashes between them are found. Actions
 * take the first 28 indexes and combos follow, so a table is a view over an action slot array and
 * a combo array, plus a flag that picks the keyboard or the gamepad chord of a combo. The first
 * test fixes the rule on effect bits for when a shorter chord has to wait for a longer one. The
 * conflict tests then meet that rule through whole sets of bindings.
 */
#include "profiles/zorvik/input/binding_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::input {
namespace {

// Keyboard codes equal SDL scancodes, while 769 and up are gamepad inputs; a chord may not mix the
// two groups.
constexpr std::uint16_t A = 4, E = 8, Q = 20, T = 23, F12 = 69, PERIOD = 55, SOUTH = 769;

std::size_t item(Action a) { return static_cast<std::size_t>(a); }
ChordSlots& at(ActionSlots& slots, Action a) { return slots[item(a)]; }

TEST(BindingTableTest, WaitsFor) {
    struct Case {
        std::uint64_t shorter, longer;
        bool waits;
        const char* why;
    };
    // Movement, L and R are exempt from waiting if the longer effect keeps their bits: 0x100 lies
    // inside 0x8100, so L just stays down. Triangle has no such exemption, so 0x1000 waits even
    // though 0x3000 contains it. A game button does not wait for a port feature, but a port
    // feature does wait for a game button.
    const Case cases[] = {
        {0x100, 0x8100, false, "L inside L + square"},
        {0x1000, 0x2000, true, "triangle on the way to circle"},
        {0x1000, 1ull << 54, false, "game button before a port-only chord"},
        {1ull << 54, 0x1000, true, "port feature waits for anything longer"},
        {1ull << 59, reserved_effect, true, "lock-on waits for a reserved chord"},
        {0x1000, reserved_effect, false, "game button before a reserved chord"},
        {1ull << 32, (1ull << 32) | 0x8000, false, "movement held through a chord that has it"},
        {1ull << 32, 0x8000, true, "movement lost in a chord without it"},
        {0x0200 | (1ull << 33), 0x8200 | (1ull << 33), false, "R and movement are held through"},
        {1ull << 48, (1ull << 48) | 0x8000, true, "camera is not held through"},
        {0x1000, 0x3000, true, "extra bits beyond stick, L and R"},
        {0, 0x1000, false, "nothing to lose"},
    };
    for (const Case& c : cases) EXPECT_EQ(waits_for(c.shorter, c.longer), c.waits) << c.why;
    EXPECT_TRUE(port_effect(1ull << 53));
    EXPECT_TRUE(port_effect(reserved_effect));
    EXPECT_FALSE(port_effect(1ull << 48));
}

TEST(BindingTableTest, ItemsOfTable) {
    ActionSlots keys{};
    at(keys, Action::cross) = {chord(Q)};
    std::vector<Combo> combos(2);
    // Bit 16 is dropped by effect(), so 0x11000 reads back as 0x1000 below.
    combos[0] = {0x11000, {chord(E)}, {chord(SOUTH)}};  // a bit outside the buttons
    combos[1] = {0x0100, {}, {}};
    // The table is handed raw pointers, so the combo vector must not grow or go away while a table
    // over it is in use.
    const Table keyboard{&keys, combos.data(), combos.size(), false};
    const Table gamepad{&keys, combos.data(), combos.size(), true};

    EXPECT_EQ(keyboard.size(), 30u);
    EXPECT_EQ(keyboard.slots(item(Action::cross))[0], chord(Q));
    EXPECT_EQ(keyboard.slots(28)[0], chord(E));
    EXPECT_EQ(gamepad.slots(28)[0], chord(SOUTH));
    // With 28 actions and 2 combos the last index is 29. Index 30 has to answer with empty slots
    // and no effect, not read past the vector.
    EXPECT_TRUE(keyboard.slots(30)[0].empty());
    EXPECT_EQ(keyboard.effect(28), 0x1000u);
    EXPECT_EQ(keyboard.effect(item(Action::triangle)), 0x1000u);
    EXPECT_EQ(keyboard.effect(item(Action::stick_up)), 1ull << 32);
    EXPECT_EQ(keyboard.effect(item(Action::camera_right)), 1ull << 51);
    EXPECT_EQ(keyboard.effect(item(Action::lock_on)), 1ull << 59);
    EXPECT_EQ(keyboard.effect(30), 0u);
    EXPECT_EQ(keyboard.context(item(Action::screenshot)), Context::any_time);
    EXPECT_EQ(keyboard.context(29), Context::play);
}

struct ConflictCase {
    const char* what;
    std::vector<std::pair<Action, Chord>> bindings;
    Action asked;
    std::vector<std::pair<ConflictKind, Action>> expected;
};

TEST(BindingTableTest, ConflictsBetweenActions) {
    using K = ConflictKind;
    // Kinds are told from the side of the asked action: the same pair gives other_waits when the
    // longer chord is asked about and this_waits when the shorter is. Losing L is reported on the
    // longer chord alone, so asking about L itself finds nothing.
    const ConflictCase cases[] = {
        {"any-time shares with photo mode",
         {{Action::screenshot, chord(F12)}, {Action::frame_step, chord(F12)}},
         Action::screenshot,
         {{K::same_chord, Action::frame_step}}},
        {"photo mode and play may share",
         {{Action::frame_step, chord(PERIOD)}, {Action::triangle, chord(PERIOD)}},
         Action::frame_step,
         {}},
        {"shorter chord waits for the longer",
         {{Action::triangle, chord(Q)}, {Action::circle, chord(Q, E)}},
         Action::circle,
         {{K::other_waits, Action::triangle}}},
        {"asked chord waits for the longer",
         {{Action::triangle, chord(Q)}, {Action::circle, chord(E, Q)}},
         Action::triangle,
         {{K::this_waits, Action::circle}}},
        {"L is held through a chord that has it",
         {{Action::l, chord(Q)}, {Action::item_left, chord(Q, E)}},
         Action::item_left,
         {}},
        {"L is lost in a chord without it",
         {{Action::l, chord(Q)}, {Action::square, chord(Q, E)}},
         Action::square,
         {{K::effect_lost, Action::l}}},
        {"L asked about a chord without it",
         {{Action::l, chord(Q)}, {Action::square, chord(Q, E)}},
         Action::l,
         {}},
        {"lock-on inside a longer chord is fine",
         {{Action::lock_on, chord(T)}, {Action::camera_up, chord(T, E)}},
         Action::camera_up,
         {}},
        {"lock-on asked about",
         {{Action::lock_on, chord(T)}, {Action::camera_up, chord(T, E)}},
         Action::lock_on,
         {}},
        {"overlap only",
         {{Action::triangle, chord(Q, E)}, {Action::circle, chord(E, A)}},
         Action::triangle,
         {}},
    };
    for (const ConflictCase& c : cases) {
        ActionSlots slots{};
        for (const auto& [action, bound] : c.bindings) ASSERT_TRUE(add(slots, action, bound)) << c.what;
        const std::vector<Conflict> found = conflicts(slots, c.asked);
        // Fatal, because the loop below indexes expected with positions taken from found.
        ASSERT_EQ(found.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.expected[i].first) << c.what;
            EXPECT_EQ(found[i].other, item(c.expected[i].second)) << c.what;
        }
    }
}

TEST(BindingTableTest, ConflictsWithCombosAndRecordOrder) {
    ActionSlots pad{};
    at(pad, Action::triangle) = {chord(SOUTH), chord(770)};
    at(pad, Action::cross) = {chord(770)};
    std::vector<Combo> combos{{0x3000, {chord(Q)}, {chord(SOUTH)}}};
    const Table table{&pad, combos.data(), combos.size(), true};

    // Results follow the slots of the asked item, not the index of the other one: slot 0 meets
    // combo 28 before slot 1 meets cross, although cross has the lower index.
    const std::vector<Conflict> found = conflicts(table, item(Action::triangle));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].other, 28u);  // the combo shares the first chord
    EXPECT_EQ(found[0].chord, chord(SOUTH));
    EXPECT_EQ(found[1].other, item(Action::cross));
    EXPECT_EQ(found[1].other_chord, chord(770));

    const std::vector<Conflict> of_combo = conflicts(table, 28);
    ASSERT_EQ(of_combo.size(), 1u);
    EXPECT_EQ(of_combo[0].other, item(Action::triangle));
    EXPECT_TRUE(conflicts(table, 29).empty());
}

}  // namespace
}  // namespace zorvik::input
