/*
 * Pins down the settings.ini format and what happens to the file when a write goes wrong. Most
 * tests plant exact bytes in a temporary folder, call read_settings_file() or
 * write_settings_file() and compare the entries or the bytes. Writes go to settings.ini.part,
 * which then replaces the real file, so the failure tests check that the old text survives and,
 * where the write broke off midway, that the temporary file is gone. The last two tests cover
 * load_settings() and save_settings(), which handle the disc_image record on top of the same file.
 */
#include "profiles/zorvik/install/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/atomic_file.h"
#include "runtime/error.h"
#include "tests/profiles/zorvik/install/as_plain_user.h"
#include "tests/support/temp_folder.h"

namespace zorvik::install {
namespace {

using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;
using Entries = std::map<std::string, std::string>;

// Byte for byte what the writer puts at the top of each file, so a change to that text has to be
// made here as well.
const std::string header =
    "# Written by Project Vosk: the installer and the in-game menu (Esc, or L3+R3 on a gamepad).\n"
    "# disc_image: the disc image to play from; a relative path is inside this directory.\n";

TEST(SettingsFile, ReadsTheLineGrammar) {
    TempFolder folder;
    write_test_file(folder.path() / "settings.ini",
               "# a comment=not a key\n"
               "   \t# an indented comment=still not a key\n"
               "\n"
               " \t video.aspect \t=\t fill \t \n"
               "two=equals=signs\n"
               "=no key\n"
               "   =\n"
               "no equals sign\n"
               "empty.value=\n"
               "hash=value # kept\n"
               "Case.Key=upper\n"
               "case.key=lower\n"
               "repeated=first\n"
               "repeated=second\n"
               "last.line=no line end");
    // A line splits at its first "=", so "two=equals=signs" gives the key "two" and the value
    // "equals=signs". Blanks around key and value are dropped, lines without "=" or with an empty
    // key are ignored, and the last of repeated keys wins. A "#" starts a comment only as the
    // first character that is not blank; later it belongs to the value.
    const Entries expected{
        {"video.aspect", "fill"},    {"two", "equals=signs"}, {"empty.value", ""},
        {"hash", "value # kept"},    {"Case.Key", "upper"},   {"case.key", "lower"},
        {"repeated", "second"},      {"last.line", "no line end"},
    };
    EXPECT_EQ(read_settings_file(folder.path()), expected);
}

TEST(SettingsFile, CrLfReadsLikeLfAndAByteOrderMarkStaysInTheFirstKey) {
    TempFolder lf;
    TempFolder crlf;
    write_test_file(lf.path() / "settings.ini", "# header\na=1\nb= two \n");
    write_test_file(crlf.path() / "settings.ini", "# header\r\na=1\r\nb= two \r\n");
    EXPECT_EQ(read_settings_file(lf.path()), (Entries{{"a", "1"}, {"b", "two"}}));
    EXPECT_EQ(read_settings_file(crlf.path()), read_settings_file(lf.path()));

    TempFolder bom;
    write_test_file(bom.path() / "settings.ini", "\xEF\xBB\xBFvideo.aspect=fill\r\n\xEF\xBB\xBF# not a comment\r\nb=2\r\n");
    // The mark is three ordinary bytes to the reader. In front of "#" it keeps the line from being
    // a comment, but the line has no "=" and is ignored anyway.
    EXPECT_EQ(read_settings_file(bom.path()), (Entries{{"\xEF\xBB\xBFvideo.aspect", "fill"}, {"b", "2"}}));
}

// The reader does not report these failures: a missing file, a missing folder and a folder in
// place of the file give the same empty result.
TEST(SettingsFile, MissingFileOrFolderReadsEmpty) {
    TempFolder folder;
    EXPECT_TRUE(read_settings_file(folder.path()).empty());
    EXPECT_TRUE(read_settings_file(folder.path() / "missing").empty());
    std::filesystem::create_directory(folder.path() / "settings.ini");  // unreadable as a file
    EXPECT_TRUE(read_settings_file(folder.path()).empty());
}

TEST(SettingsFile, WritesHeaderAndSortedEntriesAndReadsThemBack) {
    TempFolder folder;
    // Neither "a" nor "b" exists yet, so the writer has to create the whole chain of folders.
    const std::filesystem::path nested = folder.path() / "a" / "b";
    write_test_file(folder.path() / "unused", "");
    // The file follows the byte order of std::map, where "Z" comes before "a". The value with "="
    // in it reads back whole because only the first "=" on a line separates.
    const Entries entries{{"video.frame_rate", "60"}, {"audio.volume", "7"}, {"disc_image", "disc.iso"},
                          {"Zed", "upper case sorts first"}, {"empty", ""}, {"x.path", "/tmp/é/x y=z"}};
    write_settings_file(nested, entries);
    EXPECT_EQ(read_test_file(nested / "settings.ini"),
              header +
                  "Zed=upper case sorts first\n"
                  "audio.volume=7\n"
                  "disc_image=disc.iso\n"
                  "empty=\n"
                  "video.frame_rate=60\n"
                  "x.path=/tmp/é/x y=z\n");
    EXPECT_FALSE(std::filesystem::exists(nested / "settings.ini.part"));
    EXPECT_EQ(read_settings_file(nested), entries);

    // A rewrite replaces the whole file: old comments, blank lines and keys go.
    write_test_file(folder.path() / "settings.ini", "# mine\n\nz=1\na=2\n");
    write_settings_file(folder.path(), {{"m", "3"}});
    EXPECT_EQ(read_test_file(folder.path() / "settings.ini"), header + "m=3\n");
}

TEST(SettingsFile, RefusesEntriesThatCannotReadBack) {
    TempFolder folder;
    // The writer looks at the file it is about to replace: a refused value falls back to the one
    // saved here.
    write_test_file(folder.path() / "settings.ini", "network.nickname=old name\nnetwork.server=old.example\n");
    // Each refused entry would come back different: "bad=key" would read as the key "bad",
    // "#comment" as a comment, and padded keys would lose their blanks. A line break would start a
    // new line and with it perhaps another entry.
    const Entries entries{
        {"network.nickname", "evil\nvideo.aspect=fill"},  // would add a key: keeps the old value
        {"network.server", "new.example"},
        {"network.mac", "no\rthanks"},  // never saved before: left out
        {"ui.menu_tab", "Video"},
        {"bad=key", "x"},
        {"bad\nkey", "x"},
        {"#comment", "x"},
        {" padded", "x"},
        {"padded ", "x"},
        {"padded\t", "x"},
        {"", "x"},
    };
    // Refused entries are skipped without an exception, so one bad value does not stop the others
    // from being saved.
    write_settings_file(folder.path(), entries);
    EXPECT_EQ(read_test_file(folder.path() / "settings.ini"),
              header + "network.nickname=old name\nnetwork.server=new.example\nui.menu_tab=Video\n");
}

TEST(SettingsFile, FailedWritesKeepTheOldFile) {
    TempFolder folder;
    const std::string old_text = header + "keep=me\n";
    write_test_file(folder.path() / "settings.ini", old_text);

    // The temporary file cannot be created.
    std::filesystem::create_directory(folder.path() / "settings.ini.part");
    try {
        write_settings_file(folder.path(), {{"new", "value"}});
        FAIL() << "no exception";
    } catch (const kestle::Error& error) {
        // The error names the temporary file, because that is the one that could not be opened;
        // settings.ini was not touched yet.
        EXPECT_EQ(std::string(error.what()), "Cannot write " + (folder.path() / "settings.ini.part").string());
    }
    EXPECT_EQ(read_test_file(folder.path() / "settings.ini"), old_text);
    std::filesystem::remove(folder.path() / "settings.ini.part");

    // The folder cannot be created: its parent is a regular file.
    write_test_file(folder.path() / "plain", "x");
    try {
        write_settings_file(folder.path() / "plain" / "sub", {{"new", "value"}});
        FAIL() << "no exception";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
        EXPECT_EQ(error.path1(), folder.path() / "plain" / "sub");
    }

    // The rename cannot replace the target: settings.ini is a folder with
    // something in it. No temporary file is left behind.
    TempFolder blocked;
    std::filesystem::create_directories(blocked.path() / "settings.ini" / "inside");
    try {
        write_settings_file(blocked.path(), {{"new", "value"}});
        FAIL() << "no exception";
    } catch (const std::filesystem::filesystem_error& error) {
        // Renaming a file over a folder fails with is_a_directory. The exception carries both
        // paths, the temporary file as source and settings.ini as target.
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
        EXPECT_EQ(error.path1(), blocked.path() / "settings.ini.part");
        EXPECT_EQ(error.path2(), blocked.path() / "settings.ini");
    }
    EXPECT_FALSE(std::filesystem::exists(blocked.path() / "settings.ini.part"));
}

// A write or sync that fails (a full disk shows only there) leaves the old
// file whole and no temporary file.
TEST(SettingsFile, FullDiskIsAFailedWrite) {
    for (const char* step : {"write", "sync", "close"}) {
        SCOPED_TRACE(step);
        TempFolder folder;
        const std::string old_text = header + "keep=me\n";
        write_test_file(folder.path() / "settings.ini", old_text);
        // The hook returns false for exactly one step, which makes that step fail; the steps
        // before it run normally, so a temporary file already exists.
        vosk::platform::set_atomic_write_fault(
            [step](std::string_view at, const std::filesystem::path&) { return at != step; });
        EXPECT_THROW(write_settings_file(folder.path(), {{"new", "value"}}), kestle::Error);
        // The hook outlives the call, so without this reset later writes would fail at the same
        // step.
        vosk::platform::set_atomic_write_fault(nullptr);
        EXPECT_EQ(read_test_file(folder.path() / "settings.ini"), old_text);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "settings.ini.part"));
    }
}

// A link planted under the temporary name is removed, never written through.
TEST(SettingsFile, LinkedTemporaryFileDoesNotRedirectTheWrite) {
    TempFolder folder;
    TempFolder elsewhere;
    const std::filesystem::path victim = elsewhere.path() / "victim.txt";
    write_test_file(victim, "untouched");
    std::filesystem::create_symlink(victim, folder.path() / "settings.ini.part");
    write_settings_file(folder.path(), {{"new", "value"}});
    EXPECT_EQ(read_test_file(victim), "untouched");
    EXPECT_EQ(read_test_file(folder.path() / "settings.ini"), header + "new=value\n");
    // symlink_status() looks at the link itself and does not follow it, so a leftover link would
    // be noticed even if its target were gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "settings.ini.part")));
}

// Setup records the image only over a file it could read: an unreadable
// settings.ini survives byte for byte and setup says which file it is.
TEST(SettingsFile, SetupRecordRefusesAnUnreadableFile) {
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "settings.ini";
    const std::string old_text = header + "audio.volume=40\nunknown.key=kept\n";
    write_test_file(file, old_text);
    std::filesystem::permissions(file, std::filesystem::perms::none);
    std::string message = "<no exception>";
    // Root can read a file whatever its permission bits say, so the save has to run as an ordinary
    // user for the refusal to happen.
    const bool switched = testing::as_plain_user([&] {
        try {
            save_settings(folder.path(), UserSettings{"/games/new.iso"});
        } catch (const kestle::Error& error) {
            message = error.what();
        }
    });
    // Comes before the skip and the checks, because the file has to be readable again for the
    // comparison.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (!switched) GTEST_SKIP() << "cannot give up root's file access";
    EXPECT_EQ(message, "Cannot read " + file.string());
    EXPECT_EQ(read_test_file(file), old_text);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "settings.ini.part"));
}

TEST(SettingsFile, SetupRecordKeepsEveryOtherEntry) {
    TempFolder folder;
    // Without a record the image is taken to be "disc.iso" in the data folder, the name under
    // which setup stores its copy.
    EXPECT_EQ(load_settings(folder.path()).disc_image, "disc.iso");

    save_settings(folder.path(), UserSettings{"/games/Game Ü.iso"});
    EXPECT_EQ(read_test_file(folder.path() / "settings.ini"), header + "disc_image=/games/Game Ü.iso\n");
    EXPECT_EQ(load_settings(folder.path()).disc_image, "/games/Game Ü.iso");

    write_test_file(folder.path() / "settings.ini", "# old\nunknown.key=kept\nvideo.aspect=fill\ndisc_image=\n");
    EXPECT_EQ(load_settings(folder.path()).disc_image, "disc.iso");  // an empty record counts as none
    // Saving reads the existing entries, changes disc_image and writes them back, so unknown keys
    // survive although the comment line does not.
    save_settings(folder.path(), UserSettings{"images/game.iso"});
    EXPECT_EQ(read_settings_file(folder.path()),
              (Entries{{"disc_image", "images/game.iso"}, {"unknown.key", "kept"}, {"video.aspect", "fill"}}));

    // A path with a line break cannot be recorded; setup hears of it.
    const std::string before = read_test_file(folder.path() / "settings.ini");
    // write_settings_file() would quietly skip such a value, and setup would seem to succeed with
    // the old image still recorded. Written as it is, the text after the break would read back as
    // video.aspect with the value "stretch.iso".
    EXPECT_THROW(save_settings(folder.path(), UserSettings{"/games/a\nvideo.aspect=stretch.iso"}), kestle::Error);
    EXPECT_EQ(read_test_file(folder.path() / "settings.ini"), before);
}

}  // namespace
}  // namespace zorvik::install
