// Blanks at either edge of a mod id: mods.ini trims its section names, so
// both are written escaped and come back as they were.
#include <gtest/gtest.h>

#include "profiles/zorvik/mods/mod_folder_format.h"
#include "profiles/zorvik/mods/mod_library.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using zorvik::mods::ModLibrary;
using zorvik::mods::vrel::ModFolderFormat;

TEST(ModIdBlanks, EdgeBlanksAreEscapedAndKeptThroughModsIni) {
    EXPECT_EQ(zorvik::mods::escape_mod_id(" lead"), "%20lead");
    EXPECT_EQ(zorvik::mods::escape_mod_id("trail "), "trail%20");
    EXPECT_EQ(zorvik::mods::escape_mod_id("in side"), "in side");

    vosk::testing::TempFolder root;
    const fs::path ini = root / "mods.ini";
    ModFolderFormat format{0x8000};
    ModLibrary library{format};
    // Neither id belongs to a scanned mod, yet set_slot records a choice for each. The slot index
    // counts from 0, so index 1 leaves slot 0 unset and stores 0x10 in the second place.
    library.set_slot("trail ", 1, 0x10);
    library.set_slot(" lead", 1, 0x20);
    std::string error;
    ASSERT_TRUE(library.save_choices(ini, error)) << error;
    const std::string text = vosk::testing::read_test_file(ini);
    // The newlines in the searched text make the header a whole line of its own, so an id written
    // with a raw blank would not match.
    EXPECT_NE(text.find("\n[mod trail%20]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[mod %20lead]\n"), std::string::npos) << text;

    ModLibrary again{format};
    again.load_choices(ini);
    // Had the blank been lost on the way, the choice would now sit under the shorter id, so that
    // id must be absent.
    EXPECT_EQ(again.choices().count("trail"), 0u);
    EXPECT_EQ(again.choices().count("trail "), 1u);
    EXPECT_EQ(again.choices().count(" lead"), 1u);
    EXPECT_EQ(again.choice("trail ").slots, library.choice("trail ").slots);
    EXPECT_EQ(again.choice(" lead").slots, library.choice(" lead").slots);
}

}  // namespace
