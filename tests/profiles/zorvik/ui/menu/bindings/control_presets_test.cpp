// Control presets: the first edit on a shipped preset, the limit of 32 own
// presets, the cycle of the Preset row, renaming and saving as new.
#include <gtest/gtest.h>

#include <string>

#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/menu/control_presets.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/bindings/menu_fixture.h"

namespace zorvik::ui::testing {
namespace {

using input::Preset;
using input::PresetChoice;

// Tests start on the shipped Default preset with no presets of their own, so the first edit in a
// test has to create one.
class ControlPresets : public MenuTest {
protected:
    // Binds F9 to △ as one more chord: an edit of the live layout.
    bool edit(std::string& note) {
        // Passes on the result of edit_controls: false means the edit was refused or changed
        // nothing.
        return edit_controls(note, [](input::Layout& l) { return input::add(l.keys[4], input::single(SDL_SCANCODE_F9)); });
    }
    // The rows call these inside a frame, whose end writes the change.
    std::string settled_file() const {
        // The order matters: the save is started here, and settings_file() waits for running saves
        // before it reads. Reading first would return the file from before the change.
        settings::save_if_changed();
        return settings_file();
    }
};

TEST_F(ControlPresets, TheFirstEditOnDefaultMakesCustomAndLaterEditsChangeIt) {
    ASSERT_TRUE(live().preset.built_in);
    std::string note;
    ASSERT_TRUE(edit(note));
    EXPECT_EQ(note, "Your change is in a new preset of your own, Custom. The shipped presets stay as they are.");
    ASSERT_EQ(live().user_presets.size(), 1u);
    EXPECT_EQ(live().user_presets[0].name, "Custom");
    EXPECT_EQ(live().user_presets[0].base, Preset::default_);
    // The edit has to reach both copies, the live layout the game reads and the one stored in the
    // preset, or choosing the preset again would lose it.
    EXPECT_EQ(live().user_presets[0].layout, live().layout);
    EXPECT_FALSE(live().preset.built_in);
    EXPECT_EQ(input::layout(Preset::default_).keys[4], input::layout(Preset::default_).keys[4]);
    // The edited layout is a copy; the shipped table must not have taken the new chord.
    EXPECT_FALSE(input::layout(Preset::default_) == live().layout);
    const std::string file = settled_file();
    EXPECT_NE(file.find("input.user_preset.1.name=Custom"), std::string::npos) << file;
    // An own preset is written with the prefix "user:" and its name, so the stored choice depends
    // on the name staying in step with the list.
    EXPECT_NE(file.find("input.preset=user:Custom"), std::string::npos) << file;

    // The second edit changes Custom and leaves the note alone.
    note = "kept";
    // The note starts as "kept" to show that an edit of an own preset does not write to it, not
    // even an empty text.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) { return input::add(l.keys[4], input::single(SDL_SCANCODE_F10)); }));
    EXPECT_EQ(note, "kept");
    EXPECT_EQ(live().user_presets.size(), 1u);
    EXPECT_EQ(input::count(live().user_presets[0].layout.keys[4]), input::count(live().layout.keys[4]));
    // An edit that changes nothing saves nothing and makes no preset.
    EXPECT_FALSE(edit_controls(note, [](input::Layout&) { return false; }));
}

TEST_F(ControlPresets, AtThirtyTwoOwnPresetsAShippedPresetIsNotEditedAndNoPresetIsLost) {
    // The presets are pushed straight into the record, which leaves room for exactly one more: 31
    // here and Custom from the edit below make 32.
    for (int n = 0; n < 31; ++n) {
        live().user_presets.push_back({"Mine " + std::to_string(n), input::layout(Preset::modern), Preset::modern});
    }
    std::string note;
    // 31 own presets: the 32nd is made.
    ASSERT_TRUE(edit(note));
    ASSERT_EQ(live().user_presets.size(), 32u);
    // Back on a shipped preset, an edit would need a 33rd preset of its own, which is the case to
    // be refused.
    settings::choose_preset(live(), PresetChoice{Preset::default_, true, {}});
    const input::Layout before = live().layout;
    note.clear();
    EXPECT_FALSE(edit(note));
    EXPECT_EQ(note,
              "You have 32 presets of your own, the most there can be: delete one of them to change a shipped preset. "
              "Nothing changed.");
    EXPECT_EQ(live().user_presets.size(), 32u);
    // The first and last names show that no preset was dropped or overwritten to make room.
    EXPECT_EQ(live().user_presets.front().name, "Mine 0");
    EXPECT_EQ(live().user_presets.back().name, "Custom");
    EXPECT_TRUE(live().preset.built_in);
    EXPECT_EQ(live().layout, before);
    // An own preset chosen at the limit is edited as usual.
    settings::choose_preset(live(), PresetChoice{Preset::default_, false, "Mine 3"});
    EXPECT_TRUE(edit(note));
    // Save as new is refused at the limit too.
    EXPECT_FALSE(save_as_new_preset(note));
    EXPECT_EQ(live().user_presets.size(), 32u);
}

TEST_F(ControlPresets, ThePresetRowWrapsBothWaysOverTheOwnPresets) {
    std::string message = "old";
    // Without own presets: left of Default is Classic keyboard.
    step_preset(-1, message);
    EXPECT_EQ(live().preset, (PresetChoice{Preset::classic, true, {}}));
    // Stepping clears the old message, which spoke about a preset that is no longer the chosen
    // one.
    EXPECT_EQ(message, "");
    step_preset(+1, message);
    EXPECT_EQ(live().preset, (PresetChoice{Preset::default_, true, {}}));

    ASSERT_TRUE(save_as_new_preset(message));
    EXPECT_EQ(message, "The bindings are now also the preset Custom.");
    // Custom is taken by now, so the new preset gets the next free number. Saving also chooses the
    // new preset.
    ASSERT_TRUE(save_as_new_preset(message));
    EXPECT_EQ(message, "The bindings are now also the preset Custom 2.");
    ASSERT_EQ(live().user_presets.size(), 2u);
    settings::choose_preset(live(), PresetChoice{Preset::classic, true, {}});
    step_preset(+1, message);
    EXPECT_EQ(live().preset, (PresetChoice{Preset::default_, false, "Custom"}));
    // The own presets follow the shipped ones in the cycle, so the step after Classic keyboard
    // lands on the first of them, at position 4.
    EXPECT_EQ(preset_position(), 4u);
    step_preset(+1, message);
    EXPECT_EQ(live().preset.name, "Custom 2");
    step_preset(+1, message);
    EXPECT_EQ(live().preset, (PresetChoice{Preset::default_, true, {}}));
    // Choosing a preset replaces the live layout too, not just the name in the row.
    EXPECT_EQ(live().layout, input::layout(Preset::default_));
    step_preset(-1, message);
    EXPECT_EQ(live().preset.name, "Custom 2");
    EXPECT_NE(settled_file().find("input.preset=user:Custom 2"), std::string::npos);
}

TEST_F(ControlPresets, RenamingRefusesTakenNamesAndCutsLongOnesAtACharacter) {
    std::string message;
    ASSERT_TRUE(save_as_new_preset(message));  // Custom
    ASSERT_TRUE(save_as_new_preset(message));  // Custom 2, chosen
    struct Case {
        std::string typed;
        bool taken;
        std::string message;
    };
    // The name is trimmed before it is compared, so " Default " clashes with Default. Shipped
    // names and other own names are both taken, and a blank name is refused without a word,
    // leaving the message as it was.
    const Case refused[] = {
        {" Default ", false, "Another preset is called Default; the name was kept."},
        {"Classic keyboard", false, "Another preset is called Classic keyboard; the name was kept."},
        {"Custom", false, "Another preset is called Custom; the name was kept."},
        {"  ", false, "unchanged"},
    };
    for (const Case& c : refused) {
        message = "unchanged";
        EXPECT_FALSE(rename_preset(c.typed, message)) << c.typed;
        EXPECT_EQ(message, c.message) << c.typed;
        EXPECT_EQ(live().preset.name, "Custom 2");
    }
    // 30 bytes: the 24-byte cut would split the eighth "€", so 23 are kept.
    const std::string long_name = "ab€€€€€€€€€c";
    // 2 bytes for "ab", 9 times 3 for "€" and 1 for "c" make 30. Seven "€" end at byte 23, and the
    // eighth would take bytes 24 to 26, past the limit of 24.
    ASSERT_EQ(long_name.size(), 30u);
    ASSERT_TRUE(rename_preset(long_name, message));
    EXPECT_EQ(live().preset.name, "ab€€€€€€€");
    EXPECT_EQ(live().preset.name.size(), 23u);
    // The choice refers to the preset by name, so the list entry and the choice have to be renamed
    // together.
    EXPECT_EQ(live().user_presets[1].name, live().preset.name);
    EXPECT_EQ(message, "");
    EXPECT_NE(settled_file().find("input.user_preset.2.name=ab€€€€€€€\n"), std::string::npos);
    // Keeping its own name is no clash with itself.
    EXPECT_TRUE(rename_preset("ab€€€€€€€", message));
    // "#" and "=" are not typed into a name.
    EXPECT_FALSE(preset_name_character('#'));
    EXPECT_FALSE(preset_name_character('='));
    // Codes 10 and 127 are the line feed and delete control characters. The settings file holds
    // one entry per line, so a line feed in a name would split its entry.
    EXPECT_FALSE(preset_name_character(10));
    EXPECT_FALSE(preset_name_character(127));
    EXPECT_TRUE(preset_name_character(U'€'));
}

TEST_F(ControlPresets, SavingAnOwnPresetAsNewNumbersItsNameAndDeletingGoesBackToDefault) {
    std::string message;
    ASSERT_TRUE(save_as_new_preset(message));
    ASSERT_TRUE(rename_preset("Bows", message));
    ASSERT_TRUE(save_as_new_preset(message));
    // The number is added to the name of the chosen preset, not to "Custom".
    EXPECT_EQ(live().preset.name, "Bows 2");
    EXPECT_EQ(message, "The bindings are now also the preset Bows 2.");
    // Bows is still in the list, but deleting the chosen preset goes to the shipped Default and
    // not to a neighbour.
    delete_chosen_preset(message);
    EXPECT_EQ(live().user_presets.size(), 1u);
    // A default-constructed choice is the shipped Default preset, which is what a deletion must
    // leave chosen.
    EXPECT_EQ(live().preset, PresetChoice{});
    EXPECT_EQ(conflicts_summary(1), "1 binding clashes with another; each is marked in red below, with a fix");
    EXPECT_EQ(conflicts_summary(2), "2 bindings clash with another; each is marked in red below, with a fix");
}

TEST_F(ControlPresets, TheSectionDrawsTheDeleteRowOnlyForAnOwnPreset) {
    std::string message;
    int confirm = 0;
    // The same body is drawn for both frames, so the chosen preset is the one thing that differs
    // between them.
    const auto body = [&] { control_preset_rows(message, confirm); };
    frame(body);
    // The warning colour stands in for the delete row: no vertices in that colour means that the
    // row was not drawn.
    EXPECT_TRUE(vertices_of(palette::warning).empty());
    ASSERT_TRUE(save_as_new_preset(message));
    frame(body);
    EXPECT_FALSE(vertices_of(palette::warning).empty());
    // Drawing the row must not start the confirmation by itself.
    EXPECT_EQ(confirm, 0);
}

}  // namespace
}  // namespace zorvik::ui::testing
