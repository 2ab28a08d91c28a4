// Control presets in settings: reading presets and combos from the file,
// carrying older files over, and the edits of the Controls page.

#include "profiles/zorvik/settings/controls.h"

#include <gtest/gtest.h>

#include <string>

#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/store.h"
#include "tests/profiles/zorvik/settings/life_cycle_fixture.h"

namespace zorvik::settings {
namespace {

using input::Action;
using input::Preset;
using input::PresetChoice;
using testing::Capture;

// Layout::keys and Layout::pad are indexed by the numeric value of the action, so both devices use
// the same index for one action.
constexpr std::size_t at(Action action) { return static_cast<std::size_t>(action); }

// A text that does not parse is recorded as a failure with the text itself, but the slots are
// still returned. A misspelt chord in a test therefore shows up here first, before any comparison
// that uses it.
input::ChordSlots chords(const std::string& text) {
    input::ChordSlots slots{};
    EXPECT_TRUE(input::parse(text, slots)) << text;
    return slots;
}

// The binding keys of a layout as the file holds them, with a preset choice.
Entries file_of(const input::Layout& layout, const std::string& preset) {
    // The layout is put into default settings without touching s.preset, so the two may disagree
    // here. That does no harm: the filter below does not copy input.preset, and the wanted choice
    // is written at the end.
    Settings s = defaults();
    s.layout = layout;
    Entries all = to_entries(s);
    Entries out;
    for (const auto& [key, value] : all) {
        // Only binding keys pass, so from_entries has to take every other setting from its
        // defaults. The move stick and the combos belong to the layout and must come along, or a
        // preset such as left_handed would not match again on reading.
        if (key.starts_with("input.bind.") || key.starts_with("input.pad.") || key == "input.move_stick" ||
            key.starts_with("input.combo.")) {
            out[key] = value;
        }
    }
    // The key is written even when the given text is empty. A test that needs a file without any
    // choice has to erase it afterwards.
    out["input.preset"] = preset;
    return out;
}

PresetChoice built_in(Preset preset) { return PresetChoice{preset, true, {}}; }
// The base of a user preset is kept in its UserPreset entry, not in the choice. The preset member
// here is therefore only filled with default_, even for a preset that was made from classic.
PresetChoice user(const std::string& name) { return PresetChoice{Preset::default_, false, name}; }

// The rule that loading and editing must keep: s.layout is the copy in use, and s.preset has to
// name a preset whose own layout equals it. For a built-in choice that is the fixed layout, for a
// user choice the entry in s.user_presets.
void expect_invariant(const Settings& s) {
    if (s.preset.built_in) {
        EXPECT_EQ(s.layout, input::layout(s.preset.preset));
    } else {
        const input::UserPreset* chosen = find_user_preset(s, s.preset.name);
        // The assertion leaves this helper before a null pointer is used. It does not end the
        // calling test, which goes on with its next line.
        ASSERT_NE(chosen, nullptr) << s.preset.name;
        EXPECT_EQ(chosen->layout, s.layout);
    }
}

TEST(ControlPresets, BindingsThatMatchABuiltInPresetChooseIt) {
    // The file names default but holds the modern bindings. The bindings decide, and no user
    // preset is made for a layout that already exists as a built-in one.
    Settings s = from_entries(file_of(input::layout(Preset::modern), "default"));
    EXPECT_EQ(s.preset, built_in(Preset::modern));
    EXPECT_TRUE(s.user_presets.empty());

    s = from_entries(file_of(input::layout(Preset::left_handed), "classic"));
    EXPECT_EQ(s.preset, built_in(Preset::left_handed));
    EXPECT_TRUE(s.layout.move_with_right_stick);
    expect_invariant(s);
}

TEST(ControlPresets, BindingsThatMatchNoPresetBecomeCustom) {
    input::Layout mine = input::layout(Preset::classic);
    // One changed key is enough to match no built-in preset. The choice in the file, classic, then
    // only serves as the base of the new preset.
    mine.keys[at(Action::cross)] = chords("Space");
    Entries file = file_of(mine, "classic");

    Settings s = from_entries(file);
    EXPECT_EQ(s.preset, user("Custom"));
    ASSERT_EQ(s.user_presets.size(), 1u);
    EXPECT_EQ(s.user_presets[0].base, Preset::classic);
    EXPECT_EQ(base_preset(s), Preset::classic);
    expect_invariant(s);

    // A save holds the bindings twice, once at top level and once under the numbered preset. The
    // choice is written as "user:" and the name, which keeps a user preset apart from a built-in
    // one.
    const Entries saved = to_entries(s);
    EXPECT_EQ(saved.at("input.preset"), "user:Custom");
    EXPECT_EQ(saved.at("input.user_preset.1.name"), "Custom");
    EXPECT_EQ(saved.at("input.user_preset.1.base"), "classic");
    EXPECT_EQ(saved.at("input.user_preset.1.bind.cross"), "Space");
    EXPECT_EQ(saved.at("input.user_preset.1.move_stick"), "left");
    // Read back, the preset is found again instead of a second one made.
    const Settings again = from_entries(saved);
    EXPECT_EQ(again.preset, user("Custom"));
    EXPECT_EQ(again.user_presets, s.user_presets);
    // Loading and saving again must change nothing, otherwise each start of the program could
    // rewrite the file or add another preset.
    EXPECT_EQ(to_entries(again), saved);

    // A name in use, in any letter case, gets a number.
    file["input.user_preset.1.name"] = "custom";
    // The file still holds the classic choice and the changed bindings, but now also a preset
    // named "custom". Names are compared without regard to case, so "Custom" is taken and the new
    // preset becomes "Custom 2", placed after the one that was read.
    s = from_entries(file);
    EXPECT_EQ(s.preset, user("Custom 2"));
    ASSERT_EQ(s.user_presets.size(), 2u);
    EXPECT_EQ(s.user_presets[1].name, "Custom 2");
    expect_invariant(s);
}

TEST(ControlPresets, AChosenUserPresetTheFileLacksIsMade) {
    input::Layout mine = input::layout(Preset::default_);
    mine.keys[at(Action::square)] = chords("R");
    struct Case {
        const char* choice;
        const char* name;
    };
    // Cleaning drops "#" and trims the ends, but leaves inner spaces alone: "  My # keys " becomes
    // "My  keys" with two spaces. From "###" nothing is left, so the name falls back to "Custom".
    for (const Case& c : {Case{"user:  My # keys ", "My  keys"}, Case{"user:###", "Custom"}}) {
        const Settings s = from_entries(file_of(mine, c.choice));
        EXPECT_EQ(s.preset, user(c.name)) << c.choice;
        ASSERT_EQ(s.user_presets.size(), 1u);
        EXPECT_EQ(s.user_presets[0].name, c.name);
        EXPECT_EQ(s.user_presets[0].base, Preset::default_);
        EXPECT_EQ(s.layout, mine);
        expect_invariant(s);
    }

    // The top-level bindings win over those stored with the chosen preset.
    Entries file = file_of(mine, "user:Mine");
    file["input.user_preset.1.name"] = "Mine";
    // The stored preset disagrees with the top level on purpose: square is Q here and R there.
    // After loading, the one preset has R in its layout but keeps modern as its base, so only the
    // bindings are replaced.
    file["input.user_preset.1.base"] = "modern";
    file["input.user_preset.1.bind.square"] = "Q";
    Settings s = from_entries(file);
    ASSERT_EQ(s.user_presets.size(), 1u);
    EXPECT_EQ(s.user_presets[0].layout.keys[at(Action::square)], chords("R"));
    EXPECT_EQ(base_preset(s), Preset::modern);
    expect_invariant(s);

    // A choice that differs from a stored name only by what cleaning drops
    // takes that preset rather than making a twin of it.
    file["input.preset"] = "user:Mine#";
    s = from_entries(file);
    EXPECT_EQ(s.preset, user("Mine"));
    EXPECT_EQ(s.user_presets.size(), 1u);
    expect_invariant(s);
}

TEST(ControlPresets, FilesFromBeforePresets) {
    const input::Layout& standard = input::layout(Preset::default_);

    // No settings.ini at all.
    Settings s = from_entries({});
    EXPECT_EQ(s.layout, standard);
    EXPECT_EQ(s.preset, built_in(Preset::default_));
    EXPECT_TRUE(s.user_presets.empty());

    // The default keys under the standard trigger profile are the default preset.
    Entries file = file_of(standard, "");
    // The missing choice is what marks a file from before presets, and file_of writes one every
    // time.
    file.erase("input.preset");
    // Combos in such a file are not taken over. If this one were, the layout would differ from the
    // default preset and turn into a user preset.
    file["input.combo.1.buttons"] = "Triangle + Circle";
    file["input.combo.1.bind"] = "C";
    s = from_entries(file);
    EXPECT_EQ(s.preset, built_in(Preset::default_));
    EXPECT_TRUE(s.layout.combos.empty());
    EXPECT_TRUE(s.user_presets.empty());

    // The classic keys with the standard gamepad are the classic preset.
    Entries classic = file_of(input::layout(Preset::classic), "");
    classic.erase("input.preset");
    s = from_entries(classic);
    EXPECT_EQ(s.preset, built_in(Preset::classic));
    EXPECT_TRUE(s.user_presets.empty());

    // Own keys and a ranged-weapon profile: the keys stay, the gamepad
    // follows the profile whatever the file said of it.
    file["input.bind.cross"] = "Z";
    // This gamepad binding and the stick below contradict the profile, so the comparison with
    // layout_from_earlier fails if either is still read.
    file["input.pad.cross"] = "Pad North";
    file["input.move_stick"] = "right";
    file["input.trigger_profile"] = "bows";
    file["input.type_name"] = "1";
    s = from_entries(file);
    EXPECT_EQ(s.layout.keys[at(Action::cross)], chords("Z"));
    // The expected layout is built from the keys and the profile name alone, the two things that
    // are carried over.
    input::ActionSlots keys = standard.keys;
    keys[at(Action::cross)] = chords("Z");
    EXPECT_EQ(s.layout, input::layout_from_earlier(keys, "bows"));
    EXPECT_FALSE(s.layout.move_with_right_stick);
    EXPECT_TRUE(s.layout.combos.empty());
    EXPECT_EQ(s.preset, user("Custom"));
    ASSERT_EQ(s.user_presets.size(), 1u);
    EXPECT_EQ(s.user_presets[0].base, Preset::default_);

    // The next save leaves the old keys behind.
    Entries saved = file;
    // write_entries changes a map that already holds the old file, so it has to remove keys that
    // no longer apply as well as set new ones. The combo goes too, because the loaded layout has
    // none.
    write_entries(s, saved);
    EXPECT_FALSE(saved.contains("input.trigger_profile"));
    EXPECT_FALSE(saved.contains("input.type_name"));
    EXPECT_EQ(saved.at("input.preset"), "user:Custom");
    EXPECT_FALSE(saved.contains("input.combo.1.buttons"));
}

TEST(ControlPresets, ActionsAddedLaterComeFromTheBasePreset) {
    const input::Layout& standard = input::layout(Preset::default_);

    // A file from before the three actions existed.
    Entries file = file_of(standard, "default");
    // Both the keyboard and the gamepad key must be missing for each action, since the two devices
    // are filled separately.
    for (const char* id : {"item_left", "item_right", "lock_on"}) {
        file.erase(std::string("input.bind.") + id);
        file.erase(std::string("input.pad.") + id);
    }
    Settings s = from_entries(file);
    // The gaps have to be filled before the layout is compared with the built-in presets. With the
    // three slots still empty it would differ from default and end up as "Custom".
    EXPECT_EQ(s.layout, standard);
    EXPECT_EQ(s.preset, built_in(Preset::default_));

    // A chord already taken by another action is not added; a key present
    // with an empty value stays empty.
    file["input.bind.cross"] = "Mouse 4";  // the default item_left chord
    file["input.pad.triangle"] = "Pad R3";  // the default lock_on chord
    file["input.pad.item_left"] = "";
    s = from_entries(file);
    // On the keyboard, cross already holds Mouse 4, so item_left gets nothing, while item_right
    // and lock_on get their default chords. On the gamepad, item_left stays empty because its key
    // is present, and lock_on stays empty because triangle holds Pad R3.
    EXPECT_EQ(s.layout.keys[at(Action::item_left)], input::ChordSlots{});
    EXPECT_EQ(s.layout.keys[at(Action::item_right)], chords("Mouse 5"));
    EXPECT_EQ(s.layout.keys[at(Action::lock_on)], chords("Mouse Middle / T"));
    EXPECT_EQ(s.layout.pad[at(Action::item_left)], input::ChordSlots{});
    EXPECT_EQ(s.layout.pad[at(Action::item_right)], chords("Pad Paddle R1"));
    EXPECT_EQ(s.layout.pad[at(Action::lock_on)], input::ChordSlots{});
    EXPECT_EQ(s.preset, user("Custom"));

    // Directly: only the device and actions the predicate denies are filled.
    input::Layout layout;
    layout.keys[at(Action::item_right)] = chords("X");
    // The predicate answers whether the file already has a binding. Here it says yes for the whole
    // gamepad and for item_right on the keyboard, so item_left and lock_on get the standard keys
    // and the gamepad slots stay empty.
    fill_missing_actions(layout, standard, [](std::size_t action, bool gamepad) {
        return gamepad || action == at(Action::item_right);
    });
    EXPECT_EQ(layout.keys[at(Action::item_left)], standard.keys[at(Action::item_left)]);
    EXPECT_EQ(layout.keys[at(Action::item_right)], chords("X"));
    EXPECT_EQ(layout.keys[at(Action::lock_on)], standard.keys[at(Action::lock_on)]);
    EXPECT_EQ(layout.pad[at(Action::lock_on)], input::ChordSlots{});
}

TEST(ControlPresets, UserPresetsAreReadInNumberOrderAndWrittenFromOne) {
    // The numbers must be compared as numbers, because as text 12 comes before 3. The entries also
    // mix in numbers, names and fields that have to be passed over without spoiling their
    // neighbours.
    const Entries file = {
        {"input.user_preset.12.name", "Twelve"},
        {"input.user_preset.3.name", " Three "},
        {"input.user_preset.3.bind.cross", "No Such Key"},
        {"input.user_preset.3.bind.no_such_action", "Z"},
        {"input.user_preset.3.colour", "blue"},
        {"input.user_preset.7.name", "Seven"},
        {"input.user_preset.7.base", "modern"},
        {"input.user_preset.7.move_stick", "right"},
        {"input.user_preset.7.bind.cross", "Z"},
        {"input.user_preset.7.combo.1.buttons", "Triangle + Circle"},
        {"input.user_preset.7.combo.1.bind", "C"},
        {"input.user_preset.0.name", "Zero"},
        {"input.user_preset.0.base", "nonsense"},
        {"input.user_preset.5.bind.cross", "Z"},  // never named
        {"input.user_preset.9.name", "Seven"},    // the lower number has the name
        {"input.user_preset.x.name", "Bad number"},
        {"input.user_preset.4name", "No dot"},
    };
    Capture errors(std::cerr);
    const std::vector<input::UserPreset> read = read_user_presets(file);
    // Only a binding value that cannot be read is reported. The unknown action, the unknown field,
    // the unknown base, the repeated name, the preset without a name and the malformed numbers are
    // all skipped without a message.
    EXPECT_EQ(errors.text(), "[settings] ignoring input.user_preset.3.bind.cross=No Such Key\n");
    // Numbers 0, 3, 7 and 12 remain. Number 5 has no name, 9 repeats the name of 7, "x" is not a
    // number and "4name" lacks the dot.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].name, "Zero");
    EXPECT_EQ(read[0].base, Preset::default_);
    EXPECT_EQ(read[1].name, "Three");
    EXPECT_EQ(read[2].name, "Seven");
    EXPECT_EQ(read[3].name, "Twelve");

    // Slots start empty; only the three later actions come from the base.
    const input::UserPreset& three = read[1];
    // Cross had a value that could not be read and triangle below had no key at all; both end up
    // empty instead of taking the binding of the base.
    EXPECT_EQ(three.layout.keys[at(Action::cross)], input::ChordSlots{});
    EXPECT_EQ(three.layout.keys[at(Action::triangle)], input::ChordSlots{});
    EXPECT_EQ(three.layout.keys[at(Action::item_left)], chords("Mouse 4"));
    EXPECT_EQ(three.layout.pad[at(Action::lock_on)], chords("Pad R3"));
    const input::UserPreset& seven = read[2];
    EXPECT_EQ(seven.base, Preset::modern);
    EXPECT_TRUE(seven.layout.move_with_right_stick);
    EXPECT_EQ(seven.layout.keys[at(Action::cross)], chords("Z"));
    EXPECT_EQ(seven.layout.keys[at(Action::item_left)], input::layout(Preset::modern).keys[at(Action::item_left)]);
    ASSERT_EQ(seven.layout.combos.size(), 1u);
    // Each button name adds its own bit to the mask, so two names give two set bits.
    EXPECT_EQ(seven.layout.combos[0].buttons, 0x3000u);

    // The map starts with a stale preset and an unrelated key, to show that old presets are
    // cleared by prefix while other settings survive.
    Entries out = {{"input.user_preset.40.name", "stale"}, {"other", "kept"}};
    write_user_presets(read, out);
    EXPECT_FALSE(out.contains("input.user_preset.40.name"));
    EXPECT_EQ(out.at("other"), "kept");
    EXPECT_EQ(out.at("input.user_preset.1.name"), "Zero");
    EXPECT_EQ(out.at("input.user_preset.2.name"), "Three");
    EXPECT_EQ(out.at("input.user_preset.3.name"), "Seven");
    EXPECT_EQ(out.at("input.user_preset.4.name"), "Twelve");
    EXPECT_EQ(out.at("input.user_preset.3.base"), "modern");
    EXPECT_EQ(out.at("input.user_preset.3.move_stick"), "right");
    EXPECT_EQ(out.at("input.user_preset.3.combo.1.buttons"), "Triangle + Circle");
    EXPECT_EQ(out.at("input.user_preset.3.combo.1.bind"), "C");
    EXPECT_EQ(out.at("input.user_preset.3.combo.1.pad"), "");
    EXPECT_EQ(out.at("input.user_preset.2.bind.cross"), "");  // empty slots are written too
    // Each of the 28 actions is written for the keyboard and for the gamepad, 56 keys in all,
    // empty ones included. Leaving out an empty slot of a later action would let the next load
    // fill it from the base.
    std::size_t binding_keys = 0;
    for (const auto& [key, value] : out) {
        if (key.starts_with("input.user_preset.1.bind.") || key.starts_with("input.user_preset.1.pad.")) ++binding_keys;
    }
    EXPECT_EQ(binding_keys, 56u);
    // The numbers change from 0, 3, 7, 12 to 1, 2, 3, 4, but order and contents do not, so reading
    // again gives an equal list.
    EXPECT_EQ(read_user_presets(out), read);
}

TEST(ControlPresets, AtMost32UserPresetsAndTheLogNamesEveryOneDropped) {
    Entries file;
    for (int n = 1; n <= 34; ++n) file["input.user_preset." + std::to_string(n) + ".name"] = "P" + std::to_string(n);
    Capture errors(std::cerr);
    const std::vector<input::UserPreset> read = read_user_presets(file);
    ASSERT_EQ(read.size(), 32u);
    // The lowest numbers are kept, so 33 and 34 are the ones that go. The searches below include
    // the quotes, which ties each of them to one whole name.
    EXPECT_EQ(read.back().name, "P32");
    EXPECT_NE(errors.text().find("\"P33\" was dropped"), std::string::npos) << errors.text();
    EXPECT_NE(errors.text().find("\"P34\" was dropped"), std::string::npos) << errors.text();
    EXPECT_EQ(errors.text().find("\"P32\""), std::string::npos);
}

TEST(ControlPresets, CombosOfTheFile) {
    Entries file = {
        {"input.combo.1.buttons", "Triangle + Circle"},
        {"input.combo.1.bind", "C"},
        {"input.combo.1.pad", "Pad North + Pad East"},
        {"input.combo.2.bind", "V"},  // no buttons
        {"input.combo.3.buttons", "Bogus"},
        {"input.combo.3.pad", "Pad Nowhere"},
        {"input.combo.0.buttons", "Cross"},
        {"input.combo.x.buttons", "Cross"},
        {"input.combo.13", "Cross"},
        {"input.combo.13.volume", "11"},
    };
    for (int n = 4; n <= 12; ++n) file["input.combo." + std::to_string(n) + ".buttons"] = "Square";
    // Number 12 gets a different button from its neighbours, so the loop over the results would
    // notice if the limit cut off the wrong end.
    file["input.combo.12.buttons"] = "Start";
    Capture errors(std::cerr);
    const std::vector<input::Combo> read = read_combos(file);
    // Only the two values that cannot be read are reported. Bad numbers, an unknown field, a combo
    // without buttons and combos past the limit pass without a message.
    EXPECT_EQ(errors.text(),
              "[settings] ignoring input.combo.3.buttons=Bogus\n[settings] ignoring input.combo.3.pad=Pad Nowhere\n");
    ASSERT_EQ(read.size(), 8u);  // 1, then 4 to 10; 11 and 12 are past the limit
    EXPECT_EQ(read[0].buttons, 0x3000u);
    EXPECT_EQ(read[0].keys, chords("C"));
    EXPECT_EQ(read[0].pad, chords("Pad North + Pad East"));
    for (std::size_t i = 1; i < read.size(); ++i) EXPECT_EQ(read[i].buttons, 0x8000u);

    // Written back from 1, combos that press no button taking no number.
    std::vector<input::Combo> combos = {read[0], input::Combo{}, read[1]};
    // This combo has a key but no buttons. It is left out on writing without leaving a gap, so the
    // Square combo after it gets number 2.
    combos[1].keys = chords("V");
    Entries out = {{"input.combo.7.buttons", "Cross"}};
    write_combos(combos, "input.combo.", out);
    // Comparing the whole map also proves that the old number 7 is gone and that empty bindings
    // are written as empty text.
    EXPECT_EQ(out, (Entries{{"input.combo.1.buttons", "Triangle + Circle"},
                            {"input.combo.1.bind", "C"},
                            {"input.combo.1.pad", "Pad North + Pad East"},
                            {"input.combo.2.buttons", "Square"},
                            {"input.combo.2.bind", ""},
                            {"input.combo.2.pad", ""}}));
    EXPECT_EQ(read_combos(out), (std::vector<input::Combo>{read[0], read[1]}));
}

TEST(ControlPresets, EditingABuiltInPresetGoesIntoCustom) {
    Settings s = defaults();
    // A copy, not a reference, so that the later comparison can tell whether the edit reached the
    // built-in layout itself.
    const input::Layout classic = input::layout(Preset::classic);
    ASSERT_TRUE(choose_preset(s, built_in(Preset::classic)));
    EXPECT_EQ(s.layout, classic);

    input::Layout edited = s.layout;
    edited.keys[at(Action::cross)] = chords("B");
    // The order matters: prepare_controls_edit first makes sure that a user preset is chosen and
    // returns the name of one it had to make, then the layout is changed, then controls_edited
    // stores that layout in the chosen preset.
    EXPECT_EQ(prepare_controls_edit(s), std::optional<std::string>("Custom"));
    s.layout = edited;
    controls_edited(s);
    EXPECT_EQ(s.preset, user("Custom"));
    ASSERT_EQ(s.user_presets.size(), 1u);
    EXPECT_EQ(s.user_presets[0].base, Preset::classic);
    EXPECT_EQ(s.user_presets[0].layout, edited);
    EXPECT_EQ(input::layout(Preset::classic), classic);

    // A second edit goes into the same preset.
    edited.keys[at(Action::circle)] = chords("N");
    // A user preset is already chosen, so none is made and there is no name to report.
    EXPECT_EQ(prepare_controls_edit(s), std::nullopt);
    s.layout = edited;
    controls_edited(s);
    EXPECT_EQ(s.user_presets.size(), 1u);
    EXPECT_EQ(s.user_presets[0].layout, edited);
    expect_invariant(s);

    // Choosing: built-in presets always, user presets only when they exist.
    ASSERT_TRUE(choose_preset(s, built_in(Preset::modern)));
    EXPECT_EQ(s.layout, input::layout(Preset::modern));
    // A refused choice must leave both the preset and the layout as they were.
    EXPECT_FALSE(choose_preset(s, user("Missing")));
    EXPECT_EQ(s.preset, built_in(Preset::modern));
    ASSERT_TRUE(choose_preset(s, user("Custom")));
    // The edit comes back from the stored preset, since choosing modern had overwritten s.layout.
    EXPECT_EQ(s.layout, edited);
    EXPECT_EQ(base_preset(s), Preset::classic);
    // Set directly, past choose_preset, to get a choice that names no stored preset. base_preset
    // then has to fall back to default_.
    s.preset = user("Missing");
    EXPECT_EQ(base_preset(s), Preset::default_);
}

TEST(ControlPresets, AnEditWith32PresetsReplacesTheLast) {
    Settings s = defaults();
    // The list is full while the choice is still the built-in default, so the next edit needs a
    // place that is not free.
    for (int n = 1; n <= 32; ++n) s.user_presets.push_back({"P" + std::to_string(n), s.layout, Preset::default_});
    Capture errors(std::cerr);
    EXPECT_EQ(prepare_controls_edit(s), std::optional<std::string>("Custom"));
    ASSERT_EQ(s.user_presets.size(), 32u);
    EXPECT_EQ(s.user_presets[30].name, "P31");
    EXPECT_EQ(s.user_presets[31].name, "Custom");
    EXPECT_EQ(s.preset, user("Custom"));
    EXPECT_NE(errors.text().find("\"P32\" was dropped"), std::string::npos) << errors.text();

    // Loading bindings that match nothing does the same with a full list.
    Entries file = to_entries(s);
    file["input.preset"] = "modern";
    file["input.bind.cross"] = "B";
    // The list now ends with "Custom", so the new name becomes "Custom 2". The name is settled
    // before the last entry gives way; in the other order "Custom" would be free again.
    const Settings loaded = from_entries(file);
    ASSERT_EQ(loaded.user_presets.size(), 32u);
    EXPECT_EQ(loaded.user_presets[31].name, "Custom 2");
    EXPECT_EQ(loaded.user_presets[31].base, Preset::modern);
    EXPECT_EQ(loaded.preset, user("Custom 2"));
    expect_invariant(loaded);
}

}  // namespace
}  // namespace zorvik::settings
