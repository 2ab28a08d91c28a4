/*
 * Checks restarting by running the RESTART_PROBE program as a child and comparing its full output
 * with a text built here, because a successful restart replaces the process that asks for it.
 * PROBE_ACTION in the child's environment selects which requests it makes. The last two tests call
 * the restart functions inside the test process.
 */
#include "profiles/zorvik/install/restart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/install/child_process.h"

namespace zorvik::install {
namespace {

using testing::ChildResult;
using testing::run_child;

// Hex makes tabs, quotes, empty arguments and non-ASCII bytes comparable one by one: "\xC3\xA9"
// becomes "c3a9". The format must match what the probe prints.
std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string expected_report(const std::vector<std::string>& arguments, const std::string& game_dir) {
    // The restarted program is expected under its resolved path, not the spelling it was first
    // started with.
    std::string text = "first run\nrestarted\nprogram " + std::filesystem::canonical(RESTART_PROBE).string() + "\n";
    for (const std::string& argument : arguments) text += "arg [" + hex(argument) + "]\n";
    return text + "game_dir " + game_dir + "\ninherited_fd closed\n";
}

// Arguments a shell or a command line would mangle, and one of each kind the
// old quoting rules had to care about.
const std::vector<std::string> awkward_arguments = {
    "/games/Zorvik Saga/", "", "say \"hi\"", "C:\\Program Files\\Vosk\\", "tab\there", "--data-dir", "\xC3\xA9t\xC3\xA9",
};

TEST(Restart, StartsAgainWithTheSameArgumentsAndNoOpenDescriptors) {
    std::vector<std::string> argv = {RESTART_PROBE};
    argv.insert(argv.end(), awkward_arguments.begin(), awkward_arguments.end());
    const ChildResult result = run_child(argv, {{"PROBE_ACTION", "restart"}, {"ZORVIK_GAME_DIR", "/games/here"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, expected_report(awkward_arguments, "/games/here"));
}

TEST(Restart, SetupRestartPassesOnlyInstallAndDropsTheGameFolder) {
    // "both" shows that a setup request wins over a plain restart.
    for (const char* action : {"setup", "both"}) {
        const ChildResult result = run_child({RESTART_PROBE, "/games/Zorvik Saga", "--portable"},
                                             {{"PROBE_ACTION", action}, {"ZORVIK_GAME_DIR", "/games/Zorvik Saga"}});
        EXPECT_EQ(result.exit_code, 0) << action;
        EXPECT_EQ(result.output, expected_report({"--install"}, "unset")) << action;
    }
}

TEST(Restart, NoRequestNoRestart) {
    const ChildResult result = run_child({RESTART_PROBE, "x"}, {{"PROBE_ACTION", "none"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "first run\nno restart\n");
}

// The requests are process-wide and stay set, so this test needs a process in which nothing has
// made one before.
TEST(Restart, RequestsStartUnsetAndStaySet) {
    EXPECT_FALSE(restart_requested_on_exit());
    EXPECT_FALSE(setup_requested_on_exit());
    request_restart_on_exit();
    EXPECT_TRUE(restart_requested_on_exit());
    EXPECT_FALSE(setup_requested_on_exit());
    request_setup_on_exit();
    request_restart_on_exit();
    EXPECT_TRUE(restart_requested_on_exit());
    EXPECT_TRUE(setup_requested_on_exit());
}

TEST(Restart, FailedExecReturnsToTheCaller) {
    // exec_program() comes back only when the exec failed; clearing errno first ties ENOENT to
    // this call.
    errno = 0;
    exec_program("/nonexistent/vosk-restart-target", {"--install"});
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace zorvik::install
