/*
 * Checks small wrappers around what the system tells a process: link targets, the path of its own
 * program, its arguments and its environment. Each hands back the system's bytes unchanged, and
 * failure shows as an empty path or as no value.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "tests/support/temp_folder.h"

namespace vosk::platform {
namespace {

TEST(ProcessTest, ReadsLinkTargetsOfAnyLength) {
    const vosk::testing::TempFolder temp;
    const std::filesystem::path folder = temp.path();
    // Around the first buffer size, where a cut name would look complete.
    for (const std::size_t length : {1u, 259u, 260u, 261u, 600u, 3000u}) {
        // Builds a target of exactly the wanted length: for 260 the string grows by twos to 261
        // and is then cut by one. The target need not exist, as a symbolic link stores its text
        // unchecked.
        std::string target = "/";
        while (target.size() < length) target += "d/";
        target.resize(length);
        const std::filesystem::path link = folder / ("link" + std::to_string(length));
        std::filesystem::create_symlink(target, link);
        EXPECT_EQ(read_link_target(link).native(), target) << length;
    }
    EXPECT_TRUE(read_link_target(folder / "missing").empty());
    // A folder is no link, and gives the same empty result as a missing name.
    EXPECT_TRUE(read_link_target(folder).empty());
    std::filesystem::remove_all(folder);
}

TEST(ProcessTest, ExecutablePathIsThisProgram) {
    const std::filesystem::path path = executable_path();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

TEST(ProcessTest, ArgumentsAsGiven) {
    char program[] = "vosk";
    char first[] = "--data-dir";
    // The byte 0xFF cannot occur in valid UTF-8, so any conversion on the way would change or
    // reject it.
    char second[] = "/tmp/\xFF";
    char* argv[] = {program, first, second, nullptr};
    EXPECT_EQ(command_line_arguments(3, argv), (std::vector<std::string>{"vosk", "--data-dir", "/tmp/\xFF"}));
    // The count decides how many arguments are taken, although argv holds two more before its
    // null.
    EXPECT_EQ(command_line_arguments(1, argv), (std::vector<std::string>{"vosk"}));
    EXPECT_TRUE(command_line_arguments(0, nullptr).empty());
}

TEST(EnvironmentTest, ReadsSetEmptyAndUnsetVariables) {
    ::setenv("VOSK_PLATFORM_TEST_VALUE", "x=1", 1);
    ::setenv("VOSK_PLATFORM_TEST_EMPTY", "", 1);
    ::unsetenv("VOSK_PLATFORM_TEST_UNSET");
    // The value contains an equals sign of its own and must not be cut there.
    EXPECT_EQ(environment_variable("VOSK_PLATFORM_TEST_VALUE"), "x=1");
    // Set but empty gives an empty string, which callers can tell from the nullopt of an unset
    // variable.
    EXPECT_EQ(environment_variable("VOSK_PLATFORM_TEST_EMPTY"), "");
    EXPECT_EQ(environment_variable("VOSK_PLATFORM_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(environment_variable(""), std::nullopt);
    EXPECT_EQ(environment_variable(nullptr), std::nullopt);
}

}  // namespace
}  // namespace vosk::platform
