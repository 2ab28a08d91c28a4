/*
 * Pins down the rules for chords and for the four slots that hold them: which chords are valid,
 * when two are equal, how slots are edited and how they turn into text and back. A chord is a row
 * of input codes that ends at the first zero, and it compares as a set although its order is kept
 * for display. The editing functions and parse share one contract: they return false and leave the
 * slots untouched when they refuse. The last test runs format and parse against each other over
 * the whole code range.
 */
#include "profiles/zorvik/input/chord.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::input {
namespace {

// SLASH matters to the parse tests, since its name is also the character that separates chords.
constexpr std::uint16_t A = 4, B = 5, C = 6, E = 8, Q = 20, W = 26, SLASH = 56;
constexpr std::uint16_t MOUSE4 = 516, SOUTH = 769, EAST = 770;

// Fills the slots directly instead of through add(), so expected values do not depend on the code
// under test and may hold orders or chords that add() would refuse. Nothing checks the count, so
// pass at most four chords.
ChordSlots slots_of(std::initializer_list<Chord> chords) {
    ChordSlots slots{};
    std::size_t n = 0;
    for (const Chord& c : chords) slots[n++] = c;
    return slots;
}

TEST(ChordTest, ValidityRules) {
    struct Case {
        Chord chord;
        bool valid;
        const char* why;
    };
    // Codes must fill the chord from the front, without a gap or a repeat, and come from one
    // device kind. Keyboard and mouse together count as one kind. The gamepad range ends at 802,
    // and 795 to 800 pass here although they have no name to parse.
    const Case cases[] = {
        {chord(Q), true, "one key"},
        {chord(Q, E, A, B), true, "four keys"},
        {chord(Q, 513), true, "keyboard and mouse are one kind"},
        {chord(795, 800), true, "unnamed gamepad values still pass"},
        {chord(801, 802), true, "triggers"},
        {Chord{}, false, "empty"},
        {chord(Q, 0, E), false, "gap"},
        {chord(0, Q), false, "leading gap"},
        {chord(Q, SOUTH), false, "keyboard with gamepad"},
        {chord(SOUTH, 513), false, "gamepad with mouse"},
        {chord(Q, Q), false, "repeated code"},
        {chord(600), false, "no such input"},
        {chord(512), false, "no such input"},
        {chord(803), false, "past the gamepad"},
    };
    for (const Case& c : cases) EXPECT_EQ(valid(c.chord), c.valid) << c.why;
}

TEST(ChordTest, ComparesAsSets) {
    EXPECT_EQ(chord(W, A), chord(A, W));
    EXPECT_EQ(chord(Q, E, A), chord(A, Q, E));
    EXPECT_NE(chord(Q, E), chord(Q));
    EXPECT_NE(chord(A), chord(A, B));  // the smaller first, too
    EXPECT_NE(chord(Q, E), chord(Q, A));
    // Comparing the sizes and then looking up the left codes in the right chord would call these
    // two equal, since Q is found both times. The comparison has to hold in both directions.
    EXPECT_NE(chord(Q, Q), chord(Q, E));  // same size, different sets
    EXPECT_EQ(Chord{}, Chord{});
    EXPECT_EQ(chord(Q, E).size(), 2u);
    // Counting stops at the first zero, so the E behind the gap is not seen.
    EXPECT_EQ(chord(Q, 0, E).size(), 1u);
    EXPECT_TRUE(chord(Q, E).contains(E));
    // Unused places hold zero, yet zero is not a member of the chord.
    EXPECT_FALSE(chord(Q, E).contains(0));
    EXPECT_TRUE(chord(Q).part_of(chord(E, Q)));
    EXPECT_FALSE(chord(Q, A).part_of(chord(E, Q)));
    EXPECT_TRUE(Chord{}.part_of(chord(Q)));
    EXPECT_EQ(single(Q), chord(Q));
}

TEST(ChordTest, SlotOperations) {
    enum Op { Add, Clear, Remove, Replace };
    struct Case {
        // Add and Remove ignore n, Clear ignores chord, and Replace uses both.
        const char* what;
        ChordSlots before;
        Op op;
        std::size_t n;
        Chord chord;
        bool result;
        ChordSlots after;
    };
    const auto full = slots_of({chord(A), chord(B), chord(C), chord(E)});
    // Filled slots stay packed at the front: clearing slot 1 of A, B, C gives A, C. Replacing slot
    // 0 of A, C with C would leave two copies, so one is dropped and a single C remains. Replacing
    // Q + E with E + Q succeeds, because the new order is stored even though the sets are equal.
    const Case cases[] = {
        {"add to empty", {}, Add, 0, chord(Q), true, slots_of({chord(Q)})},
        {"add after others", slots_of({chord(A)}), Add, 0, chord(Q, E), true, slots_of({chord(A), chord(Q, E)})},
        {"add equal as a set", slots_of({chord(A, W)}), Add, 0, chord(W, A), false, slots_of({chord(A, W)})},
        {"add to full", full, Add, 0, chord(Q), false, full},
        {"add invalid", slots_of({chord(A)}), Add, 0, chord(A, SOUTH), false, slots_of({chord(A)})},
        {"add with gap", {}, Add, 0, chord(A, 0, B), false, {}},
        {"clear middle", slots_of({chord(A), chord(B), chord(C)}), Clear, 1, {}, true,
         slots_of({chord(A), chord(C)})},
        {"clear last of four", full, Clear, 3, {}, true, slots_of({chord(A), chord(B), chord(C)})},
        {"clear empty slot", slots_of({chord(A)}), Clear, 1, {}, false, slots_of({chord(A)})},
        {"clear out of range", slots_of({chord(A)}), Clear, 4, {}, false, slots_of({chord(A)})},
        {"remove by set", slots_of({chord(A), chord(Q, E), chord(C)}), Remove, 0, chord(E, Q), true,
         slots_of({chord(A), chord(C)})},
        {"remove missing", slots_of({chord(A)}), Remove, 0, chord(B), false, slots_of({chord(A)})},
        {"remove empty", slots_of({chord(A)}), Remove, 0, {}, false, slots_of({chord(A)})},
        {"replace drops the other copy", slots_of({chord(A), chord(C)}), Replace, 0, chord(C), true,
         slots_of({chord(C)})},
        {"replace keeps new order", slots_of({chord(Q, E)}), Replace, 0, chord(E, Q), true,
         slots_of({chord(E, Q)})},
        {"replace plain", slots_of({chord(A), chord(B)}), Replace, 1, chord(C), true,
         slots_of({chord(A), chord(C)})},
        {"replace empty slot", slots_of({chord(A)}), Replace, 1, chord(C), false, slots_of({chord(A)})},
        {"replace invalid", slots_of({chord(A)}), Replace, 0, chord(A, A), false, slots_of({chord(A)})},
        {"replace out of range", slots_of({chord(A)}), Replace, 7, chord(B), false, slots_of({chord(A)})},
    };
    for (const Case& c : cases) {
        ChordSlots slots = c.before;
        bool result = false;
        switch (c.op) {
            case Add: result = add(slots, c.chord); break;
            case Clear: result = clear(slots, c.n); break;
            case Remove: result = remove(slots, c.chord); break;
            case Replace: result = replace(slots, c.n, c.chord); break;
        }
        EXPECT_EQ(result, c.result) << c.what;
        // This comparison ignores the order of codes within a chord, so E + Q would pass for Q +
        // E; the loop below closes that gap.
        EXPECT_EQ(slots, c.after) << c.what << ": " << format(slots);
        // Order inside a chord matters for what the slot shows.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(slots[i].codes, c.after[i].codes) << c.what;
    }
}

TEST(ChordTest, ActionOverloadsWorkOnThatAction) {
    ActionSlots slots{};
    EXPECT_TRUE(add(slots, Action::square, chord(Q)));
    EXPECT_TRUE(add(slots, Action::square, chord(E)));
    EXPECT_EQ(count(slots, Action::square), 2u);
    EXPECT_EQ(count(slots, Action::cross), 0u);
    // Slot 0 already holds Q, so putting Q into slot 1 merges the two and the count drops from 2
    // to 1.
    EXPECT_TRUE(replace(slots, Action::square, 1, chord(Q)));
    EXPECT_EQ(count(slots, Action::square), 1u);
    EXPECT_TRUE(remove(slots, Action::square, chord(Q)));
    EXPECT_FALSE(clear(slots, Action::square, 0));
}

TEST(ChordTest, TextForms) {
    EXPECT_EQ(format(chord(Q, E)), "Q + E");
    EXPECT_EQ(format(slots_of({chord(Q, E), chord(MOUSE4)})), "Q + E / Mouse 4");
    EXPECT_EQ(format(ChordSlots{}), "");
    // An input without a name is written as its distance from 769: 795 - 769 = 26.
    EXPECT_EQ(format(slots_of({chord(795)})), "Pad 26");
    // label() follows the pad style for gamepad inputs, while keyboard and mouse names stay as
    // format() writes them.
    EXPECT_EQ(label(chord(SOUTH, EAST), PadStyle::playstation), "× + ○");
    EXPECT_EQ(label(chord(Q, MOUSE4), PadStyle::xbox), "Q + Mouse 4");
}

TEST(ChordTest, ParseAcceptsOrRefusesWhole) {
    // The slots start filled, so a refused text shows that nothing changed and an accepted blank
    // text shows that the slots are emptied.
    const auto before = slots_of({chord(A), chord(B)});
    struct Case {
        const char* text;
        bool ok;
        ChordSlots after;  // when ok
    };
    // Names match in either case, but separators need spaces around them, so "q+e" is one unknown
    // name. That is also what lets a slash stand where a name is expected: in "Q + / / E" the
    // first slash is the key and the second ends the chord.
    const Case cases[] = {
        {"Q + E / Mouse 4", true, slots_of({chord(Q, E), chord(MOUSE4)})},
        {"  q+e", false, {}},
        {" q + e ", true, slots_of({chord(Q, E)})},
        {"Pad South + Pad East / Pad RT", true, slots_of({chord(SOUTH, EAST), chord(802)})},
        {"A / B / C / E", true, slots_of({chord(A), chord(B), chord(C), chord(E)})},
        {"A / B / C / E / Q", false, {}},         // five chords
        {"A + B + C + E + Q", false, {}},         // five inputs
        {"Q / Nothing", false, {}},
        {"Q + Pad South", false, {}},             // two device kinds
        {"Q + Q", false, {}},
        {"Pad 26", false, {}},
        {"Q /", false, {}},
        {"Q / ", false, {}},
        {"/ / Q", true, slots_of({chord(SLASH), chord(Q)})},
        {"Q + / / E", true, slots_of({chord(Q, SLASH), chord(E)})},
        {"Q + / + E", true, slots_of({chord(Q, SLASH, E)})},
        {"Q /  / E", false, {}},                  // an empty chord between
        {"", true, {}},
        {" \t ", true, {}},
    };
    for (const Case& c : cases) {
        ChordSlots slots = before;
        EXPECT_EQ(parse(c.text, slots), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(slots, c.ok ? c.after : before) << '"' << c.text << '"';
    }
}

// What is written reads back to the same slots, for every input with a name.
TEST(ChordTest, FormatReadsBack) {
    for (unsigned code = 1; code <= 802; ++code) {
        const auto c = static_cast<std::uint16_t>(code);
        // Codes 795 to 800 are valid, but parse refuses the numbered form that format gives them,
        // so they cannot make the round trip.
        if (!valid(single(c)) || (code >= 795 && code <= 800)) continue;
        // Three candidates per device kind leave two partners even when c is one of them: for c =
        // Q the partners are E and A. Partners of the other kind would make the chord invalid.
        constexpr std::uint16_t pad_others[] = {769, 770, 771};
        constexpr std::uint16_t key_others[] = {Q, E, A};
        std::uint16_t others[2] = {};
        std::size_t found = 0;
        for (std::uint16_t o : is_pad(c) ? pad_others : key_others) {
            if (o != c && found < 2) others[found++] = o;
        }
        // The tested code stands last, alone and first in a chord, so its name is read next to
        // both separators and at the edges of a chord.
        const ChordSlots slots = slots_of({chord(others[0], c), single(c), chord(c, others[0], others[1])});
        ChordSlots back{};
        ASSERT_TRUE(parse(format(slots), back)) << format(slots);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back[i].codes, slots[i].codes) << format(slots);
    }
}

}  // namespace
}  // namespace zorvik::input
