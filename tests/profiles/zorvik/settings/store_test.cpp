// The settings life cycle on a real settings.ini: load with migration and
// environment overrides, saves that keep forced and unknown keys, and the
// problems that must never cost the user their file.

#include "profiles/zorvik/settings/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/install/settings_file.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/error.h"
#include "tests/profiles/zorvik/settings/life_cycle_fixture.h"

namespace zorvik::settings {
namespace {

namespace fs = std::filesystem;
using input::Action;
using input::Preset;
using testing::Capture;
using testing::ini;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

constexpr const char* crisp_message =
    "[settings] text.crisp from an earlier version dropped: Sharp text is off by default now; turn it on in Video "
    "if you want it\n";

Entries texts(const Settings& s) {
    Entries out;
    for (const Field& f : all_fields()) out[f.key] = f.format(s);
    return out;
}

std::string lines(const Entries& entries) {
    std::string out;
    for (const auto& [key, value] : entries) out += key + "=" + value + "\n";
    return out;
}

class SettingsStore : public ::testing::Test {
protected:
    void load_from(Store& s, const fs::path& folder) {
        load(s, [folder] { return folder; });
    }
    Entries on_disk() const { return install::read_settings_file(folder.path()); }

    testing::Environment environment;
    TempFolder folder;
};

TEST_F(SettingsStore, WithoutAFileTheDefaultsAreSavedWholeAndSavesRepeat) {
    Store s;
    load_from(s, folder.path());
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(texts(s.settings), texts(defaults()));
    EXPECT_EQ(s.settings.layout, defaults().layout);
    EXPECT_TRUE(s.settings.user_presets.empty());
    EXPECT_TRUE(s.overrides.empty());

    save(s);
    const Entries saved = on_disk();
    for (const Field& f : all_fields()) EXPECT_TRUE(saved.contains(f.key)) << f.key;
    EXPECT_EQ(saved.at("settings.version"), "2");
    EXPECT_EQ(saved.size(), all_fields().size() + 1);  // no combos, no user presets

    const std::string first = read_file(ini(folder));
    save(s);
    EXPECT_EQ(read_file(ini(folder)), first);

    // The next run reads what this one wrote and writes it again unchanged.
    Store next;
    load_from(next, folder.path());
    save(next);
    EXPECT_EQ(read_file(ini(folder)), first);
}

TEST_F(SettingsStore, SavesOfARichRecordAreStable) {
    Store s;
    load_from(s, folder.path());
    s.settings.volume = 35;
    s.settings.recent = {"a.example", "b.example:27400"};
    ASSERT_TRUE(input::parse("B", s.settings.layout.keys[static_cast<std::size_t>(Action::cross)]));
    ASSERT_TRUE(prepare_controls_edit(s.settings));
    s.settings.layout.combos.push_back(input::Combo{0x3000, {}, {}});
    ASSERT_TRUE(input::parse("C", s.settings.layout.combos[0].keys));
    controls_edited(s.settings);
    save(s);
    const std::string first = read_file(ini(folder));
    save(s);
    EXPECT_EQ(read_file(ini(folder)), first);

    Store next;
    load_from(next, folder.path());
    EXPECT_EQ(next.settings.user_presets, s.settings.user_presets);
    EXPECT_EQ(next.settings.preset, s.settings.preset);
    EXPECT_EQ(next.settings.layout, s.settings.layout);
    EXPECT_EQ(texts(next.settings), texts(s.settings));
    save(next);
    EXPECT_EQ(read_file(ini(folder)), first);
}

TEST_F(SettingsStore, CrispFromEarlierVersionsIsDroppedOnce) {
    struct Case {
        const char* version;  // null: no version key
        bool dropped;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"2x", true}, Case{"0", true}, Case{"1", true},
                          Case{"2", false}, Case{"3", false}, Case{"1000", false}, Case{"123456789012345", false}}) {
        const std::string label = c.version ? c.version : "(none)";
        TempFolder here;
        Entries file = {{"text.crisp", "1"}};
        if (c.version) file["settings.version"] = c.version;
        write_file(ini(here), lines(file));

        Store s;
        {
            Capture out(std::cout);
            load_from(s, here.path());
            EXPECT_EQ(out.text(), c.dropped ? crisp_message : "") << label;
        }
        EXPECT_EQ(s.settings.crisp, !c.dropped) << label;
        EXPECT_EQ(s.file_entries.contains("text.crisp"), !c.dropped) << label;
        if (!c.dropped) continue;

        save(s);
        const Entries saved = install::read_settings_file(here.path());
        EXPECT_EQ(saved.at("text.crisp"), "0");
        EXPECT_EQ(saved.at("settings.version"), "2");
        Store again;
        Capture out(std::cout);
        load_from(again, here.path());
        EXPECT_EQ(out.text(), "") << label;
    }

    Entries entries = {{"text.crisp", "1"}, {"settings.version", "2"}};
    EXPECT_FALSE(migrate(entries));
    entries["settings.version"] = " 1";
    EXPECT_TRUE(migrate(entries));
    EXPECT_FALSE(migrate(entries));  // nothing left to drop
}

TEST_F(SettingsStore, ForcedValuesLastTheRunAndNeverReachTheFile) {
    write_file(ini(folder), "video.frame_rate=45\naudio.volume=40\nvideo.fast_forward_speed=5\n");
    environment.set("ZORVIK_FRAME_RATE", "60");
    environment.set("ZORVIK_ADHOC", "");  // set to nothing still counts as set
    environment.set("ZORVIK_FAST_FORWARD_SPEED", "abc");
    environment.set("ZORVIK_PAD_DEADZONE", "0.3x");
    Store s;
    load_from(s, folder.path());
    EXPECT_EQ(s.settings.frame_rate, FrameRate::rate_60);
    EXPECT_TRUE(s.settings.adhoc);
    EXPECT_EQ(s.settings.fast_forward_speed, 5u);  // unusable text: the file's value stays
    EXPECT_FLOAT_EQ(s.settings.dead_zone, 0.3f);
    EXPECT_EQ(s.settings.volume, 40u);
    EXPECT_STREQ(s.overrides.at("video.frame_rate"), "ZORVIK_FRAME_RATE");
    EXPECT_STREQ(s.overrides.at("network.adhoc"), "ZORVIK_ADHOC");
    EXPECT_STREQ(s.overrides.at("video.fast_forward_speed"), "ZORVIK_FAST_FORWARD_SPEED");
    EXPECT_EQ(s.overrides.size(), 4u);

    // The menu changes a forced value and another one; only the other is saved.
    s.settings.frame_rate = FrameRate::rate_90;
    s.settings.volume = 55;
    s.settings.adhoc = false;
    save(s);
    const Entries saved = on_disk();
    EXPECT_EQ(saved.at("video.frame_rate"), "45");
    EXPECT_EQ(saved.at("video.fast_forward_speed"), "5");
    EXPECT_FALSE(saved.contains("network.adhoc"));
    EXPECT_FALSE(saved.contains("input.dead_zone"));
    EXPECT_EQ(saved.at("audio.volume"), "55");
    EXPECT_EQ(s.settings.frame_rate, FrameRate::rate_90);  // a save never changes the record
    EXPECT_FALSE(s.settings.adhoc);
}

// A file with an own preset "Mine" (a combo, cross on B), chosen or not;
// `drop` names a key the file lacks.
Entries own_preset_file(bool chosen, const std::string& drop = "") {
    Settings s = defaults();
    input::Layout mine = s.layout;
    input::parse("B", mine.keys[static_cast<std::size_t>(Action::cross)]);
    mine.combos.push_back(input::Combo{0x3000, {}, {}});
    input::parse("C", mine.combos[0].keys);
    s.user_presets.push_back(input::UserPreset{"Mine", mine, Preset::modern});
    if (chosen) {
        s.layout = mine;
        s.preset = input::PresetChoice{Preset::default_, false, "Mine"};
    }
    Entries file = to_entries(s);
    file.erase(drop);
    return file;
}

Entries control_keys(const Entries& entries) {
    Entries out;
    for (const auto& [key, value] : entries) {
        if (key == "input.preset" || key == "input.move_stick" || key.starts_with("input.bind.") ||
            key.starts_with("input.pad.") || key.starts_with("input.combo.")) {
            out[key] = value;
        }
    }
    return out;
}

TEST_F(SettingsStore, AForcedBuiltInPresetLeavesTheFileControlsAlone) {
    const Entries file = own_preset_file(true, "input.bind.hide_hud");
    write_file(ini(folder), lines(file));
    environment.set("ZORVIK_CONTROL_PRESET", "modern");
    Store s;
    load_from(s, folder.path());
    EXPECT_EQ(s.settings.preset, (input::PresetChoice{Preset::modern, true, {}}));
    EXPECT_EQ(s.settings.layout, input::layout(Preset::modern));
    ASSERT_EQ(s.settings.user_presets.size(), 1u);
    EXPECT_STREQ(s.overrides.at("input.preset"), "ZORVIK_CONTROL_PRESET");

    // An edit during the run makes a preset of its own; the choice and the
    // active bindings on file stay as they were.
    ASSERT_TRUE(prepare_controls_edit(s.settings));
    input::parse("N", s.settings.layout.keys[static_cast<std::size_t>(Action::circle)]);
    controls_edited(s.settings);
    save(s);
    const Entries saved = on_disk();
    EXPECT_EQ(control_keys(saved), control_keys(file));
    EXPECT_FALSE(saved.contains("input.bind.hide_hud"));
    EXPECT_EQ(saved.at("input.user_preset.2.name"), "Custom");
    EXPECT_EQ(saved.at("input.user_preset.2.bind.circle"), "N");
}

TEST_F(SettingsStore, AForcedUserPresetIsLookedUpByName) {
    const Entries file = own_preset_file(true);
    write_file(ini(folder), lines(file));
    {
        // The whole value names an own preset.
        testing::Environment scoped;
        scoped.set("ZORVIK_CONTROL_PRESET", "Mine");
        TempFolder here;
        write_file(ini(here), lines(own_preset_file(false)));
        Store s;
        load_from(s, here.path());
        EXPECT_EQ(s.settings.preset, (input::PresetChoice{Preset::default_, false, "Mine"}));
        ASSERT_EQ(s.settings.user_presets.size(), 1u);
        EXPECT_EQ(s.settings.layout, s.settings.user_presets[0].layout);
        EXPECT_EQ(s.settings.layout.combos.size(), 1u);
    }

    // A name that no preset has: the message, and the file's controls stay.
    environment.set("ZORVIK_CONTROL_PRESET", "Nope");
    Store s;
    {
        Capture errors(std::cerr);
        load_from(s, folder.path());
        EXPECT_EQ(errors.text(), "[settings] ZORVIK_CONTROL_PRESET: no preset \"Nope\"\n");
    }
    EXPECT_EQ(s.settings.preset, (input::PresetChoice{Preset::default_, false, "Mine"}));
    EXPECT_EQ(s.settings.layout, s.settings.user_presets.at(0).layout);
    EXPECT_STREQ(s.overrides.at("input.preset"), "ZORVIK_CONTROL_PRESET");
    s.settings.layout.move_with_right_stick = true;
    save(s);
    EXPECT_EQ(control_keys(on_disk()), control_keys(file));
}

TEST_F(SettingsStore, AForcedNameMeansTheNameIsEnteredAtOnce) {
    struct Case {
        const char* mode;  // ZORVIK_OSK_MODE, or null
        NameEntry entry;
        const char* forced_by;
        const char* message;
    };
    for (const Case& c : {Case{nullptr, NameEntry::fixed, "ZORVIK_OSK_TEXT", ""},
                          Case{"keyboard", NameEntry::keyboard, "ZORVIK_OSK_MODE", ""},
                          Case{"grid", NameEntry::keyboard, "ZORVIK_OSK_MODE",
                               "[settings] ZORVIK_OSK_MODE: keyboard or fixed\n"}}) {
        testing::Environment scoped;
        scoped.set("ZORVIK_OSK_TEXT", "Ann");
        if (c.mode) scoped.set("ZORVIK_OSK_MODE", c.mode);
        TempFolder here;
        write_file(ini(here), "input.name=Bo\n");
        Store s;
        {
            Capture errors(std::cerr);
            load_from(s, here.path());
            EXPECT_EQ(errors.text(), c.message);
        }
        EXPECT_EQ(s.settings.name, "Ann");
        EXPECT_EQ(s.settings.name_entry, c.entry);
        EXPECT_STREQ(s.overrides.at("input.name_entry"), c.forced_by);
        save(s);
        const Entries saved = install::read_settings_file(here.path());
        EXPECT_EQ(saved.at("input.name"), "Bo");
        EXPECT_FALSE(saved.contains("input.name_entry"));
    }
}

TEST_F(SettingsStore, RetiredSwitchesAndBadValuesAreReported) {
    write_file(ini(folder), "audio.volume=loud\ninput.combo.1.buttons=Nothing\nvideo.window_scale=3\n");
    environment.set("ZORVIK_PAD_TRIGGERS", "bows");
    environment.set("ZORVIK_TOUCH_LAYOUT", "grid");
    Store s;
    Capture errors(std::cerr);
    load_from(s, folder.path());
    EXPECT_EQ(errors.text(),
              "[settings] ignoring audio.volume=loud\n"
              "[settings] ignoring input.combo.1.buttons=Nothing\n"
              "[settings] ZORVIK_TOUCH_LAYOUT: psp or action\n"
              "[settings] ZORVIK_PAD_TRIGGERS is retired: choose a control preset (ZORVIK_CONTROL_PRESET, or "
              "Controls in the menu)\n");
    EXPECT_EQ(s.settings.volume, 100u);
    EXPECT_EQ(s.settings.window_scale, 3u);
    EXPECT_EQ(s.settings.touch_layout, TouchLayout::psp);
    EXPECT_EQ(s.settings.layout, defaults().layout);
    EXPECT_STREQ(s.overrides.at("input.touch_layout"), "ZORVIK_TOUCH_LAYOUT");
    EXPECT_EQ(s.overrides.size(), 1u);
}

// A value from the file or the environment is quoted with its control
// characters escaped: it cannot clear the terminal or forge a line.
TEST_F(SettingsStore, QuotedValuesCannotDriveTheTerminal) {
    write_file(ini(folder),
               "video.internal_scale=\x01\x1b[2J\x07\n"
               "input.combo.1.buttons=A\rB\n"
               "input.user_preset.1.name=Mine\n"
               "input.user_preset.1.bind.cross=\x1b]0;title\x07\n");
    environment.set("ZORVIK_CONTROL_PRESET", "gone\x1b[31m");
    Store s;
    Capture errors(std::cerr);
    load_from(s, folder.path());
    EXPECT_EQ(errors.text(),
              "[settings] ignoring video.internal_scale=\\x01\\x1B[2J\\x07\n"
              "[settings] ignoring input.user_preset.1.bind.cross=\\x1B]0;title\\x07\n"
              "[settings] ignoring input.combo.1.buttons=A\\x0DB\n"
              "[settings] ZORVIK_CONTROL_PRESET: no preset \"gone\\x1B[31m\"\n");
}

TEST_F(SettingsStore, SavesStartFromTheFileOnDisk) {
    write_file(ini(folder),
               "# a comment of the user's\n"
               "unknown.key=kept = as is\n"
               "disc_image=images/game.iso\n"
               "input.preset=default\n"
               "input.type_name=1\n"
               "input.trigger_profile=bows\n"
               "input.user_preset.5.name=Old\n");
    Store s;
    load_from(s, folder.path());
    EXPECT_EQ(s.settings.layout, defaults().layout);  // the profile counts only without a preset

    // Setup records another image while the program runs.
    install::save_settings(folder.path(), install::UserSettings{"/games/other.iso"});
    for (int round = 0; round < 3; ++round) save(s);
    const Entries saved = on_disk();
    EXPECT_EQ(saved.at("unknown.key"), "kept = as is");
    EXPECT_EQ(saved.at("disc_image"), "/games/other.iso");
    EXPECT_FALSE(saved.contains("input.type_name"));
    EXPECT_FALSE(saved.contains("input.trigger_profile"));
    EXPECT_FALSE(saved.contains("input.user_preset.5.name"));
    EXPECT_EQ(saved.at("input.user_preset.1.name"), "Old");
    EXPECT_EQ(read_file(ini(folder)).find("# a comment"), std::string::npos);
}

// apply finds each record's entry by walking the map alongside the records in
// key order. Keys of no record before, between and after theirs (a prefix of
// a record's key among them) must hide no record's value, and the values
// still go in in table order, as a lookup of each key in turn would put them.
TEST(SettingsEntries, KeysOfNoRecordHideNoRecordsValue) {
    // A text per record that it takes and that differs from the default.
    const char* const candidates[] = {"1",    "0", "7",     "right", "left", "fill", "auto", "x", "0.5",
                                      "3.25", "B", "Space", "none",  "off",  "on",   "log",
                                      "centre 0.1 0.2 0.2 0x1200 0"};
    Entries entries{{"a.before", "x"}, {"input.bind", "x"}, {"input.bind.~", "x"}, {"video.~", "x"}, {"~after", "x"}};
    std::size_t changed = 0;
    for (const Field& f : all_fields()) {
        const std::string before = f.format(defaults());
        for (const char* text : candidates) {
            Settings probe = defaults();
            if (!f.parse(probe, text) || f.format(probe) == before) continue;
            entries[f.key] = f.format(probe);
            ++changed;
            break;
        }
    }
    ASSERT_GT(changed, all_fields().size() / 2);

    Settings walked = defaults();
    {
        Capture err(std::cerr);
        settings::apply(walked, entries);
    }
    Settings looked_up = defaults();
    for (const Field& f : all_fields()) {
        const auto found = entries.find(f.key);
        if (found != entries.end()) f.parse(looked_up, found->second);
    }
    settle_controls(looked_up, entries);
    EXPECT_EQ(texts(walked), texts(looked_up));
    // Most values survive the controls settling, so a value the walk missed shows.
    std::size_t differ = 0;
    for (const Field& f : all_fields()) differ += f.format(walked) != f.format(defaults()) ? 1 : 0;
    EXPECT_GT(differ, all_fields().size() / 2);
}

// What may stand where settings.ini should be: a FIFO would hold the open
// forever, a link to /dev/zero would read without end, a huge file is no
// settings file. Each is named in one line, never read, never replaced.
TEST_F(SettingsStore, SomethingOtherThanARegularFileIsNamedAndLeftAsItIs) {
    const std::string kept = "[settings] cannot read settings.ini: Cannot read " + ini(folder).string();
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string line;
    } cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         kept + ": it is a FIFO, not a regular file; it is left as it is\n"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         kept + ": it is a character device, not a regular file; it is left as it is\n"},
        {"a file one byte over 4 MiB",
         [](const fs::path& p) { write_file(p, std::string(4 * 1024 * 1024 + 1, '#')); },
         kept + ": it is larger than 4 MiB, so it is no settings file; it is left as it is\n"},
    };
    // A hang fails the test instead of holding the run.
    ::alarm(60);
    for (const auto& c : cases) {
        fs::remove(ini(folder));
        c.make(ini(folder));
        const fs::file_status before = fs::symlink_status(ini(folder));
        Store s;
        {
            Capture errors(std::cerr);
            load_from(s, folder.path());
            EXPECT_EQ(errors.text(), c.line) << c.what;
        }
        EXPECT_EQ(texts(s.settings), texts(defaults())) << c.what;
        EXPECT_TRUE(install::read_settings_file(folder.path()).empty()) << c.what;
        {
            Capture errors(std::cerr);
            save(s);
            EXPECT_TRUE(errors.text().starts_with("[settings] cannot write settings.ini: ")) << errors.text();
        }
        EXPECT_EQ(fs::symlink_status(ini(folder)).type(), before.type()) << c.what;
        EXPECT_FALSE(fs::exists(folder.path() / "settings.ini.part")) << c.what;
    }
    ::alarm(0);
    // Exactly at the bound it is read.
    fs::remove(ini(folder));
    const std::string line = "audio.volume=40\n";
    write_file(ini(folder), line + std::string(4 * 1024 * 1024 - line.size(), '#'));
    Store s;
    load_from(s, folder.path());
    EXPECT_EQ(s.settings.volume, 40u);
}

TEST_F(SettingsStore, AFileThatCannotBeReadIsNeverReplaced) {
    // A link to a drive that is not there: the link must survive.
    fs::create_symlink(folder.path() / "elsewhere" / "settings.ini", ini(folder));
    Store s;
    {
        Capture errors(std::cerr);
        load_from(s, folder.path());
        EXPECT_EQ(errors.text(), "[settings] cannot read settings.ini: Cannot read " + ini(folder).string() + "\n");
    }
    EXPECT_EQ(texts(s.settings), texts(defaults()));
    {
        Capture errors(std::cerr);
        save(s);
        EXPECT_TRUE(errors.text().starts_with("[settings] cannot write settings.ini: ")) << errors.text();
    }
    EXPECT_TRUE(fs::is_symlink(ini(folder)));
    EXPECT_FALSE(fs::exists(folder.path() / "settings.ini.part"));

    // The drive comes back: the record still never saw the file's values, so
    // saving it would put defaults over them.
    fs::create_directory(folder.path() / "elsewhere");
    write_file(folder.path() / "elsewhere" / "settings.ini", "audio.volume=40\n");
    {
        Capture errors(std::cerr);
        save(s);
        EXPECT_EQ(errors.text(),
                  "[settings] cannot write settings.ini: it could not be read at start, and saving would replace "
                  "the settings it holds\n");
    }
    EXPECT_EQ(read_file(folder.path() / "elsewhere" / "settings.ini"), "audio.volume=40\n");

    // Readable at load, gone behind a broken link at save: not replaced either.
    TempFolder here;
    write_file(ini(here), "audio.volume=40\n");
    Store t;
    load_from(t, here.path());
    EXPECT_EQ(t.settings.volume, 40u);
    fs::remove(ini(here));
    fs::create_symlink(here.path() / "missing", ini(here));
    {
        Capture errors(std::cerr);
        save(t);
        EXPECT_EQ(errors.text(),
                  "[settings] cannot write settings.ini: Cannot read " + ini(here).string() + "\n");
    }
    EXPECT_TRUE(fs::is_symlink(ini(here)));

    // A folder where the file should be does not read as an empty file.
    TempFolder odd;
    fs::create_directory(ini(odd));
    EXPECT_THROW(install::read_settings_file_checked(odd.path()), kestle::Error);
    EXPECT_TRUE(install::read_settings_file_checked(here.path() / "no such folder").empty());
}

TEST_F(SettingsStore, DataFolderAndWriteProblemsAreReported) {
    Store s;
    {
        Capture errors(std::cerr);
        load(s, []() -> fs::path { throw kestle::Error("Cannot determine the user data directory: no home"); });
        EXPECT_EQ(errors.text(),
                  "[settings] cannot read settings.ini: Cannot determine the user data directory: no home\n");
    }
    EXPECT_TRUE(s.data_directory.empty());
    EXPECT_EQ(texts(s.settings), texts(defaults()));
    const bool stray_before = fs::exists("settings.ini");
    {
        Capture errors(std::cerr);
        save(s);
        EXPECT_EQ(errors.text(), "[settings] cannot write settings.ini: the data folder is not known\n");
    }
    EXPECT_EQ(fs::exists("settings.ini"), stray_before);

    // A data folder under a regular file: nothing to read, nothing can be written.
    write_file(folder.path() / "plain", "x");
    Store t;
    load_from(t, folder.path() / "plain" / "data");
    t.settings.volume = 12;
    {
        Capture errors(std::cerr);
        save(t);
        EXPECT_TRUE(errors.text().starts_with("[settings] cannot write settings.ini: ")) << errors.text();
    }
    EXPECT_EQ(t.settings.volume, 12u);
}

}  // namespace
}  // namespace zorvik::settings
