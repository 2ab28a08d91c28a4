/*
 * Checks the settings record in memory, without a file or the environment: its default values, the
 * full-screen variant, copying and moving, and the option name lists. Records are compared mainly
 * through the text that each field of the table formats, with direct comparisons for the controls,
 * recent hosts and user presets. The tests change only records of their own, so the shared
 * defaults stay as they are and the order of the tests does not matter.
 */
#include "profiles/zorvik/settings/settings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/fields.h"

namespace zorvik::settings {
namespace {

// Every key's text: the whole record as the file would hold it.
std::map<std::string, std::string> texts(const Settings& s) {
    std::map<std::string, std::string> out;
    for (const Field& f : all_fields()) out[f.key] = f.format(s);
    return out;
}

// Goes beyond the texts because user presets have no fixed key in the table, so a difference in
// them would not show there. The size check is an ASSERT because the loop indexes both lists; when
// it fails, it leaves only this helper and the calling test goes on.
void expect_same(const Settings& a, const Settings& b) {
    EXPECT_EQ(texts(a), texts(b));
    EXPECT_EQ(a.layout, b.layout);
    EXPECT_EQ(a.preset, b.preset);
    EXPECT_EQ(a.recent, b.recent);
    EXPECT_EQ(a.touch_actions, b.touch_actions);
    ASSERT_EQ(a.user_presets.size(), b.user_presets.size());
    for (std::size_t i = 0; i < a.user_presets.size(); ++i) {
        EXPECT_EQ(a.user_presets[i].name, b.user_presets[i].name);
        EXPECT_EQ(a.user_presets[i].layout, b.user_presets[i].layout);
        EXPECT_EQ(a.user_presets[i].base, b.user_presets[i].base);
    }
}

TEST(SettingsRecord, DefaultsAreBuiltOnce) {
    const Settings& d = defaults();
    // Equal addresses show that both calls return the same object, not two equal copies.
    EXPECT_EQ(&d, &defaults());
    EXPECT_EQ(d.internal_scale, 2u);
    EXPECT_EQ(d.frame_rate, FrameRate::rate_30);
    EXPECT_EQ(d.volume, 100u);
    EXPECT_EQ(d.dead_zone, 0.15f);
    EXPECT_EQ(d.host_port, 27312u);
    EXPECT_EQ(d.port_offset, 10000u);
    EXPECT_EQ(d.name, "Hunter");
    for (std::int32_t piece : {d.layered_chest, d.layered_arms, d.layered_waist, d.layered_legs, d.layered_head}) {
        EXPECT_EQ(piece, -1);
    }
    EXPECT_EQ(d.fast_forward, zorvik::fast_forward::Mode::hold);
    EXPECT_EQ(d.gpu_compat, GpuCompat::automatic);
    EXPECT_TRUE(d.user_presets.empty());
    EXPECT_TRUE(d.recent.empty());
    expect_same(d, Settings());
}

TEST(SettingsRecord, DefaultBindingsAreTheDefaultPreset) {
    const Settings& d = defaults();
    EXPECT_EQ(d.layout, input::layout(input::Preset::default_));
    EXPECT_FALSE(d.layout.move_with_right_stick);
    // The reverse lookup: from the bindings alone, the preset they belong to is found again.
    EXPECT_EQ(input::matching_preset(d.layout), input::Preset::default_);
    EXPECT_EQ(d.preset, (input::PresetChoice{input::Preset::default_, true, ""}));
    EXPECT_EQ(d.touch_actions, input::touch::default_action_layout());
}

TEST(SettingsRecord, FullScreenDefaultsDifferInThreeFields) {
    const Settings desktop = defaults_for(Platform::desktop);
    const Settings full = defaults_for(Platform::full_screen);
    EXPECT_TRUE(full.fullscreen);
    EXPECT_EQ(full.aspect, Aspect::fill);
    EXPECT_FALSE(full.mouse);
    std::set<std::string> differing;
    const auto a = texts(desktop);
    const auto b = texts(full);
    for (const auto& [key, text] : a) {
        if (b.at(key) != text) differing.insert(key);
    }
    // Comparing the exact set also fails when a further field starts to differ, which the three
    // checks above would not notice.
    EXPECT_EQ(differing, (std::set<std::string>{"input.mouse", "video.aspect", "video.fullscreen"}));
    expect_same(desktop, defaults());
}

TEST(SettingsRecord, CopiesAndMovesKeepEveryField) {
    // The values set below differ from the defaults, so a member that a copy or move leaves out
    // shows up as a difference.
    Settings s;
    s.recent = {"a.example", "b.example:27400"};
    s.preset = input::PresetChoice{input::Preset::default_, false, "Mine"};
    // The user preset holds the classic layout while the active one becomes left-handed, so the
    // two layouts are not simply copies of each other.
    s.user_presets.push_back(input::UserPreset{"Mine", input::layout(input::Preset::classic), input::Preset::classic});
    s.layout = input::layout(input::Preset::left_handed);
    s.touch_actions.at(input::touch::Element::swipe).shown = false;
    s.name = "Ann";
    s.free_camera_speed = 900.0f;

    const Settings copy = s;
    expect_same(copy, s);
    Settings assigned;
    assigned = copy;
    expect_same(assigned, s);
    Settings moved = std::move(assigned);
    expect_same(moved, s);
    // Makes sure that the changes reach the texts at all; otherwise the comparisons above could
    // pass on plain defaults.
    EXPECT_NE(texts(copy), texts(defaults()));
}

TEST(SettingsRecord, OptionListsFollowTheEnumValues) {
    // Takes the list as auto because the lists belong to different enums.
    const auto check = [](const auto& list, std::initializer_list<const char*> names) {
        ASSERT_EQ(list.size(), names.size());
        int i = 0;
        for (const char* name : names) {
            // An entry's position must equal its enum value: "60" is third in the frame rates, so
            // its value must be 2. Reordering either the enum or the list alone fails here.
            EXPECT_EQ(static_cast<int>(list[i].value), i);
            EXPECT_STREQ(list[i].name, name);
            ++i;
        }
    };
    check(aspect_names, {"original", "stretch", "fill"});
    check(fast_forward_names, {"hold", "toggle", "off"});
    check(frame_rate_names, {"30", "45", "60", "90", "120", "display"});
    check(gpu_compat_names, {"auto", "on", "off"});
    check(name_entry_names, {"keyboard", "fixed"});
    check(perf_display_names, {"off", "overlay", "overlay+log", "log"});
    check(present_mode_names, {"vsync", "mailbox", "immediate"});
    check(right_stick_names, {"camera", "dpad", "off"});
    check(touch_layout_names, {"psp", "action"});
    check(ui_textures_names, {"off", "sharp", "mmpx"});
}

}  // namespace
}  // namespace zorvik::settings
