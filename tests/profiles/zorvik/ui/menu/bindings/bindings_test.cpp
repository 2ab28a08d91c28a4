// The bindings editor's logic: captures taken into the layout or refused
// with their message, the confirm exchange, summaries, conflicts and
// combinations.
#include <gtest/gtest.h>

#include <string>

#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "tests/profiles/zorvik/ui/menu/bindings/menu_fixture.h"

namespace zorvik::ui::testing {
namespace {

using input::Chord;
using input::chord;
using input::single;

// Codes in the same number space as SDL scancodes: single() and chord() take either, which lets a
// test build a chord that mixes the keyboard and a gamepad. They are the stored codes; the button
// shown for 769 and 770 depends on the confirm setting.
constexpr std::uint16_t pad_south = 769, pad_east = 770, pad_north = 772;
// Row numbers, used both as the index into a layout's keys and pad arrays and as the row of a
// capture target. Rows from 28 on belong to the combinations, so combination 1 is row 29.
constexpr std::uint64_t triangle_row = 4, square_row = 7;

class Bindings : public MenuTest {};

TEST_F(Bindings, CapturesThatChangeNothingSayWhyUnderTheRow) {
    std::string note;
    const input::Layout before = live().layout;
    ASSERT_EQ(input::format(before.keys[0]), "W");
    struct Case {
        // A target reads as row, gamepad or keyboard, slot, and whether the chord is added or
        // replaces that slot: {0, false, 1, false} replaces the second keyboard chord of row 0.
        CaptureTarget target;
        Chord pressed;
        std::string message;
    };
    const Case cases[] = {
        // Adding the chord the row has.
        {{0, false, 0, true}, single(SDL_SCANCODE_W), "W is bound to Move forward already; nothing changed."},
        // A key and a gamepad button in one chord.
        {{0, false, 0, true}, chord(SDL_SCANCODE_F9, pad_south),
         "A combination is up to four inputs on one device; nothing changed."},
        {{0, true, 0, false}, chord(pad_south, SDL_SCANCODE_F9),
         "A combination is up to four inputs on one device; nothing changed."},
    };
    for (const Case& c : cases) {
        // Lowered before each capture, so that a message left by the previous case cannot pass for
        // this one's.
        bindings_state().message_shown = false;
        apply_capture(c.target, c.pressed, note);
        EXPECT_TRUE(bindings_state().message_shown);
        EXPECT_EQ(bindings_state().message_row, c.target.row);
        EXPECT_EQ(bindings_state().message, c.message);
        EXPECT_EQ(live().layout, before);
        // A refused capture must not go through the edit path at all, since the first edit on a
        // shipped preset makes a preset of the player's own.
        EXPECT_TRUE(live().preset.built_in);
    }
    // Replacing another slot with a chord the row holds in slot 0.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) { return input::add(l.keys[0], single(SDL_SCANCODE_F9)); }));
    // Row 0 held W alone, so the added F9 sits in slot 1. The capture below aims W at that slot
    // and would leave the row with W twice.
    const input::Layout two = live().layout;
    apply_capture({0, false, 1, false}, single(SDL_SCANCODE_W), note);
    EXPECT_EQ(bindings_state().message, "W is bound to Move forward already; nothing changed.");
    // F9 must still be in slot 1: the refused chord does not clear the slot it was meant for.
    EXPECT_EQ(live().layout, two);
    // A cancelled capture changes nothing.
    apply_capture({0, false, 1, false}, Chord{}, note);
    EXPECT_EQ(live().layout, two);
}

TEST_F(Bindings, ReplacingAChipWithItsOwnChordIsAnEditThatMakesTheOwnPreset) {
    std::string note;
    // Slot 0 is the slot that holds W already, so this is no duplicate within the row. The layout
    // ends up with the same chords, yet the capture counts as an edit and leaves the shipped
    // preset.
    apply_capture({0, false, 0, false}, single(SDL_SCANCODE_W), note);
    EXPECT_EQ(note, "Your change is in a new preset of your own, Custom. The shipped presets stay as they are.");
    EXPECT_FALSE(live().preset.built_in);
    EXPECT_FALSE(bindings_state().message_shown);
    EXPECT_EQ(bindings_state().scroll_frames, 3);
    // Move forward has no gamepad chord: replacing an empty slot does
    // nothing, adding one binds it.
    const input::Layout own = live().layout;
    apply_capture({0, true, 0, false}, single(pad_north), note);
    EXPECT_EQ(live().layout, own);
    // The same target with the last field true appends instead of replacing, so the chord becomes
    // slot 0 of the empty gamepad list.
    apply_capture({0, true, 0, true}, single(pad_north), note);
    EXPECT_EQ(live().layout.pad[0][0], single(pad_north));
    // A combination removed meanwhile takes no capture.
    const input::Layout before = live().layout;
    // Row 28 is the first combination, and this layout has none. The target points past the end
    // and must be dropped without touching the layout.
    apply_capture({28, false, 0, true}, single(SDL_SCANCODE_F9), note);
    EXPECT_EQ(live().layout, before);
}

TEST_F(Bindings, WithConfirmOnTheBottomButtonTheFaceButtonsSwapEverywhere) {
    const Chord stored = chord(778, pad_east);
    EXPECT_EQ(swap_confirm_buttons(stored), chord(778, pad_south));
    // Swapping twice must give the chord back, as chords are swapped for display and captures are
    // swapped for storage: 769 becomes 770 and then 769 again. The list covers chords with one of
    // the two buttons, with both, and with none.
    for (const Chord c : {stored, chord(pad_south), chord(pad_north, pad_south, pad_east), Chord{}}) {
        EXPECT_EQ(swap_confirm_buttons(swap_confirm_buttons(c)), c);
    }
    // The exchange concerns 769 and 770; a chord of another face button, here 772, stays as it is.
    EXPECT_EQ(swap_confirm_buttons(chord(pad_north)), chord(pad_north));
    // With confirm off the stored chord is shown unchanged; with it on, 778 + 770 is shown as 778
    // + 769.
    live().confirm = false;
    EXPECT_EQ(shown_chord(stored, true), stored);
    live().confirm = true;
    EXPECT_EQ(shown_chord(stored, true), chord(778, pad_south));
    // Confirm is still on here, so this shows that a keyboard chord is left out of the exchange.
    EXPECT_EQ(shown_chord(single(SDL_SCANCODE_W), false), single(SDL_SCANCODE_W));
    // A gamepad-only action shows the bottom button for the stored 770, and a
    // capture of the bottom button is stored as 770.
    std::string note;
    // Clearing the keyboard chords leaves one gamepad chord in row 10, so the summary is that
    // single label with nothing joined to it.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        l.keys[10] = {};
        l.pad[10] = {single(pad_east)};
        return true;
    }));
    EXPECT_EQ(bindings_summary(input::Action::start), input::label(single(pad_south), pad_style()));
    // The pressed 769 is turned into 770 before the row is searched, and slot 0 holds 770. The
    // message names the button as the player sees it, not the stored code.
    apply_capture({10, true, 0, true}, single(pad_south), note);
    EXPECT_EQ(bindings_state().message,
              input::label(single(pad_south), pad_style()) + " is bound to START already; nothing changed.");
    apply_capture({10, true, 0, false}, single(pad_north), note);
    EXPECT_EQ(live().layout.pad[10][0], single(pad_north));
    // Slot 0 now holds 772, so the same press that was refused above finds no duplicate. It is
    // appended as slot 1, stored as 770.
    apply_capture({10, true, 0, true}, single(pad_south), note);
    EXPECT_EQ(live().layout.pad[10][1], single(pad_east));
}

TEST_F(Bindings, SummariesJoinTheDevicesAndSayWhenNothingIsBound) {
    std::string note;
    // Row 22 is left with nothing on either device, and row 23 gets two keyboard chords, to show
    // the separator used within one device.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        l.keys[22] = {};
        l.pad[22] = {};
        l.keys[23] = {single(SDL_SCANCODE_F9), single(SDL_SCANCODE_F10)};
        l.pad[23] = {};
        return true;
    }));
    EXPECT_EQ(bindings_summary(input::Action::screenshot), "");
    EXPECT_EQ(binding_text(input::Action::screenshot), "none: set it in Controls");
    EXPECT_EQ(bindings_summary(input::Action::frame_step), "F9 / F10");
    EXPECT_EQ(bindings_summary(input::Action::stick_up), "W");
    const input::Layout& base = input::layout(input::Preset::default_);
    // Chords of one device are joined with a slash, as in F9 / F10 above, and the two devices with
    // a semicolon, keyboard first.
    EXPECT_EQ(bindings_summary(input::Action::triangle),
              input::label(base.keys[4][0], pad_style()) + "; " + input::label(base.pad[4][0], pad_style()));
    EXPECT_EQ(row_label(5), "○");
    EXPECT_EQ(row_label(0), "Move forward");
    // Reset brings the base preset's chords back.
    EXPECT_TRUE(row_resettable(23));
    reset_action(23, note);
    EXPECT_FALSE(row_resettable(23));
    EXPECT_EQ(live().layout.keys[23], input::layout(input::Preset::default_).keys[23]);
    // A changed gamepad chord alone makes a row resettable too.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        return input::replace(l.pad[triangle_row], 0, chord(pad_north, pad_east));
    }));
    // Makes sure the keyboard half still equals the base preset, so that the row can be resettable
    // through its gamepad chord alone.
    ASSERT_EQ(live().layout.keys[triangle_row], base.keys[triangle_row]);
    EXPECT_TRUE(row_resettable(triangle_row));
    reset_action(triangle_row, note);
    EXPECT_FALSE(row_resettable(triangle_row));
    EXPECT_EQ(live().layout.pad[triangle_row], base.pad[triangle_row]);
}

TEST_F(Bindings, ASharedKeyboardChordIsTwoClashingRowsUntilKept) {
    // The default layout has to start without a clash, otherwise the counts below would include
    // rows this test did not touch.
    ASSERT_EQ(bindings_conflicts(), 0u);
    std::string note;
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        return input::add(l.keys[triangle_row], single(SDL_SCANCODE_KP_7)) &&
               input::add(l.keys[square_row], single(SDL_SCANCODE_KP_7));
    }));
    // Clashing rows are counted, not pairs: one chord shared by △ and □ gives 2.
    EXPECT_EQ(bindings_conflicts(), 2u);
    const std::vector<input::Conflict> mine = row_conflicts(false, triangle_row);
    const std::vector<input::Conflict> theirs = row_conflicts(false, square_row);
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u);
    const input::PadStyle style = pad_style();
    EXPECT_EQ(conflict_text(false, triangle_row, mine[0], style), "Keyboard: Keypad 7 also presses □.");
    EXPECT_EQ(conflict_text(false, square_row, theirs[0], style), "Keyboard: Keypad 7 also presses △.");
    EXPECT_EQ(conflict_fix_label(false, mine[0], style), "Remove from □");
    // Seen from either side, one key.
    EXPECT_EQ(conflict_key(false, triangle_row, mine[0]), conflict_key(false, square_row, theirs[0]));
    // The key names the device and then both rows with their chords, the lower row first. That
    // fixed order makes the △ side and the □ side give the same key.
    EXPECT_EQ(conflict_key(false, triangle_row, mine[0]), "keys 4:Keypad 7 | 7:Keypad 7");
    // The device is part of the key, so a clash kept on the keyboard does not silence the same
    // rows on a gamepad.
    EXPECT_NE(conflict_key(true, triangle_row, mine[0]), conflict_key(false, triangle_row, mine[0]));

    // Kept from the △ side alone, but the shared key clears the mark on both rows, so the count
    // drops from 2 to 0.
    keep_conflict(false, triangle_row, mine[0]);
    EXPECT_EQ(bindings_conflicts(), 0u);
    // Removing a combination brings kept warnings back.
    ASSERT_TRUE(new_combination(note));
    EXPECT_EQ(bindings_conflicts(), 0u);
    ASSERT_TRUE(remove_combination(0, note));
    EXPECT_EQ(bindings_conflicts(), 2u);
    // The fix takes the chord from the other row only.
    ASSERT_TRUE(fix_conflict(false, mine[0], note));
    EXPECT_EQ(bindings_conflicts(), 0u);
    EXPECT_EQ(input::count(live().layout.keys[square_row]), input::count(input::layout(input::Preset::default_).keys[square_row]));
    // Added chords go to the end of a row, so the last filled slot, count - 1, must still be
    // Keypad 7 on the △ row.
    EXPECT_TRUE(live().layout.keys[triangle_row][input::count(live().layout.keys[triangle_row]) - 1] ==
                single(SDL_SCANCODE_KP_7));
}

TEST_F(Bindings, PartOfAChordNotesNameTheWaitUnlessTheWindowIsZero) {
    std::string note;
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        // Keypad 7 alone is a true part of Keypad 7 + Keypad 8, which makes a different kind of
        // conflict from two equal chords.
        return input::add(l.keys[triangle_row], single(SDL_SCANCODE_KP_7)) &&
               input::add(l.keys[square_row], chord(SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_8));
    }));
    const std::vector<input::Conflict> mine = row_conflicts(false, triangle_row);
    ASSERT_EQ(mine.size(), 1u);
    // Seen from the △ row, its own shorter chord is the one that has to wait for the rest.
    ASSERT_EQ(mine[0].kind, input::ConflictKind::this_waits);
    const input::PadStyle style = pad_style();
    live().chord_window = 50;
    EXPECT_EQ(conflict_text(false, triangle_row, mine[0], style),
              "Keyboard: Keypad 7 is part of Keypad 7 + Keypad 8 (□): pressed alone it waits up to 50 ms for the "
              "rest, then does △; with the rest, only □.");
    // The text follows the live window: with 0 there is no wait to announce, so the clause about
    // milliseconds disappears.
    live().chord_window = 0;
    EXPECT_EQ(conflict_text(false, triangle_row, mine[0], style),
              "Keyboard: Keypad 7 is part of Keypad 7 + Keypad 8 (□): pressed alone it does △; with the rest, only □.");
    // The label spells out the chord to be removed, as it differs from the one in this row. For
    // equal chords it just says "Remove from □".
    EXPECT_EQ(conflict_fix_label(false, mine[0], style), "Remove Keypad 7 + Keypad 8 from □");
}

TEST_F(Bindings, CombinationsAreNamedByTheirButtonsAndStopAtEight) {
    std::string note;
    ASSERT_TRUE(new_combination(note));
    EXPECT_EQ(note, "Your change is in a new preset of your own, Custom. The shipped presets stay as they are.");
    EXPECT_TRUE(bindings_state().picker_open);
    EXPECT_EQ(bindings_state().picker_combination, 0u);
    EXPECT_EQ(row_label(28), "New combination");
    ASSERT_TRUE(toggle_combination_button(0, 0x4000, note));  // ×
    ASSERT_TRUE(toggle_combination_button(0, 0x2000, note));  // ○
    // Listed in the picker's order: △ ○ × □ ...
    EXPECT_EQ(row_label(28), "○ + ×");
    // Toggling a button that is in the combination takes it out. With both gone the row has its
    // placeholder name again, but the combination stays in the layout, as the size of 1 shows.
    ASSERT_TRUE(toggle_combination_button(0, 0x4000, note));
    ASSERT_TRUE(toggle_combination_button(0, 0x2000, note));
    EXPECT_EQ(row_label(28), "New combination");
    EXPECT_EQ(live().layout.combos.size(), 1u);
    // One combination exists already, so seven more reach the limit of 8 and the next call must
    // refuse.
    for (int n = 1; n < 8; ++n) ASSERT_TRUE(new_combination(note)) << n;
    EXPECT_FALSE(new_combination(note));
    EXPECT_EQ(live().layout.combos.size(), 8u);
    // Removing the second moves the third up.
    ASSERT_TRUE(toggle_combination_button(2, 0x1000, note));
    ASSERT_TRUE(remove_combination(1, note));
    // △ was toggled on combination 2, which was row 30. With combination 1 gone it is combination
    // 1 itself, shown in row 29.
    EXPECT_EQ(row_label(29), "△");
    EXPECT_FALSE(bindings_state().picker_open);
    // Seven combinations remain, with indexes 0 to 6. Index 7 was valid before the removal and
    // must now be refused.
    EXPECT_FALSE(toggle_combination_button(7, 0x1000, note));
    EXPECT_FALSE(remove_combination(7, note));
}

}  // namespace
}  // namespace zorvik::ui::testing
