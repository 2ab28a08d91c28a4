/*
 * Pins down the built-in control layouts and the code that names, stores, matches and converts
 * them. Expected chords are written as raw input codes, so a change to a built-in binding has to
 * be repeated here on purpose. The preset tests look at layouts as whole values, then at the texts
 * and names by which a choice is kept. The last test turns to the numbering that actions and
 * combos share when a layout is read through a table.
 */
#include "profiles/zorvik/input/preset.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zorvik::input {
namespace {

constexpr Preset all_presets[] = {Preset::default_, Preset::modern, Preset::left_handed, Preset::classic};

// An action's enum value is its index in both arrays, so reordering the actions moves the bindings
// with them.
const ChordSlots& keys_of(Preset p, Action a) { return layout(p).keys[static_cast<std::size_t>(a)]; }
const ChordSlots& pad_of(Preset p, Action a) { return layout(p).pad[static_cast<std::size_t>(a)]; }

// Slots after the last given chord stay empty, which matches how the built-in layouts are packed.
// The list must not be longer than ChordSlots, since nothing checks the index.
ChordSlots slots_of(std::initializer_list<Chord> chords) {
    ChordSlots slots{};
    std::size_t n = 0;
    for (const Chord& c : chords) slots[n++] = c;
    return slots;
}

TEST(PresetTest, EveryBuiltInChordIsValidPackedAndOnItsDevice) {
    for (Preset p : all_presets) {
        const Layout& l = layout(p);
        EXPECT_TRUE(l.combos.empty());
        EXPECT_EQ(l.move_with_right_stick, p == Preset::left_handed);
        for (bool gamepad : {false, true}) {
            for (const ChordSlots& slots : gamepad ? l.pad : l.keys) {
                // Set at the first empty slot. A chord found after that is a gap, and the check
                // below then fails with the preset's id and the whole slot list.
                bool ended = false;
                for (const Chord& c : slots) {
                    if (c.empty()) {
                        ended = true;
                        continue;
                    }
                    EXPECT_FALSE(ended) << info(p).id << ": gap in " << format(slots);
                    EXPECT_TRUE(valid(c)) << info(p).id << ": " << format(c);
                    // Keyboard and mouse chords must stay out of the pad list and pad chords out
                    // of the key list. The device is judged by the chord's first code.
                    EXPECT_EQ(is_pad(c.codes[0]), gamepad) << info(p).id << ": " << format(c);
                }
            }
        }
    }
}

TEST(PresetTest, BuiltInBindingsByCode) {
    struct Case {
        Preset preset;
        Action action;
        bool gamepad;
        ChordSlots slots;
    };
    // Two codes inside one chord() are held together, while two chords in slots_of() are
    // alternatives. An empty list pins an action that has no binding on that device. Slot order
    // counts in the comparison. In the left-handed rows lock_on is 776 alone and screenshot is 776
    // with 771, so one chord lies inside the other.
    const Case cases[] = {
        {Preset::default_, Action::stick_up, false, slots_of({chord(26)})},
        {Preset::default_, Action::circle, false, slots_of({chord(515), chord(9)})},
        {Preset::default_, Action::fast_forward, false, slots_of({chord(53)})},
        {Preset::default_, Action::lock_on, false, slots_of({chord(514), chord(23)})},
        {Preset::default_, Action::l, true, slots_of({chord(778), chord(801)})},
        {Preset::default_, Action::screenshot, true, slots_of({chord(777, 782)})},
        {Preset::default_, Action::item_left, true, slots_of({chord(786)})},
        {Preset::default_, Action::stick_up, true, {}},
        {Preset::modern, Action::triangle_circle, false, slots_of({chord(516), chord(6)})},
        {Preset::modern, Action::item_left, false, {}},
        {Preset::modern, Action::triangle, true, slots_of({chord(772), chord(802)})},
        {Preset::modern, Action::circle, true, slots_of({chord(770), chord(779)})},
        {Preset::modern, Action::r, true, slots_of({chord(801)})},
        {Preset::left_handed, Action::camera_up, false, slots_of({chord(96)})},
        {Preset::left_handed, Action::r, false, slots_of({chord(229)})},
        {Preset::left_handed, Action::triangle, true, slots_of({chord(780)})},
        {Preset::left_handed, Action::l, true, slots_of({chord(779), chord(802)})},
        {Preset::left_handed, Action::screenshot, true, slots_of({chord(776, 771)})},
        {Preset::left_handed, Action::lock_on, true, slots_of({chord(776)})},
        {Preset::classic, Action::select, false, slots_of({chord(229), chord(42)})},
        {Preset::classic, Action::camera_left, false, {}},
        {Preset::classic, Action::lock_on, false, slots_of({chord(23)})},
    };
    for (const Case& c : cases) {
        const ChordSlots& got = c.gamepad ? pad_of(c.preset, c.action) : keys_of(c.preset, c.action);
        EXPECT_EQ(got, c.slots) << info(c.preset).id << ' ' << info(c.action).id << ": " << format(got);
    }
    // The classic preset differs from the default on the keyboard only, so an edit to the default
    // pad bindings must reach both.
    EXPECT_EQ(layout(Preset::classic).pad, layout(Preset::default_).pad);
}

TEST(PresetTest, MatchingPreset) {
    for (Preset p : all_presets) EXPECT_EQ(matching_preset(layout(p)), p) << info(p).id;

    Layout reordered = layout(Preset::default_);
    // The codes of a chord have no order: 782 with 777 is the same chord as 777 with 782, and the
    // layout still counts as the default.
    reordered.pad[static_cast<std::size_t>(Action::screenshot)][0] = chord(782, 777);
    EXPECT_EQ(matching_preset(reordered), Preset::default_);

    Layout with_combo = layout(Preset::default_);
    // Built-in layouts have no combos, so a single one is enough to make the layout a custom one.
    with_combo.combos.push_back({0x3000, {chord(6)}, {}});
    EXPECT_EQ(matching_preset(with_combo), std::nullopt);

    Layout flipped = layout(Preset::left_handed);
    // The stick choice is part of the match. All chords here are still those of the left-handed
    // preset, yet it no longer matches.
    flipped.move_with_right_stick = false;
    EXPECT_EQ(matching_preset(flipped), std::nullopt);

    Layout swapped = layout(Preset::default_);  // same chords, other slot order
    std::swap(swapped.keys[static_cast<std::size_t>(Action::circle)][0],
              swapped.keys[static_cast<std::size_t>(Action::circle)][1]);
    // Unlike codes within a chord, slots are ordered: circle now holds 9 then 515 instead of 515
    // then 9, which is no built-in layout.
    EXPECT_EQ(matching_preset(swapped), std::nullopt);
}

TEST(PresetTest, InfoAndIds) {
    EXPECT_EQ(info(Preset::left_handed).name, "Left-handed");
    EXPECT_EQ(info(Preset::classic).name, "Classic keyboard");
    EXPECT_FALSE(info(Preset::modern).description.empty());
    EXPECT_EQ(preset_from_id("default"), Preset::default_);
    EXPECT_EQ(preset_from_id("left_handed"), Preset::left_handed);
    // Ids are compared exactly, including case, unlike the names in the UniquePresetName test.
    EXPECT_EQ(preset_from_id("Default"), std::nullopt);
    EXPECT_EQ(preset_from_id(""), std::nullopt);
    // The four presets have the values 0 to 3, so 4 is the first value without a layout. It throws
    // instead of reading past the table.
    EXPECT_THROW(layout(static_cast<Preset>(4)), std::out_of_range);
}

TEST(PresetTest, ChoiceText) {
    struct Case {
        const char* text;
        std::optional<PresetChoice> choice;
    };
    // A built-in choice is the bare id. A user preset is "user:" and a name, taken as it stands,
    // so " spaced " keeps its blanks. The prefix needs a name after it, and neither form allows
    // another case or a leading blank.
    const Case cases[] = {
        {"default", PresetChoice{Preset::default_, true, ""}},
        {"classic", PresetChoice{Preset::classic, true, ""}},
        {"user:My keys", PresetChoice{Preset::default_, false, "My keys"}},
        {"user: spaced ", PresetChoice{Preset::default_, false, " spaced "}},
        {"user:", std::nullopt},
        {"Default", std::nullopt},
        {" default", std::nullopt},
        {"User:x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_choice(c.text);
        EXPECT_EQ(parsed, c.choice) << '"' << c.text << '"';
        // Whatever parses must format back to the same text, so that saving a choice and loading
        // it again cannot change it.
        if (parsed) {
            EXPECT_EQ(format(*parsed), c.text);
        }
    }
    EXPECT_EQ(format(PresetChoice{}), "default");
}

TEST(PresetTest, CleanPresetName) {
    std::string e_acute;
    for (int i = 0; i < 15; ++i) e_acute += "é";
    std::string euro_a = "a";
    for (int i = 0; i < 10; ++i) euro_a += "€";
    struct Case {
        std::string text;
        std::string clean;
    };
    // "=", "#" and line breaks are removed, blanks at the ends are trimmed, and the rest is cut to
    // at most 24 bytes on a character boundary. Seven euro signs after "a" make 1 + 7 * 3 = 22
    // bytes, and an eighth would make 25. The digits case shows trimming after the cut: byte 24 is
    // a blank, so 23 remain.
    const Case cases[] = {
        {"  My = keys\n#1 ", "My  keys1"},
        {"line\r\nbreak", "linebreak"},
        {e_acute, e_acute.substr(0, 24)},  // 12 characters, never split
        {euro_a, euro_a.substr(0, 22)},    // a and 7 euro signs
        {"12345678901234567890123 X", "12345678901234567890123"},
        {"# abc", "abc"},  // cleaning twice changes nothing
        {"===", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean_preset_name(c.text), c.clean) << c.text;
        // Cleaning must be stable, or a name would change again each time it is saved.
        EXPECT_EQ(clean_preset_name(clean_preset_name(c.text)), c.clean) << c.text;
    }
}

TEST(PresetTest, UniquePresetName) {
    // Only the names differ between these presets.
    auto named = [](std::initializer_list<const char*> names) {
        std::vector<UserPreset> presets;
        for (const char* n : names) presets.push_back({n, {}, Preset::default_});
        return presets;
    };
    std::string a_and_eleven = "a";
    for (int i = 0; i < 11; ++i) a_and_eleven += "é";  // 23 bytes
    struct Case {
        std::vector<UserPreset> presets;
        std::string wanted;
        std::string result;
    };
    // Names are compared without regard to case, and built-in names are taken even when there are
    // no user presets. A blank wish becomes "Custom". Numbers start at 2, and the base is
    // shortened so that the result fits in 24 bytes: " 2" leaves 22 bytes for it, " 10" only 21.
    // In the last case byte 22 would split an "é", so the base ends at 21.
    const Case cases[] = {
        {named({"My Keys"}), "my keys", "my keys 2"},
        {named({}), "default", "default 2"},
        {named({}), "left-HANDED", "left-HANDED 2"},
        {named({}), "  ", "Custom"},
        {named({"Custom"}), "", "Custom 2"},
        {named({"custom", "CUSTOM 2"}), "Custom", "Custom 3"},
        {named({"Mine"}), "Yours", "Yours"},
        {named({"abcdefghijklmnopqrstu xy"}), "abcdefghijklmnopqrstu xy", "abcdefghijklmnopqrstu 2"},
        {named({"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuv 2", "abcdefghijklmnopqrstuv 3",
                "abcdefghijklmnopqrstuv 4", "abcdefghijklmnopqrstuv 5", "abcdefghijklmnopqrstuv 6",
                "abcdefghijklmnopqrstuv 7", "abcdefghijklmnopqrstuv 8", "abcdefghijklmnopqrstuv 9"}),
         "abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstu 10"},
        {named({a_and_eleven.c_str()}), a_and_eleven, a_and_eleven.substr(0, 21) + " 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(unique_preset_name(c.presets, c.wanted), c.result) << c.wanted;
}

TEST(PresetTest, LayoutFromEarlier) {
    const ActionSlots& classic_keys = layout(Preset::classic).keys;
    const Layout standard = layout_from_earlier(classic_keys, "standard");
    // The keys are taken over as given and the pad is the default one, which is exactly what the
    // classic preset consists of.
    EXPECT_EQ(matching_preset(standard), Preset::classic);

    const auto l = static_cast<std::size_t>(Action::l), r = static_cast<std::size_t>(Action::r);
    const auto triangle = static_cast<std::size_t>(Action::triangle), circle = static_cast<std::size_t>(Action::circle);
    const Layout bows = layout_from_earlier(classic_keys, earlier_profile_bows);
    EXPECT_EQ(bows.keys, classic_keys);
    EXPECT_EQ(bows.pad[l], slots_of({chord(778)}));
    // With this profile 801 moves from l, where the default pad has it beside 778, over to r. 802
    // joins triangle.
    EXPECT_EQ(bows.pad[r], slots_of({chord(779), chord(801)}));
    EXPECT_EQ(bows.pad[triangle], slots_of({chord(772), chord(802)}));
    EXPECT_EQ(bows.pad[circle], layout(Preset::default_).pad[circle]);
    EXPECT_FALSE(bows.move_with_right_stick);
    EXPECT_TRUE(bows.combos.empty());

    const Layout guns = layout_from_earlier(classic_keys, earlier_profile_guns);
    EXPECT_EQ(guns.pad[l], slots_of({chord(778)}));
    // Here 802 goes to circle and triangle keeps its default, the reverse of the profile above.
    EXPECT_EQ(guns.pad[circle], slots_of({chord(770), chord(802)}));
    EXPECT_EQ(guns.pad[triangle], layout(Preset::default_).pad[triangle]);

    // A profile name that is not recognised falls back to the default pad and is no error.
    EXPECT_EQ(layout_from_earlier(classic_keys, "Bows").pad, layout(Preset::default_).pad);
}

TEST(LayoutTest, TablesAndSlots) {
    Layout l = layout(Preset::default_);
    l.combos.push_back({0x0101, {chord(6)}, {chord(771, 772)}});

    const Table keys = table(l, false);
    const Table pad = table(l, true);
    // Items 0 to 27 are the actions and combos follow from 28, so one combo makes 29 items.
    EXPECT_EQ(keys.size(), 29u);
    EXPECT_EQ(keys.slots(28)[0], chord(6));
    EXPECT_EQ(pad.slots(28)[0], chord(772, 771));
    EXPECT_EQ(pad.slots(static_cast<std::size_t>(Action::cross))[0], chord(769));

    // The addresses are compared because slots() must hand out the layout's own storage. Otherwise
    // the add() below would change a copy and the combo would stay as it was.
    EXPECT_EQ(&slots(l, true, 28), &l.combos[0].pad);
    EXPECT_EQ(&slots(l, false, 4), &l.keys[4]);
    ASSERT_TRUE(add(slots(l, false, 28), chord(7)));
    EXPECT_EQ(l.combos[0].keys[1], chord(7));
    // With one combo, 28 is the last item.
    EXPECT_THROW(slots(l, false, 29), std::out_of_range);
}

}  // namespace
}  // namespace zorvik::input
