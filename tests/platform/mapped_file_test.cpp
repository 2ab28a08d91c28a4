/*
 * Checks that a mapped file shows the same bytes as the file on disk, that one object can be
 * opened again, and that a failed open leaves it empty.
 */
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace vosk::platform {
namespace {

using vosk::testing::TempFolder;

TEST(MappedFileTest, MapsTheWholeFileAndRefusesWhatCannotBeMapped) {
    TempFolder folder;
    // With pages of 4 KiB this fills 17 pages and part of an 18th, so the size must come from the
    // file and not from whole pages.
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    vosk::testing::write_test_file(folder / "font.ttf", bytes);
    vosk::testing::write_test_file(folder / "empty.ttf", "");
    vosk::testing::write_test_file(folder / "other.ttf", "abc");

    MappedFile file;
    ASSERT_TRUE(file.open(folder / "font.ttf"));
    ASSERT_EQ(file.size(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), bytes);

    // Opening again replaces what was held.
    ASSERT_TRUE(file.open(folder / "other.ttf"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), "abc");

    // The first of these opens happens while "abc" is still mapped, so a failed open must also let
    // go of what was held. An empty file is refused because mmap rejects a length of zero, and "."
    // is a folder.
    for (const char* name : {"empty.ttf", "missing.ttf", "."}) {
        EXPECT_FALSE(file.open(folder / name)) << name;
        EXPECT_FALSE(file.is_open()) << name;
        EXPECT_EQ(file.data(), nullptr) << name;
        EXPECT_EQ(file.size(), 0u) << name;
    }
}

}  // namespace
}  // namespace vosk::platform
