// The process-wide live record: loaded once from this run's data folder.

#include "profiles/zorvik/settings/life_cycle.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>

#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/settings_file.h"
#include "tests/profiles/zorvik/settings/life_cycle_fixture.h"

namespace zorvik::settings {
namespace {

using testing::ini;
using testing::TempFolder;
using testing::write_file;

TEST(SettingsLifeCycle, TheLiveRecordIsLoadedOnceFromTheDataFolder) {
    testing::Environment environment;
    TempFolder folder;
    install::set_data_directory_override(folder.path());
    if (install::user_data_directory() != folder.path()) {
        GTEST_SKIP() << "the data folder of this process was chosen by an earlier test";
    }
    write_file(ini(folder), "audio.volume=40\nunknown.key=x\n");
    environment.set("ZORVIK_MOUSE", "0");

    Settings& live = current();
    EXPECT_EQ(&live, &current());
    EXPECT_EQ(live.volume, 40u);
    EXPECT_FALSE(live.mouse);
    EXPECT_STREQ(overridden_by("input.mouse"), "ZORVIK_MOUSE");
    EXPECT_EQ(overridden_by("audio.volume"), nullptr);
    EXPECT_EQ(overridden_by(nullptr), nullptr);

    // No reload: later edits of the file or the environment change nothing.
    write_file(ini(folder), "audio.volume=70\n");
    environment.set("ZORVIK_FRAME_RATE", "60");
    EXPECT_EQ(current().volume, 40u);
    EXPECT_EQ(current().frame_rate, FrameRate::rate_30);

    live.volume = 55;
    save();
    const Entries saved = install::read_settings_file(folder.path());
    EXPECT_EQ(saved.at("audio.volume"), "55");
    EXPECT_FALSE(saved.contains("input.mouse"));
    EXPECT_FALSE(saved.contains("unknown.key"));  // the file on disk no longer had it
}

// A settings.ini copied in after the first load: the record takes its values,
// and a save then keeps them rather than writing the old ones over them.
TEST(SettingsLifeCycle, AReloadTakesAFileThatArrivedAfterTheFirstLoad) {
    testing::Environment environment;
    TempFolder folder;
    install::set_data_directory_override(folder.path());
    if (install::user_data_directory() != folder.path()) {
        GTEST_SKIP() << "the data folder of this process was chosen by an earlier test";
    }
    Settings& live = current();
    EXPECT_EQ(live.volume, defaults().volume);
    write_file(ini(folder), "audio.volume=40\nunknown.key=x\n");
    environment.set("ZORVIK_MOUSE", "0");

    reload();
    EXPECT_EQ(&current(), &live);
    EXPECT_EQ(live.volume, 40u);
    EXPECT_FALSE(live.mouse);
    EXPECT_STREQ(overridden_by("input.mouse"), "ZORVIK_MOUSE");

    save();
    const Entries saved = install::read_settings_file(folder.path());
    EXPECT_EQ(saved.at("audio.volume"), "40");
    EXPECT_EQ(saved.at("unknown.key"), "x");
    EXPECT_FALSE(saved.contains("input.mouse"));
}

TEST(SettingsLifeCycle, EntriesConvertWithoutFileOrEnvironment) {
    testing::Environment environment;
    environment.set("ZORVIK_FRAME_RATE", "60");
    const Entries entries = {{"video.frame_rate", "45"}, {"text.crisp", "1"}, {"audio.volume", "loud"}};
    const Settings s = from_entries(entries);
    EXPECT_EQ(s.frame_rate, FrameRate::rate_45);
    EXPECT_FALSE(s.crisp);  // migrated: the map has no version
    EXPECT_EQ(s.volume, 100u);

    const Entries written = to_entries(s);
    EXPECT_EQ(written.at("settings.version"), "2");
    EXPECT_EQ(written.at("video.frame_rate"), "45");
    EXPECT_EQ(to_entries(from_entries(written)), written);
}

// settings.ini moves between machines: a decimal comma in the process
// locale, C or C++, changes neither what is written nor what is read.
TEST(SettingsLifeCycle, TheFileTextIgnoresTheProcessLocale) {
    Settings s = defaults();
    s.dead_zone = 0.25f;
    s.touch_actions.at(input::touch::Element::attack).x = 0.125f;
    const Entries in_c = to_entries(s);
#ifdef VOSK_TEST_LOCALE_PATH
    setenv("LOCPATH", VOSK_TEST_LOCALE_PATH, 1);
#endif
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
    std::locale::global(std::locale("de_DE.UTF-8"));
    EXPECT_EQ(to_entries(s), in_c);
    EXPECT_EQ(in_c.at("input.touch_action.attack"), "right 0.125 0.600 0.090 0x1000 1");
    const Settings back = from_entries(in_c);
    EXPECT_EQ(back.touch_actions, s.touch_actions);
    EXPECT_EQ(back.dead_zone, 0.25f);
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace zorvik::settings
