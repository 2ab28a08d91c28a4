/*
 * Checks the text side of the save code and its shared state: release names cut out of build ids,
 * timestamps, save labels, the remembered memory stick and game key, and numbered free paths. The
 * tests call the functions directly and compare exact results. The time zone, stick and key
 * outlive the test that sets them, so they carry over to whatever runs later in the same process.
 */
#include "profiles/zorvik/savedata/save_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/free_path.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::savedata {
namespace {

TEST(SaveText, ReleaseOfABuildId) {
    // An optional "-dirty" goes first, then one trailing "-count-g<hex>" group:
    // "alpha-12-gabcdef0-dirty" becomes "alpha-12-gabcdef0" and then "alpha". A group that breaks
    // the pattern in any part stays whole, and so does a suffix with nothing in front of it.
    const std::pair<const char*, const char*> cases[] = {
        {"alpha-12-gabcdef0-dirty", "alpha"},
        {"alpha-12-gabcdef0", "alpha"},
        {"alpha-3-gabcd", "alpha"},
        {"alpha-3-gabc", "alpha-3-gabc"},      // fewer than four hexadecimal digits
        {"alpha-x-gabcd", "alpha-x-gabcd"},    // the count is not decimal
        {"alpha-3-gABCD", "alpha-3-gABCD"},    // upper-case digits
        {"alpha--gabcd", "alpha--gabcd"},      // no count at all
        {"-3-gabcd", "-3-gabcd"},              // nothing before the count
        {"1.0-beta-3-gabcd", "1.0-beta"},
        {"alpha", "alpha"},
        {"abcdef0-dirty", "abcdef0"},
        {"-dirty", "-dirty"},
        {"", ""},
    };
    // The input is printed on failure because the loop would otherwise not tell which row failed.
    for (const auto& [input, expected] : cases) EXPECT_EQ(release_of(input), expected) << input;
}

TEST(SaveText, TimestampsInLocalTime) {
    setenv("TZ", "UTC", 1);
    // The C library picks up a changed TZ at tzset, so the two calls go together.
    tzset();
    // The extra 900 ms show that seconds are cut off and not rounded: 12.9 still prints as 12.
    const auto t = std::chrono::system_clock::from_time_t(1'789'844'712) + std::chrono::milliseconds(900);
    EXPECT_EQ(timestamp_for_display(t), "2026-09-19 19:05");
    EXPECT_EQ(timestamp_for_path(t), "2026-09-19_19-05-12");
    // EST5 means five hours behind UTC with no daylight saving rule, so 19:05:12 becomes 14:05:12.
    setenv("TZ", "EST5", 1);
    tzset();
    EXPECT_EQ(timestamp_for_path(t), "2026-09-19_14-05-12");
}

TEST(SaveText, GameSaveNamesAndLabels) {
    EXPECT_EQ(save_label("TQRZ04172"), "Game data");
    EXPECT_EQ(save_label("TQVX18264"), "Game data (US)");
    EXPECT_EQ(save_label("TQPL27936"), "Game data (Europe)");
    // A name that is not recognised comes back as its own label, and matching is case-sensitive.
    EXPECT_EQ(save_label("tqrz04172"), "tqrz04172");
    EXPECT_EQ(save_label("anything"), "anything");
    EXPECT_TRUE(is_game_save_name("TQPL27936"));
    // The whole name has to match; one more digit or a trailing suffix is enough to reject it.
    EXPECT_FALSE(is_game_save_name("TQPL279360"));
    EXPECT_FALSE(is_game_save_name("TQRZ04172DAT"));
}

TEST(SaveText, SharedStateKeepsTheStickAndTheGamesOwnKey) {
    // These two checks need a process in which nothing has set the stick or the key yet.
    EXPECT_TRUE(memory_stick().empty());
    EXPECT_EQ(game_key(), std::nullopt);
    set_memory_stick("/some/ms0");
    EXPECT_EQ(memory_stick(), "/some/ms0");

    const Block first = test::hex_block("0102030405060708090a0b0c0d0e0f10");
    const Block second = test::hex_block("1112131415161718191a1b1c1d1e1f20");
    // A key stored under a name that is not one of the game's saves must not become the game's
    // key.
    remember_game_key("ULUS10000", first);
    remember_game_key("TQRZ04172", Block{});
    EXPECT_EQ(game_key(), std::nullopt);
    remember_game_key("TQRZ04172", first);
    EXPECT_EQ(game_key(), first);
    // There is one key for all of the game's save names, so a later key under another name
    // replaces the first.
    remember_game_key("TQVX18264", second);
    remember_game_key("TQVX18264", Block{});
    EXPECT_EQ(game_key(), second);
}

TEST(SaveText, FreePathCountsUpFromTwo) {
    vosk::testing::TempFolder temp;
    EXPECT_EQ(gpu::free_path(temp.path(), "name"), temp / "name");
    vosk::testing::write_test_file(temp / "name", "");
    EXPECT_EQ(gpu::free_path(temp.path(), "name"), temp / "name-2");
    // Any kind of entry takes a name: here a file, a folder and a link hold the first three, which
    // leaves "name-4".
    std::filesystem::create_directory(temp / "name-2");
    std::filesystem::create_symlink(temp / "nowhere", temp / "name-3");  // a dangling link is taken too
    EXPECT_EQ(gpu::free_path(temp.path(), "name"), temp / "name-4");
}

}  // namespace
}  // namespace zorvik::savedata
