/*
 * Checks each settings record through its own functions: parse for text from the file, from_env
 * for an environment variable and format for the text that is written back. Most tests start from
 * defaults(), apply one text and compare the formatted result, so limits and fallbacks show up as
 * plain text. The expected tables also fix the order of the records, which matters because file
 * values are applied in that order and a later key can override an earlier one. A record added to
 * the table needs a row here, and one with a variable also needs a case for it.
 */
#include "profiles/zorvik/settings/fields.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/input/preset.h"

namespace zorvik::settings {
namespace {

// Searches all records, the generated ones included, and returns the first match. An unknown key
// throws, so a misspelt or renamed key fails the test with its name in the message instead of
// testing some other record.
const Field& field(const std::string& key) {
    for (const Field& f : all_fields()) {
        if (key == f.key) return f;
    }
    throw std::runtime_error("no settings key " + key);
}

// Going through format means the tests compare what a save would write, including rounding and the
// number of decimals.
std::string text_of(const Settings& s, const std::string& key) { return field(key).format(s); }

// The standard error stream, caught while a test step runs.
class ErrorCapture {
public:
    // Members are initialized in the order of their declaration, so buffer_ already exists when
    // its stream buffer is handed to std::cerr. Swapping the two declarations would break that.
    ErrorCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    // The destructor body runs before buffer_ is destroyed, so std::cerr does not point at a dead
    // buffer, even when an assertion leaves the test early.
    ~ErrorCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    // The buffer std::cerr had before, kept only to be put back; it is not owned here.
    std::streambuf* old_;
};

// One expected record. The default is given as text, so it also fixes the format, such as "0.15"
// with two decimals or "vsync" for a choice.
struct Row {
    const char* key;
    const char* env;  // null: none
    const char* default_text;
};

// Every fixed record in table order, with its variable and default text.
const Row table_rows[] = {
    {"video.internal_scale", "ZORVIK_INTERNAL_SCALE", "2"},
    {"video.window_scale", nullptr, "2"},
    {"video.fullscreen", nullptr, "0"},
    {"video.present_mode", nullptr, "vsync"},
    {"video.keep_aspect", nullptr, "1"},
    {"video.aspect", nullptr, "original"},
    {"video.sharp_screen", nullptr, "0"},
    {"video.sharp_textures", nullptr, "0"},
    {"video.texture_pack", "ZORVIK_TEXTURE_PACK", "1"},
    {"video.texture_pack_folder", nullptr, ""},
    {"video.unthrottled", "ZORVIK_UNTHROTTLED", "0"},
    {"video.fast_loading", "ZORVIK_FAST_LOADING", "1"},
    {"video.fast_forward", "ZORVIK_FAST_FORWARD", "hold"},
    {"video.fast_forward_speed", "ZORVIK_FAST_FORWARD_SPEED", "3"},
    {"video.frame_rate", "ZORVIK_FRAME_RATE", "30"},
    {"video.frame_rate_auto", "ZORVIK_FRAME_RATE_AUTO", "1"},
    {"video.performance", "ZORVIK_PERF", "off"},
    {"video.gpu_compat", "ZORVIK_GPU_COMPAT", "auto"},
    {"text.font", "ZORVIK_FONT", ""},
    {"text.crisp", "ZORVIK_CRISP_TEXT", "0"},
    {"video.ui_textures", "ZORVIK_UI_TEXTURES", "off"},
    {"text.weight", nullptr, "1"},
    {"audio.volume", nullptr, "100"},
    {"audio.mute", nullptr, "0"},
    {"input.confirm", "ZORVIK_PAD_FACE", "east"},
    {"input.dead_zone", "ZORVIK_PAD_DEADZONE", "0.15"},
    {"input.trigger", "ZORVIK_PAD_TRIGGER", "0.25"},
    {"input.chord_window", "ZORVIK_CHORD_WINDOW", "50"},
    {"input.preset", "ZORVIK_CONTROL_PRESET", "default"},
    {"input.move_stick", nullptr, "left"},
    {"input.right_stick", "ZORVIK_PAD_RSTICK_DPAD", "camera"},
    {"input.right_stick_zone", "ZORVIK_PAD_RSTICK_ZONE", "0.50"},
    {"input.analog_camera", "ZORVIK_ANALOG_CAMERA", "1"},
    {"input.lock_on", "ZORVIK_LOCK_ON", "1"},
    {"input.lock_on_marker", nullptr, "1"},
    {"game.monster_map", nullptr, "0"},
    {"game.always_map", nullptr, "0"},
    {"game.restock", nullptr, "0"},
    {"game.better_shop", nullptr, "0"},
    {"game.key_quest_stars", nullptr, "0"},
    {"game.capture_skull", nullptr, "0"},
    {"game.loadouts", nullptr, "0"},
    {"game.quest_skip", nullptr, "0"},
    {"game.xbox_prompts", nullptr, "0"},
    {"input.camera_speed", "ZORVIK_CAMERA_SPEED", "190.00"},
    {"input.aim_speed", "ZORVIK_AIM_SPEED", "90.00"},
    {"input.invert_camera_x", nullptr, "0"},
    {"input.invert_camera_y", nullptr, "0"},
    {"input.mouse", "ZORVIK_MOUSE", "1"},
    {"input.mouse_sensitivity", "ZORVIK_MOUSE_SENSITIVITY", "0.10"},
    {"input.touch_controls", nullptr, "1"},
    {"input.touch_dpad", nullptr, "1"},
    {"input.touch_opacity", nullptr, "0.50"},
    {"input.touch_size", nullptr, "1.00"},
    {"input.touch_camera_speed", nullptr, "180.00"},
    {"input.touch_layout", "ZORVIK_TOUCH_LAYOUT", "psp"},
    {"input.touch_haptics", nullptr, "1"},
    {"input.invert_mouse_x", nullptr, "0"},
    {"input.invert_mouse_y", nullptr, "0"},
    {"input.name_entry", "ZORVIK_OSK_MODE", "keyboard"},
    {"input.name", "ZORVIK_OSK_TEXT", "Hunter"},
    {"network.adhoc", "ZORVIK_ADHOC", "0"},
    {"network.server", "ZORVIK_ADHOC_SERVER", ""},
    {"network.nickname", "ZORVIK_ADHOC_NICKNAME", ""},
    {"network.mac", "ZORVIK_ADHOC_MAC", ""},
    {"ui.menu_pause", "ZORVIK_MENU_PAUSE", "1"},
    {"ui.menu_pause_multiplayer", "ZORVIK_MENU_PAUSE_MULTIPLAYER", "0"},
    {"network.recent", nullptr, ""},
    {"network.host_port", "ZORVIK_ADHOC_HOST_PORT", "27312"},
    {"network.port_offset", "ZORVIK_ADHOC_PORT_OFFSET", "10000"},
    {"look.layered_armor", "ZORVIK_LAYERED_ARMOR", "0"},
    {"look.layered_all", nullptr, "0"},
    {"look.layered_chest", nullptr, "real"},
    {"look.layered_arms", nullptr, "real"},
    {"look.layered_waist", nullptr, "real"},
    {"look.layered_legs", nullptr, "real"},
    {"look.layered_head", nullptr, "real"},
    {"experimental.free_camera", "ZORVIK_FREE_CAMERA", "0"},
    {"experimental.free_camera_speed", "ZORVIK_FREE_CAMERA_SPEED", "400.00"},
    {"experimental.free_camera_hide_hud", "ZORVIK_FREE_CAMERA_HIDE_HUD", "1"},
    {"ui.menu_hint_seen", nullptr, "0"},
    {"saves.cloud_auto", nullptr, "0"},
    {"saves.cloud_file", nullptr, ""},
    {"saves.backup_timestamp", nullptr, "1"},
    {"saves.backup_reminder", nullptr, "1"},
    {"saves.backup_reminded", nullptr, ""},
    {"ui.last_folder", nullptr, ""},
    {"ui.menu_tab", nullptr, ""},
};

TEST(SettingsKeyTable, FixedRecordsInTableOrder) {
    const std::vector<Field>& table = fields();
    // Both sizes are asserted before the loop, because it uses one index for the two tables and
    // would otherwise run past the shorter one.
    ASSERT_EQ(table.size(), 88u);
    ASSERT_EQ(std::size(table_rows), 88u);
    std::size_t forced = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table_rows[i];
        // Adds the position and the key to each failure in this round, which shows at once where
        // the order went wrong.
        SCOPED_TRACE("record " + std::to_string(i + 1) + " " + row.key);
        EXPECT_STREQ(table[i].key, row.key);
        // Two null pointers become the same word, so records without a variable compare equal and
        // a mismatch is easy to read.
        EXPECT_STREQ(table[i].env ? table[i].env : "(none)", row.env ? row.env : "(none)");
        // A variable name and its reader must come together: a name without a reader could not be
        // applied, and a reader without a name could not be reached.
        EXPECT_EQ(static_cast<bool>(table[i].from_env), table[i].env != nullptr);
        // Both functions are called below, so the test stops here if one is missing.
        ASSERT_TRUE(table[i].parse && table[i].format);
        EXPECT_EQ(table[i].format(defaults()), row.default_text);
        // Every default reads back as itself.
        Settings copy = defaults();
        EXPECT_TRUE(table[i].parse(copy, row.default_text));
        EXPECT_EQ(table[i].format(copy), row.default_text);
        // Counts the rows with a variable, 41 of the 88. The test of the variables ends with the
        // same number, so both have to change when a variable is added.
        if (row.env) ++forced;
    }
    EXPECT_EQ(forced, 41u);
}

TEST(SettingsKeyTable, GeneratedRecordsFollowTheFixedOnes) {
    const std::vector<Field>& table = all_fields();
    // The table is made of blocks: 88 fixed records, 28 keyboard bindings from index 88, 28
    // gamepad bindings from 116 and 16 touch elements from 144, which ends at 160.
    ASSERT_EQ(table.size(), 160u);
    for (std::size_t i = 0; i < 88; ++i) EXPECT_STREQ(table[i].key, fields()[i].key);
    EXPECT_STREQ(table[88].key, "input.bind.stick_up");
    EXPECT_STREQ(table[116].key, "input.pad.stick_up");
    EXPECT_STREQ(table[159].key, "input.touch_action.lock_on");

    const input::Layout& preset = input::layout(input::Preset::default_);
    for (std::size_t a = 0; a < input::action_count; ++a) {
        const std::string id(input::info(static_cast<input::Action>(a)).id);
        // The key comes from the action's own id and the index from its enum value, so reordering
        // the actions moves the records with them.
        EXPECT_EQ(table[88 + a].key, "input.bind." + id);
        EXPECT_EQ(table[116 + a].key, "input.pad." + id);
        // The defaults of the bindings are the default preset, not a second list that could drift
        // away from it.
        EXPECT_EQ(table[88 + a].format(defaults()), input::format(preset.keys[a])) << id;
        EXPECT_EQ(table[116 + a].format(defaults()), input::format(preset.pad[a])) << id;
    }
    for (std::size_t e = 0; e < input::touch::element_count; ++e) {
        const auto element = static_cast<input::touch::Element>(e);
        EXPECT_EQ(table[144 + e].key, "input.touch_action." + std::string(input::touch::info(element).id));
        EXPECT_EQ(table[144 + e].format(defaults()), input::touch::format(input::touch::default_action_layout().at(element)));
    }
    // Keys must be unique: a lookup such as field() stops at the first match, so a second record
    // with the same key would go unnoticed.
    std::set<std::string> keys;
    for (const Field& f : table) {
        EXPECT_TRUE(keys.insert(f.key).second) << "repeated key " << f.key;
        // Comparing addresses within one vector tells whether a record lies at index 88 or later.
        // The prefix alone would not do, because fixed records such as input.confirm share it and
        // may have a variable.
        if (std::string(f.key).rfind("input.", 0) == 0 && &f >= &table[88]) {
            EXPECT_EQ(f.env, nullptr) << f.key;
            EXPECT_FALSE(f.from_env) << f.key;
        }
    }
    EXPECT_STREQ(table[88].format(defaults()).c_str(), "W");
    // Spells out one whole touch record: a side, three numbers with three decimals, a button mask
    // in four hex digits and a flag.
    EXPECT_EQ(table[144].format(defaults()), "left 0.300 0.720 0.130 0x0000 1");
}

// For a refused text, the last member is the default of the key, because parse must leave the
// setting alone.
struct FileCase {
    const char* key;
    const char* text;
    bool accepted;
    const char* written;  // the key's text afterwards
};

TEST(SettingsKeyTable, FileValuesParseAndWriteBack) {
    // Whole numbers are mostly brought into range, not refused: scale 9 becomes 8 and port 80
    // becomes 1024. For the scale and the volume a negative number lands on the upper limit, so
    // "-5" gives volume 100. A leading space or plus sign is accepted there, a trailing space is
    // not. The layered pieces differ: 65536 and -1 are refused. Words must match in case, and a
    // frame rate must be one of the known ones, so 61 is refused.
    const FileCase cases[] = {
        {"video.internal_scale", "auto", true, "auto"},
        {"video.internal_scale", "0", true, "auto"},
        {"video.internal_scale", "9", true, "8"},
        {"video.internal_scale", "-1", true, "8"},
        {"video.internal_scale", "", false, "2"},
        {"video.internal_scale", "2x", false, "2"},
        {"video.internal_scale", "Auto", false, "2"},
        {"audio.volume", "150", true, "100"},
        {"audio.volume", "-5", true, "100"},
        {"audio.volume", "+7", true, "7"},
        {"audio.volume", " 7", true, "7"},
        {"audio.volume", "7 ", false, "100"},
        {"audio.volume", "99999999999999999999", true, "100"},
        {"video.window_scale", "0", true, "1"},
        {"text.weight", "5", true, "2"},
        {"video.fast_forward_speed", "1", true, "2"},
        {"video.fullscreen", "yes", true, "1"},
        {"video.fullscreen", "Yes", false, "0"},
        {"video.fullscreen", "TRUE", false, "0"},
        {"video.fullscreen", " 1", false, "0"},
        {"video.texture_pack", "off", true, "0"},
        {"input.dead_zone", "1.5", true, "0.90"},
        {"input.dead_zone", "abc", false, "0.15"},
        {"input.dead_zone", "nan", false, "0.15"},
        {"input.dead_zone", "inf", false, "0.15"},
        {"input.trigger", "0", true, "0.05"},
        {"input.camera_speed", "250.556", true, "250.56"},
        {"experimental.free_camera_speed", "1e9", true, "20000.00"},
        {"video.frame_rate", "60", true, "60"},
        {"video.frame_rate", "61", false, "30"},
        {"video.frame_rate", "display", true, "display"},
        {"video.present_mode", "mailbox", true, "mailbox"},
        {"video.present_mode", "Mailbox", false, "vsync"},
        {"video.performance", "overlay+log", true, "overlay+log"},
        {"video.gpu_compat", "on", true, "on"},
        {"video.ui_textures", "mmpx", true, "mmpx"},
        {"video.fast_forward", "toggle", true, "toggle"},
        {"input.right_stick", "off", true, "off"},
        {"input.touch_layout", "action", true, "action"},
        {"input.name_entry", "fixed", true, "fixed"},
        {"input.confirm", "south", true, "south"},
        {"input.confirm", "South", false, "east"},
        {"input.confirm", "1", false, "east"},
        {"input.move_stick", "right", true, "right"},
        {"input.move_stick", "Right", false, "left"},
        {"input.chord_window", "300", true, "200"},
        {"network.recent", ",a,,b,", true, "a,b"},
        {"network.recent", " a , b", true, " a , b"},
        {"network.recent", "", true, ""},
        {"look.layered_head", "real", true, "real"},
        {"look.layered_head", "65535", true, "65535"},
        {"look.layered_head", "65536", false, "real"},
        {"look.layered_head", "-1", false, "real"},
        {"look.layered_chest", "12", true, "12"},
        {"network.host_port", "80", true, "1024"},
        {"network.host_port", "65535", true, "65534"},
        {"network.port_offset", "70000", true, "65535"},
        {"input.name", "", false, "Hunter"},
        {"input.name", "Ann = #1", true, "Ann = #1"},
        {"network.server", "", true, ""},
        {"ui.menu_tab", "Video", true, "Video"},
        {"input.preset", "user:", false, "default"},
        {"input.preset", "user:Mine", true, "user:Mine"},
        {"input.preset", "Default", false, "default"},
        {"input.preset", "left_handed", true, "left_handed"},
        {"input.bind.stick_up", "Up / W + Left Shift", true, "Up / W + Left Shift"},
        {"input.bind.stick_up", "", true, ""},
        {"input.bind.stick_up", "No Such Key", false, "W"},
        {"input.bind.stick_up", "A / B / C / D / E", false, "W"},
        {"input.pad.cross", "Pad North", true, "Pad North"},
        {"input.touch_action.stick", "centre 9 2 0.5 0x1000 1", true, "centre 4.000 1.000 0.250 0x1000 1"},
        {"input.touch_action.stick", "middle 0.1 0.1 0.1 0x0 1", false, "left 0.300 0.720 0.130 0x0000 1"},
    };
    for (const FileCase& c : cases) {
        // Fresh settings for each case keep an earlier value from hiding a parse that changed
        // nothing.
        Settings s = defaults();
        EXPECT_EQ(field(c.key).parse(s, c.text), c.accepted) << c.key << " = " << c.text;
        // Checked for refused texts as well, which proves that a failed parse has not changed the
        // value halfway.
        EXPECT_EQ(text_of(s, c.key), c.written) << c.key << " = " << c.text;
    }

    // These look at the stored fields themselves, since equal text would not show how the value is
    // held.
    Settings s = defaults();
    ASSERT_TRUE(field("network.recent").parse(s, ",a,,b,"));
    // Empty parts between commas are dropped, so four commas around two names still give two
    // entries.
    EXPECT_EQ(s.recent, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(field("input.preset").parse(s, "user:Mine"));
    // The prefix "user:" is cut off and only the rest is kept as the name. No preset called "Mine"
    // exists in these settings, so the record does not check for one; matching names with presets
    // is left to the loading of the whole file.
    EXPECT_FALSE(s.preset.built_in);
    EXPECT_EQ(s.preset.name, "Mine");
    ASSERT_TRUE(field("input.move_stick").parse(s, "right"));
    // The stick is part of the layout, so this key changes the same object as the bindings do.
    EXPECT_TRUE(s.layout.move_with_right_stick);
}

TEST(SettingsKeyTable, WritingOddFieldValues) {
    Settings s = defaults();
    // 0.126 is rounded to two decimals on writing, not cut off, which would give 0.12.
    s.mouse_sensitivity = 0.126f;
    EXPECT_EQ(text_of(s, "input.mouse_sensitivity"), "0.13");
    // A number outside the enum is written as the default word, so a stray value cannot put text
    // into the file that would be refused on reading.
    s.aspect = static_cast<Aspect>(7);
    EXPECT_EQ(text_of(s, "video.aspect"), "original");
    // The older key is derived from the same field. It reads "0" only for stretch, so an unknown
    // aspect counts as keeping it.
    EXPECT_EQ(text_of(s, "video.keep_aspect"), "1");
    s.frame_rate = static_cast<FrameRate>(-3);
    EXPECT_EQ(text_of(s, "video.frame_rate"), "30");
    // Any piece number below zero would be refused on reading, so it is written as "real".
    s.layered_arms = -40;
    EXPECT_EQ(text_of(s, "look.layered_arms"), "real");
    s.internal_scale = 12;  // the record itself never re-checks ranges
    EXPECT_EQ(text_of(s, "video.internal_scale"), "12");
}

// File values are applied in table order, so the newer key wins over the
// older one it replaced.
TEST(SettingsKeyTable, KeepAspectYieldsToAspect) {
    // Applies a small file the way the table demands: the outer loop runs over the records, so the
    // order in which the test lists its pairs has no effect.
    const auto apply = [](std::initializer_list<std::pair<std::string, std::string>> file) {
        Settings s = defaults();
        for (const Field& f : all_fields()) {
            for (const auto& [key, value] : file) {
                if (key == f.key) f.parse(s, value);
            }
        }
        return s;
    };
    // video.keep_aspect comes first in the table and sets stretch, then video.aspect replaces it
    // with fill, although the pairs are given the other way round.
    EXPECT_EQ(apply({{"video.aspect", "fill"}, {"video.keep_aspect", "0"}}).aspect, Aspect::fill);
    const Settings only_keep = apply({{"video.keep_aspect", "0"}});
    EXPECT_EQ(only_keep.aspect, Aspect::stretch);
    EXPECT_EQ(text_of(only_keep, "video.keep_aspect"), "0");
    EXPECT_EQ(text_of(only_keep, "video.aspect"), "stretch");
    EXPECT_EQ(apply({{"video.keep_aspect", "yes"}}).aspect, Aspect::original);
    Settings filled = defaults();
    filled.aspect = Aspect::fill;
    // Fill has no word of its own in the older key and is written as "1", so a reader that knows
    // only that key would still keep the aspect.
    EXPECT_EQ(text_of(filled, "video.keep_aspect"), "1");
}

// Variables that follow the plain boolean rule.
const char* const truthy_keys[] = {
    "video.texture_pack", "video.fast_loading", "video.frame_rate_auto", "text.crisp",
    "input.analog_camera", "input.lock_on", "input.mouse", "network.adhoc",
    "ui.menu_pause", "ui.menu_pause_multiplayer", "look.layered_armor", "experimental.free_camera",
    "experimental.free_camera_hide_hud",
};

// The match is exact and in lower case. An empty variable, "No" and "FALSE" therefore all switch
// the setting on, unlike a boolean in the file, where "TRUE" is refused.
TEST(SettingsKeyTable, BooleanVariablesAreFalseOnlyForFourWords) {
    for (const char* key : truthy_keys) {
        for (const char* off : {"0", "no", "off", "false"}) {
            Settings s = defaults();
            // The setting starts from the opposite of the expected result, here and in the loop
            // below, so a from_env that did nothing would fail whatever the default is.
            ASSERT_TRUE(field(key).parse(s, "1"));
            field(key).from_env(s, off);
            EXPECT_EQ(text_of(s, key), "0") << key << " from " << off;
        }
        for (const char* on : {"", "1", "yes", "on", "true", "No", "FALSE", "2", "anything"}) {
            Settings s = defaults();
            ASSERT_TRUE(field(key).parse(s, "0"));
            field(key).from_env(s, on);
            EXPECT_EQ(text_of(s, key), "1") << key << " from \"" << on << "\"";
        }
    }
}

// The start value matters for texts that cannot be read: only with a value other than the default
// can a test tell whether the variable kept it or reset it.
struct EnvCase {
    const char* key;
    const char* start;  // a file value applied first, or null
    const char* value;  // the variable's value
    const char* result; // the key's text afterwards
};

TEST(SettingsKeyTable, EveryOtherVariableFollowsItsOwnRule) {
    // Unreadable text has two outcomes. The scale, the fast forward speed, gpu_compat, the touch
    // layout, name entry and the ports keep the earlier value; the dead zone, trigger, chord
    // window, camera speeds and mouse sensitivity go back to the default. So "x" leaves port 3000
    // alone, but turns an aim speed of 100 into 90. video.unthrottled is switched on by any value,
    // even "0". A preset name that is not built in counts as a user preset, so "Default" with a
    // capital gives "user:Default".
    const EnvCase cases[] = {
        {"video.internal_scale", nullptr, "auto", "auto"},
        {"video.internal_scale", nullptr, "5", "5"},
        {"video.internal_scale", nullptr, "12", "8"},
        {"video.internal_scale", nullptr, "-1", "8"},
        {"video.internal_scale", "3", "x", "3"},
        {"video.internal_scale", "3", "", "3"},
        {"video.unthrottled", nullptr, "0", "1"},
        {"video.unthrottled", nullptr, "false", "1"},
        {"video.unthrottled", nullptr, "", "1"},
        {"video.fast_forward", nullptr, "toggle", "toggle"},
        {"video.fast_forward", nullptr, "off", "off"},
        {"video.fast_forward", "toggle", "1", "hold"},
        {"video.fast_forward", "toggle", "Toggle", "hold"},
        {"video.fast_forward", nullptr, "no", "off"},
        {"video.fast_forward_speed", nullptr, "5", "5"},
        {"video.fast_forward_speed", nullptr, "20", "8"},
        {"video.fast_forward_speed", nullptr, "1", "2"},
        {"video.fast_forward_speed", "4", "fast", "4"},
        {"video.frame_rate", nullptr, "60", "60"},
        {"video.frame_rate", "90", "61", "30"},
        {"video.frame_rate", nullptr, "display", "display"},
        {"video.performance", nullptr, "overlay", "overlay+log"},
        {"video.performance", nullptr, "yes", "overlay+log"},
        {"video.performance", nullptr, "log", "log"},
        {"video.performance", "log", "0", "off"},
        {"video.performance", "log", "", "off"},
        {"video.performance", "log", "off", "off"},
        {"video.gpu_compat", nullptr, "on", "on"},
        {"video.gpu_compat", "on", "auto", "auto"},
        {"video.gpu_compat", nullptr, "1", "on"},
        {"video.gpu_compat", nullptr, "true", "on"},
        {"video.gpu_compat", nullptr, "yes", "on"},
        {"video.gpu_compat", nullptr, "0", "off"},
        {"video.gpu_compat", nullptr, "false", "off"},
        {"video.gpu_compat", nullptr, "no", "off"},
        {"video.gpu_compat", "on", "maybe", "on"},
        {"video.gpu_compat", "off", "On", "off"},
        {"video.ui_textures", nullptr, "mmpx", "mmpx"},
        {"video.ui_textures", "sharp", "x", "off"},
        {"text.font", nullptr, "/fonts/a b.ttf", "/fonts/a b.ttf"},
        {"text.font", "/x.ttf", "", ""},
        {"input.confirm", nullptr, "xbox", "south"},
        {"input.confirm", nullptr, "south", "south"},
        {"input.confirm", "south", "east", "east"},
        {"input.confirm", "south", "x", "east"},
        {"input.confirm", "south", "Xbox", "east"},
        {"input.dead_zone", "0.5", "abc", "0.15"},
        {"input.dead_zone", nullptr, "0.3x", "0.30"},
        {"input.dead_zone", nullptr, "-1", "0.00"},
        {"input.dead_zone", nullptr, "5", "0.90"},
        {"input.dead_zone", "0.5", "nan", "0.15"},
        {"input.trigger", "0.5", "", "0.25"},
        {"input.trigger", nullptr, "0.01", "0.05"},
        {"input.chord_window", nullptr, "300", "200"},
        {"input.chord_window", nullptr, "20", "20"},
        {"input.chord_window", "10", "yes", "50"},
        {"input.chord_window", "10", "", "50"},
        {"input.chord_window", nullptr, "no", "0"},
        {"input.chord_window", nullptr, "off", "0"},
        {"input.preset", nullptr, "modern", "modern"},
        {"input.preset", nullptr, "user:Mine", "user:Mine"},
        {"input.preset", nullptr, "Mine", "user:Mine"},
        {"input.preset", nullptr, "Default", "user:Default"},
        {"input.right_stick", nullptr, "1", "dpad"},
        {"input.right_stick", nullptr, "dpad", "dpad"},
        {"input.right_stick", "dpad", "0", "camera"},
        {"input.right_stick", "dpad", "off", "camera"},
        {"input.right_stick_zone", nullptr, "2", "1.00"},
        {"input.right_stick_zone", "0.2", "x", "0.50"},
        {"input.camera_speed", nullptr, "1000", "720.00"},
        {"input.camera_speed", "300", "abc", "190.00"},
        {"input.aim_speed", nullptr, "5", "10.00"},
        {"input.aim_speed", "100", "x", "90.00"},
        {"input.mouse_sensitivity", nullptr, "0.5", "0.50"},
        {"input.mouse_sensitivity", "0.5", "x", "0.10"},
        {"input.touch_layout", nullptr, "action", "action"},
        {"input.touch_layout", "action", "grid", "action"},
        {"input.name_entry", nullptr, "fixed", "fixed"},
        {"input.name_entry", "fixed", "x", "fixed"},
        {"input.name", nullptr, "Rex", "Rex"},
        {"network.server", nullptr, "host.example:27400", "host.example:27400"},
        {"network.nickname", nullptr, "Ann", "Ann"},
        {"network.mac", nullptr, "02:00:00:00:00:01", "02:00:00:00:00:01"},
        {"network.host_port", nullptr, "80", "1024"},
        {"network.host_port", nullptr, "70000", "65534"},
        {"network.host_port", "3000", "x", "3000"},
        {"network.port_offset", nullptr, "70000", "65535"},
        {"network.port_offset", nullptr, "0", "0"},
        {"network.port_offset", "5", "x", "5"},
        {"experimental.free_camera_speed", "600", "x", "400.00"},
        {"experimental.free_camera_speed", nullptr, "5", "10.00"},
        {"experimental.free_camera_speed", nullptr, "1e9", "20000.00"},
    };
    std::set<std::string> covered;
    for (const EnvCase& c : cases) {
        Settings s = defaults();
        if (c.start) {
            // The start value must be accepted, or the case would quietly run from the default and
            // prove something else.
            ASSERT_TRUE(field(c.key).parse(s, c.start)) << c.key << " = " << c.start;
        }
        ASSERT_TRUE(field(c.key).from_env) << c.key;
        // Keeps the messages of the two variables that complain out of the test output. It lasts
        // for one case, so std::cerr is back in place before the next.
        ErrorCapture errors;
        field(c.key).from_env(s, c.value);
        EXPECT_EQ(text_of(s, c.key), c.result) << field(c.key).env << "=" << c.value;
        covered.insert(c.key);
    }
    // The boolean keys have their own test and are added so that the two tests together account
    // for each variable. The set counts a key once however many cases it has.
    for (const char* key : truthy_keys) covered.insert(key);
    for (const Field& f : fields()) {
        if (f.env) {
            // A new record with a variable but without a case fails here and is named in the
            // message.
            EXPECT_TRUE(covered.count(f.key)) << f.env << " has no case";
        }
    }
    EXPECT_EQ(covered.size(), 41u);

    // The same settings take two variables in a row, to show that a built-in choice clears the
    // name left by the user preset before it. A leftover name would make the choice unequal to a
    // plain built-in one.
    Settings s = defaults();
    field("input.preset").from_env(s, "Mine");
    EXPECT_FALSE(s.preset.built_in);
    EXPECT_EQ(s.preset.name, "Mine");
    field("input.preset").from_env(s, "classic");
    EXPECT_TRUE(s.preset.built_in);
    EXPECT_EQ(s.preset.preset, input::Preset::classic);
    EXPECT_EQ(s.preset.name, "");
}

TEST(SettingsKeyTable, OnlyTwoVariablesComplain) {
    Settings s = defaults();
    {
        // The block ends the capture before the next begins, so each message is compared alone.
        ErrorCapture errors;
        field("input.touch_layout").from_env(s, "grid");
        EXPECT_EQ(errors.text(), "[settings] ZORVIK_TOUCH_LAYOUT: psp or action\n");
    }
    {
        ErrorCapture errors;
        // Wrong only in its capital letter, which shows that the match is exact.
        field("input.name_entry").from_env(s, "Fixed");
        EXPECT_EQ(errors.text(), "[settings] ZORVIK_OSK_MODE: keyboard or fixed\n");
    }
    ErrorCapture errors;
    for (const Field& f : fields()) {
        // The two talkative variables are left out here and get valid values after the loop, so
        // the one capture covers both silent cases: bad text for all the others and good text for
        // these two.
        if (f.from_env && std::string(f.key) != "input.touch_layout" && std::string(f.key) != "input.name_entry") {
            // Fresh settings for each record, so that one bad value cannot influence how the next
            // is read.
            Settings any = defaults();
            f.from_env(any, "not a value of anything");
        }
    }
    field("input.touch_layout").from_env(s, "psp");
    field("input.name_entry").from_env(s, "keyboard");
    EXPECT_EQ(errors.text(), "");
}

}  // namespace
}  // namespace zorvik::settings
