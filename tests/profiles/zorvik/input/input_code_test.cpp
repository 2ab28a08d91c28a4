/*
 * Pins the numbers behind input codes and the text written for and read from them, then does the
 * same for PSP button masks and the table of actions. Many of the tests walk a table of cases and
 * print the failing code or text. Codes fall into ranges: 1 to 511 are keys, 513 to 517 mouse
 * buttons and 769 to 802 gamepad inputs. The values tested between and above these ranges name
 * nothing.
 */
#include "profiles/zorvik/input/input_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::input {
namespace {

// The cases sit on the edges of the ranges. A key without a name of its own shows its code, as in
// "Key 101", but gamepad inputs count from 0 at code 769, so 795 reads "Pad 26" (795 - 769).
TEST(InputCodeTest, NamesOfCodes) {
    struct Case {
        std::uint16_t code;
        const char* name;
    };
    const Case cases[] = {
        {0, ""},           {4, "A"},           {29, "Z"},          {39, "0"},
        {40, "Enter"},     {49, "\\"},         {53, "`"},          {56, "/"},
        {69, "F12"},       {98, "Keypad 0"},   {100, "NonUSBackslash"},
        {101, "Key 101"},  {231, "Right GUI"}, {232, "Key 232"},   {511, "Key 511"},
        {512, ""},         {513, "Mouse Left"}, {514, "Mouse Middle"}, {517, "Mouse 5"},
        {518, ""},         {600, ""},          {768, ""},          {769, "Pad South"},
        {778, "Pad LB"},   {794, "Pad Misc 6"}, {795, "Pad 26"},   {800, "Pad 31"},
        {801, "Pad LT"},   {802, "Pad RT"},    {803, ""},          {65535, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(name(c.code), c.name) << c.code;
}

// Reading ignores case and surrounding blanks, a line feed included, and answers 0 for text that
// names no input. "Key 57" gives 57 even though names such as "/" exist for keys, while 0, 512, a
// sign, trailing letters or an overflowing number after "Key " give 0.
TEST(InputCodeTest, CodesOfNames) {
    struct Case {
        const char* text;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"", 0},
        {"   ", 0},
        {"  mouse middle ", 514},
        {"MOUSE 4", 516},
        {"pad south", 769},
        {"Pad RT", 802},
        {"Pad 26", 0},       // named for display only
        {"Pad Enter", 0},    // the Pad prefix never falls back to key names
        {"Pad ", 0},
        {"Pad", 0},
        {"ENTER", 40},
        {"Return", 40},
        {"escape", 41},
        {"Esc", 41},
        {"left shift", 225},
        {"Key 57", 57},
        {"key 300", 300},
        {"Key 0", 0},
        {"Key 512", 0},
        {"Key 7x", 0},
        {"Key ", 0},
        {"Key -3", 0},
        {"Key 99999999999999999999", 0},
        {"Mouse Left Button", 0},
        {"W\n", 26},
        {"Nothing", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(from_name(c.text), c.code) << '"' << c.text << '"';
}

// Every name that is written must read back, except gamepad values without a
// row, which name no input.
TEST(InputCodeTest, NamesReadBack) {
    // The bound of 1024 lies past the last gamepad code, so the gaps and unused values are visited
    // too. Codes 795 to 800 do have text, "Pad 26" to "Pad 31", and take the second branch, where
    // reading must give 0.
    for (unsigned code = 0; code < 1024; ++code) {
        const auto c = static_cast<std::uint16_t>(code);
        const std::string text = name(c);
        const bool named_pad = is_pad(c) && !(code >= 795 && code <= 800);
        if ((code >= 1 && code <= 511) || (code >= 513 && code <= 517) || named_pad) {
            EXPECT_EQ(from_name(text), c) << text;
        } else if (!text.empty()) {
            EXPECT_EQ(from_name(text), 0) << text;
        }
    }
}

// A gamepad code stands for a position, not a letter, so 769 is "A" for one style and "B" for
// another. The style has no effect on the key and mouse codes here.
TEST(InputCodeTest, LabelsFollowPadStyle) {
    struct Case {
        std::uint16_t code;
        PadStyle style;
        const char* label;
    };
    const Case cases[] = {
        {769, PadStyle::neutral, "South"},
        {769, PadStyle::xbox, "A"},
        {769, PadStyle::playstation, "×"},
        {769, PadStyle::nintendo, "B"},
        {773, PadStyle::nintendo, "\u2212"},
        {784, PadStyle::xbox, "Share"},
        {801, PadStyle::nintendo, "ZL"},
        {802, PadStyle::playstation, "R2"},
        {770, static_cast<PadStyle>(9), "East"},  // unknown style: neutral
        {795, PadStyle::xbox, "Pad 26"},
        {4, PadStyle::playstation, "A"},
        {515, PadStyle::xbox, "Mouse Right"},
        {600, PadStyle::xbox, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(label(c.code, c.style), c.label) << c.code;
}

// The failure values differ with the numbering: mouse buttons count from 1, so 0 can mean none,
// whereas gamepad inputs count from 0 and need -1. Examples: 512 + 3 = 515 for the third mouse
// button, and 801 - 769 = 32 for a trigger.
TEST(InputCodeTest, CodeArithmetic) {
    EXPECT_TRUE(is_pad(769));
    EXPECT_TRUE(is_pad(802));
    EXPECT_FALSE(is_pad(768));
    EXPECT_FALSE(is_pad(803));
    EXPECT_TRUE(same_device(4, 513));  // keyboard and mouse are one kind
    EXPECT_FALSE(same_device(4, 769));
    EXPECT_EQ(key_position(57), 57);
    EXPECT_EQ(key_position(0), -1);
    EXPECT_EQ(key_position(513), -1);
    EXPECT_EQ(mouse_button(3), 515);
    EXPECT_EQ(mouse_button_of(516), 4);
    EXPECT_EQ(mouse_button_of(518), 0);
    EXPECT_EQ(pad(PadInput::right_trigger), 802);
    EXPECT_EQ(pad_input_of(801), 32);
    EXPECT_EQ(pad_input_of(803), -1);
}

// The text follows the table's order, not the bits: Square is the highest bit, 0x8000, yet comes
// after Triangle, 0x1000. 0xF3F9 holds the twelve buttons, and 0x0C06 is what it leaves of sixteen
// bits.
TEST(PspButtonsTest, FormatsInTableOrder) {
    EXPECT_EQ(format_buttons(0x1100), "Triangle + L");
    EXPECT_EQ(format_buttons(0x2101), "Circle + L + Select");
    EXPECT_EQ(format_buttons(0xF3F9), "Triangle + Circle + Cross + Square + L + R + Up + Down + Left + Right + "
                                      "Start + Select");
    EXPECT_EQ(buttons_label(0x8100), "□ + L");
    EXPECT_EQ(buttons_label(0x0088), "← + START");
    EXPECT_EQ(format_buttons(0), "");
    EXPECT_EQ(buttons_label(0), "");
    EXPECT_EQ(format_buttons(0x0C06), "");  // bits that reach no button
}

// The separator is a plus with a blank on both sides, so "Triangle+L" is one unknown name. An
// empty or unknown piece fails the whole list.
TEST(PspButtonsTest, ParsesButtonLists) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {"triangle + l", true, 0x1100},
        {"  Circle + L + Select ", true, 0x2101},
        {"Square +  Cross", true, 0xC000},  // pieces are trimmed
        {"START", true, 0x0008},
        {"Triangle + Foo", false, 0},
        {"Triangle +", false, 0},
        {"Triangle + ", false, 0},
        {"+ Triangle", false, 0},
        {"Triangle+L", false, 0},
        {"Triangle +  + L", false, 0},
        {"", false, 0},
        {"   ", false, 0},
    };
    for (const Case& c : cases) {
        // A start value that no case expects, which shows that a failed parse leaves the caller's
        // mask untouched.
        std::uint32_t mask = 0xDEAD;
        EXPECT_EQ(parse_buttons(c.text, mask), c.ok) << c.text;
        EXPECT_EQ(mask, c.ok ? c.mask : 0xDEAD) << c.text;
    }
    // Zero is left out of the round trip because its text is empty, and an empty list does not
    // parse.
    for (std::uint32_t mask : {0x0001u, 0x1100u, 0x2101u, 0xF3F9u}) {
        std::uint32_t back = 0;
        ASSERT_TRUE(parse_buttons(format_buttons(mask), back));
        EXPECT_EQ(back, mask);
    }
}

TEST(ActionTest, TableRows) {
    // The ids stand in the order of the enum, since the loop casts its index to Action. A new
    // action has to be put at the same position here.
    const char* ids[] = {"stick_up", "stick_left", "stick_down", "stick_right", "triangle", "circle", "cross",
                         "square", "l", "r", "start", "select", "dpad_up", "dpad_left", "dpad_down",
                         "dpad_right", "camera_up", "camera_left", "camera_down", "camera_right",
                         "triangle_circle", "fast_forward", "screenshot", "frame_step", "hide_hud",
                         "item_left", "item_right", "lock_on"};
    for (std::size_t i = 0; i < action_count; ++i) EXPECT_EQ(info(static_cast<Action>(i)).id, ids[i]);

    EXPECT_EQ(info(Action::circle).label, "○  (confirm)");
    EXPECT_EQ(info(Action::triangle_circle).label, "△ + ○  (together)");
    EXPECT_EQ(info(Action::item_right).label, "Item right  (L + ○)");
    // An action that presses several buttons carries their masks joined: 0x1000 | 0x2000 for
    // Triangle and Circle. Camera movement presses none and gives 0.
    EXPECT_EQ(buttons_of(Action::triangle_circle), 0x3000u);
    EXPECT_EQ(buttons_of(Action::item_left), 0x8100u);
    EXPECT_EQ(buttons_of(Action::dpad_left), 0x0080u);
    EXPECT_EQ(buttons_of(Action::camera_up), 0u);
    EXPECT_EQ(group_name(group_of(Action::cross)), "Movement");
    EXPECT_EQ(group_name(group_of(Action::r)), "Attacks");
    EXPECT_EQ(group_name(group_of(Action::lock_on)), "Camera");
    EXPECT_EQ(group_name(group_of(Action::hide_hud)), "Port features");
    EXPECT_EQ(group_name(static_cast<ActionGroup>(77)), "Port features");
    EXPECT_EQ(context_of(Action::screenshot), Context::any_time);
    EXPECT_EQ(context_of(Action::frame_step), Context::photo_mode);
    EXPECT_EQ(context_of(Action::fast_forward), Context::play);
    EXPECT_TRUE(acts_on_release(Action::lock_on));
    EXPECT_FALSE(acts_on_release(Action::screenshot));
    // 28 is the first value past the last row, lock_on at 27; values outside the table get an
    // empty row instead of a read past its end.
    EXPECT_EQ(info(static_cast<Action>(28)).id, "");
    EXPECT_EQ(buttons_of(static_cast<Action>(200)), 0u);
}

}  // namespace
}  // namespace zorvik::input
