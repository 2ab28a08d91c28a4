/*
 * Checks how Runtime keeps its game root and turns guest paths into host paths below it. The root
 * is stored with links and dot parts resolved, and translate_path builds on that stored form, so
 * set_game_root comes first in the translation tests. Guest paths that could leave the root are
 * refused with an error, whether through their text or through a link on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/error.h"
#include "runtime/runtime.h"
#include "tests/support/temp_folder.h"

namespace kestle {
namespace {

namespace fs = std::filesystem;

class GuestPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.path();
        fs::create_directories(folder / "game" / "PSP_GAME");
    }
    void TearDown() override { fs::remove_all(folder); }

    vosk::testing::TempFolder temp;
    fs::path folder;
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(0x2000000);
};

TEST_F(GuestPathTest, SetGameRootStoresTheWeaklyCanonicalPath) {
    EXPECT_TRUE(runtime->game_root().empty());
    fs::create_directory_symlink(folder / "game", folder / "link");

    runtime->set_game_root(folder / "link" / "PSP_GAME" / ".." / "." / "not-yet" / "x");
    // The temporary folder may itself be reached through a link, so it is resolved before
    // comparing. The parts that don't exist yet can't be resolved and are kept as written.
    EXPECT_EQ(runtime->game_root(), fs::canonical(folder) / "game" / "not-yet" / "x");

    // A failed canonicalisation names its operation and path, and keeps the old root.
    const fs::path bad = folder / std::string(300, 'n') / "x";
    try {
        runtime->set_game_root(bad);
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("weakly_canonical"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), bad);
        EXPECT_EQ(e.code(), std::errc::filename_too_long);
    }
    EXPECT_EQ(runtime->game_root(), fs::canonical(folder) / "game" / "not-yet" / "x");
}

TEST_F(GuestPathTest, TranslatesGuestPathsIntoTheGameRoot) {
    runtime->set_game_root(folder / "game");
    // Read back from the runtime, because the stored root may differ in spelling from the folder
    // passed in.
    const fs::path root = runtime->game_root();
    struct Case {
        std::string guest;
        fs::path expected;
    };
    // The device name is dropped, both kinds of slash separate, and empty or single-dot parts
    // vanish. Two dots count only as a whole part, so "a..b" stays. The files need not exist.
    const std::vector<Case> cases = {
        {"disc0:/PSP_GAME/USRDIR/DATA.BIN", root / "PSP_GAME" / "USRDIR" / "DATA.BIN"},
        {"ms0:\\PSP\\SAVEDATA\\X\\.\\PARAM.SFO", root / "PSP" / "SAVEDATA" / "X" / "PARAM.SFO"},
        {"umd0:PSP_GAME//SYSDIR\\/EBOOT.BIN", root / "PSP_GAME" / "SYSDIR" / "EBOOT.BIN"},
        {"PSP_GAME/ICON0.PNG", root / "PSP_GAME" / "ICON0.PNG"},
        {"/\\/./a", root / "a"},
        {"host0:ab:c", root / "ab:c"},  // only the first colon names a device
        {"a..b/..c", root / "a..b" / "..c"},
        {"", root},
        {"ms0:", root},
        {"ms0:/./", root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guest);
        EXPECT_EQ(runtime->translate_path(c.guest), c.expected);
    }
}

TEST_F(GuestPathTest, RejectsTraversalAndDriveForms) {
    // Links inside the game folder: one leads out of it, one stays inside.
    fs::create_directories(folder / "outside");
    fs::create_directory_symlink(folder / "outside", folder / "game" / "out");
    // A relative link target is resolved from the folder that holds the link, so "in" leads to
    // game/PSP_GAME.
    fs::create_directory_symlink("PSP_GAME", folder / "game" / "in");
    runtime->set_game_root(folder / "game");
    // The result keeps the link's own name; the link is followed only to decide whether the path
    // stays inside.
    EXPECT_EQ(runtime->translate_path("disc0:/in/x"), runtime->game_root() / "in" / "x");
    // "a/../b" is refused although it would stay inside the root. A part starting with one letter
    // and a colon is refused as a drive, while "ab:c" above passes. The explicit length 9 keeps
    // the zero byte and the x after it in the string.
    for (const std::string& guest : std::vector<std::string>{"ms0:/PSP/../..", "a/../b", "..", "disc0:\\..\\x",
                                    "disc0:/C:/x", "ms0:/PSP/d:", "ms0:x/C:evil", "ms0:z:\\y",
                                    "disc0:/out/secret", "ms0:/out", std::string("ms0:/..\0x", 9)}) {
        SCOPED_TRACE(guest);
        try {
            runtime->translate_path(guest);
            FAIL() << "accepted";
        } catch (const Error& e) {
            // The message is a C string: it ends at an embedded zero.
            EXPECT_EQ(std::string(e.what()), "Rejected PSP path traversal: " + guest.substr(0, guest.find('\0')));
        }
    }
}

}  // namespace
}  // namespace kestle
