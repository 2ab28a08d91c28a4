// The program's loader with a library the overlay template made: taken
// from ZORVIK_OVERLAY_DIR only under its own name, from a folder no other
// user can write, with a record that describes its module; installed only
// when the guest bytes are the ones it was made from.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "profiles/zorvik/hle/overlays/overlay_libraries.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries_private.h"
#include "runtime/interpreter.h"
#include "tests/overlays/cont_task_fixture.h"
#include "tests/support/temp_folder.h"

namespace overlays_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class TemplateLibraryLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.path() / "overlays";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
        ::setenv("ZORVIK_OVERLAY_DIR", folder.c_str(), 1);
        ::unsetenv("ZORVIK_DUMP_OVERLAYS");
    }

    // Loads the folder; what the loader said on standard error.
    std::string install() {
        CaptureStdout();
        CaptureStderr();
        zorvik::install_overlay_support(runtime);
        out = GetCapturedStdout();
        return GetCapturedStderr();
    }

    vosk::testing::TempFolder temp;
    fs::path folder;
    kestle::Runtime runtime{0x2000000};
    std::string out;
};

// Each case runs in a process of its own, so the loader starts empty.
struct ChangedByte {
    const char* what;
    std::optional<u32> offset;
    bool installed;
};

void PrintTo(const ChangedByte& test, std::ostream* out) { *out << test.what; }

class ChangedByteTest : public TemplateLibraryLoadingTest, public ::testing::WithParamInterface<ChangedByte> {};

TEST_P(ChangedByteTest, OnlyTheBytesTheLibraryWasMadeFromInstallIt) {
    const ChangedByte& test = GetParam();
    fs::copy_file(ARDWICK_LIBRARY, folder / "ardwick.so");
    EXPECT_EQ(install(), "");
    EXPECT_EQ(out, "Overlay corpora: 1 from " + folder.string() + "\n");

    std::vector<u8> image = module_image();
    if (test.offset) image[*test.offset] ^= 0x01;
    place_module(runtime, image);
    const u64 before = kestle::interpreter_stats().instructions;
    CaptureStdout();
    CaptureStderr();
    runtime.run(code_start, 1000);
    const std::string run_out = GetCapturedStdout();
    const std::string run_err = GetCapturedStderr();

    EXPECT_EQ(runtime.stop_reason(), "guest exited");
    const u64 interpreted = kestle::interpreter_stats().instructions - before;
    if (test.installed) {
        EXPECT_EQ(run_out, "[overlay] installed cont_task (2 KiB) at 0x09A5A580\n");
        EXPECT_EQ(interpreted, 0u);
        EXPECT_TRUE(runtime.has_function(last_word));
    } else {
        EXPECT_EQ(run_out, "");
        EXPECT_NE(run_err.find("[overlay] no recompiled corpus for cont_task loaded at 0x09A5A580\n"),
                  std::string::npos)
            << run_err;
        EXPECT_GT(interpreted, 0u);
        EXPECT_FALSE(runtime.has_function(code_start));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ChangedByteTest,
    ::testing::Values(ChangedByte{"as_made", std::nullopt, true},
                      ChangedByte{"header_byte_the_game_does_not_read", 4u, false},
                      ChangedByte{"first_code_byte", 0x40u, false},
                      ChangedByte{"last_code_byte", 0x40u + 0x81B, false},
                      ChangedByte{"data_after_the_code", 0x40u + 0x81C, true}),
    [](const ::testing::TestParamInfo<ChangedByte>& info) { return std::string(info.param.what); });

TEST_F(TemplateLibraryLoadingTest, OnlyTheGamesLibraryNamesAreLoaded) {
    for (const char* name : {"ardwick_v2.so", "cont_task.so", "libardwick.so", "Ardwick.so", "ardwick.so.so"}) {
        fs::copy_file(ARDWICK_LIBRARY, folder / name);
    }
    fs::copy_file(ARDWICK_LIBRARY, folder / "ardwick.dll");
    const std::string errors = install();
    EXPECT_EQ(errors,
              "[overlay] Ardwick.so is not one of the game's overlay libraries\n"
              "[overlay] ardwick.so.so is not one of the game's overlay libraries\n"
              "[overlay] ardwick_v2.so is not one of the game's overlay libraries\n"
              "[overlay] cont_task.so is not one of the game's overlay libraries\n"
              "[overlay] libardwick.so is not one of the game's overlay libraries\n");
    EXPECT_EQ(out, "Overlay corpora: 1 from " + folder.string() + "\n");
    ASSERT_EQ(zorvik::overlay_corpora().size(), 1u);
    EXPECT_EQ(zorvik::overlay_corpora()[0].module_name, "cont_task");
}

TEST_F(TemplateLibraryLoadingTest, ARecordForAnotherModuleIsRefusedBeforeAnythingIsRegistered) {
    // The right library under the name of another module's library.
    fs::copy_file(ARDWICK_LIBRARY, folder / "melkin.so");
    EXPECT_EQ(install(),
              "[overlay] melkin.so is not the library of demo_task: it describes cont_task at 0x09A5A580, "
              "image size 0x00000B00, code size 0x0000081C\n");
    EXPECT_TRUE(zorvik::overlay_corpora().empty());
    place_module(runtime, module_image());
    CaptureStderr();
    runtime.run(code_start, 1000);
    GetCapturedStderr();
    EXPECT_EQ(runtime.stop_reason(), "guest exited");
    EXPECT_FALSE(runtime.has_function(code_start));
}

// The game's module of another build: only one size in the table differs
// from what the library was made from. Each case runs in a process of its own.
struct OtherSize {
    const char* what;
    int code_change;
    int image_change;
};

void PrintTo(const OtherSize& test, std::ostream* out) { *out << test.what; }

class OtherSizeTest : public TemplateLibraryLoadingTest, public ::testing::WithParamInterface<OtherSize> {};

TEST_P(OtherSizeTest, ALibraryForAModuleOfAnotherSizeIsRefused) {
    const OtherSize& test = GetParam();
    for (zorvik::OverlayLibraryRow& row : zorvik::overlay_library_table()) {
        if (row.library != "ardwick") continue;
        ASSERT_EQ(row.code_size, 0x81Cu);
        ASSERT_EQ(row.image_size, 0xB00u);
        row.code_size = u32(int(row.code_size) + test.code_change);
        row.image_size = u32(int(row.image_size) + test.image_change);
    }
    fs::copy_file(ARDWICK_LIBRARY, folder / "ardwick.so");
    EXPECT_EQ(install(),
              "[overlay] ardwick.so is not the library of cont_task: it describes cont_task at 0x09A5A580, "
              "image size 0x00000B00, code size 0x0000081C\n");
    EXPECT_TRUE(zorvik::overlay_corpora().empty());
    place_module(runtime, module_image());
    CaptureStderr();
    runtime.run(code_start, 1000);
    GetCapturedStderr();
    EXPECT_EQ(runtime.stop_reason(), "guest exited");
    EXPECT_FALSE(runtime.has_function(code_start));
}

INSTANTIATE_TEST_SUITE_P(Sizes, OtherSizeTest,
                         ::testing::Values(OtherSize{"code_one_word_longer", 4, 0},
                                           OtherSize{"code_one_word_shorter", -4, 0},
                                           OtherSize{"image_longer", 0, 0x80}),
                         [](const ::testing::TestParamInfo<OtherSize>& info) { return std::string(info.param.what); });

struct Permissions {
    const char* what;
    fs::perms folder;
    fs::perms file;
    bool loaded;
};

void PrintTo(const Permissions& test, std::ostream* out) { *out << test.what; }

class PermissionsTest : public TemplateLibraryLoadingTest, public ::testing::WithParamInterface<Permissions> {};

TEST_P(PermissionsTest, NothingIsLoadedThatAnotherUserCouldHaveWritten) {
    const Permissions& test = GetParam();
    fs::copy_file(ARDWICK_LIBRARY, folder / "ardwick.so");
    fs::permissions(folder / "ardwick.so", test.file);
    fs::permissions(folder, test.folder);
    const std::string errors = install();
    EXPECT_EQ(zorvik::overlay_corpora().size(), test.loaded ? 1u : 0u);
    if (test.loaded) {
        EXPECT_EQ(errors, "");
    } else if ((test.folder & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none) {
        EXPECT_EQ(errors, "[overlay] " + folder.string() + " is writable by other users, no overlay libraries loaded\n");
        EXPECT_EQ(out, "");
    } else {
        EXPECT_EQ(errors, "[overlay] ardwick.so is writable by other users, not loaded\n");
        EXPECT_EQ(out, "Overlay corpora: 0 from " + folder.string() + "\n");
    }
}

constexpr fs::perms rwx = fs::perms::owner_all;
constexpr fs::perms rx_others = fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
constexpr fs::perms file_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec;

INSTANTIATE_TEST_SUITE_P(
    Modes, PermissionsTest,
    ::testing::Values(Permissions{"private", rwx, file_mode, true},
                      Permissions{"readable_by_all", rwx | rx_others, file_mode | rx_others, true},
                      Permissions{"group_writable_folder", rwx | fs::perms::group_all, file_mode, false},
                      Permissions{"world_writable_folder", rwx | fs::perms::others_all, file_mode, false},
                      Permissions{"sticky_shared_folder", rwx | fs::perms::group_all | fs::perms::others_all |
                                                              fs::perms::sticky_bit,
                                  file_mode, false},
                      Permissions{"group_writable_file", rwx, file_mode | fs::perms::group_write, false},
                      Permissions{"world_writable_file", rwx, file_mode | fs::perms::others_write, false}),
    [](const ::testing::TestParamInfo<Permissions>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace overlays_testing
