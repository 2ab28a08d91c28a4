/*
 * Checks how the program finds its own file and the folders bundled beside it. Fonts and overlays
 * are looked for next to the executable, and set_bundled_resource_directory gives the fonts
 * another base. That setting outlasts a test, so the fixture clears it after each one.
 */
#include "platform/executable_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace zorvik {
namespace {

class ExecutableFoldersTest : public ::testing::Test {
protected:
    // The empty path brings back the default base, which the first test relies on before it sets
    // its own.
    void TearDown() override { set_bundled_resource_directory({}); }
    vosk::testing::TempFolder temp{"executable-folders"};
    // Initialised from temp, so it must stay declared after it.
    std::filesystem::path folder = temp.path();
};

TEST_F(ExecutableFoldersTest, ExecutableAndOverlayFolders) {
    const std::filesystem::path path = executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(executable_directory(), path.parent_path());
    EXPECT_EQ(bundled_font_directory(), executable_directory() / "fonts");

    // The resource folder moves the fonts only, never the overlays.
    set_bundled_resource_directory(folder);
    EXPECT_EQ(bundled_font_directory(), folder / "fonts");
    EXPECT_EQ(bundled_overlay_directory(), executable_directory() / "overlays");
}

TEST_F(ExecutableFoldersTest, FontsAreListedByExactExtensionInPathOrder) {
    set_bundled_resource_directory(folder);
    EXPECT_TRUE(bundled_fonts().empty()) << "no fonts folder yet";

    const std::filesystem::path fonts = folder / "fonts";
    // A folder whose name ends in a font extension, to show that entries are not filtered by type.
    std::filesystem::create_directories(fonts / "nested.ttf");
    std::filesystem::create_directories(fonts / "deeper");
    // The names are created out of order. Four must be left out: c.TTF for its case, e.txt for its
    // extension, ttf because it has none, and deeper/f.ttf because it lies one level down.
    for (const char* name : {"d.ttc", "b.otf", "A.ttf", "c.TTF", "e.txt", "ttf", "deeper/f.ttf"}) {
        std::ofstream(fonts / name) << "font";
    }
    // Any kind of entry counts by its extension, the comparison is exact and
    // there is no recursion.
    const std::vector<std::filesystem::path> expected = {fonts / "A.ttf", fonts / "b.otf", fonts / "d.ttc",
                                                         fonts / "nested.ttf"};
    // Upper case sorts before lower case, which puts A.ttf ahead of b.otf.
    EXPECT_EQ(bundled_fonts(), expected);
}

}  // namespace
}  // namespace zorvik
