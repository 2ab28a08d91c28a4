/*
 * Drives a ModSession over a temporary mods folder with a fake game standing behind it. The
 * fixture builds the session and counts the questions and applications that commit sends to the
 * game. Tests write the mods first, call start, change the library and then commit, comparing what
 * is served (resolution) with what is chosen (wanted). The last two tests leave the session aside
 * and check the folder lookup and the startup summary.
 */
#include "profiles/zorvik/mods/mod_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "profiles/zorvik/mods/mod_folder_format.h"
#include "tests/profiles/zorvik/mods/disc_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using zorvik::mods::ModSession;
using zorvik::mods::Resolution;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

namespace {

class Session : public ::testing::Test {
protected:
    // An empty choices path stands for mods.ini in the temporary folder. The callbacks capture
    // this fixture, so the session must not outlive it.
    ModSession make(std::optional<std::string> disabled_by = std::nullopt, fs::path choices = {}) {
        ModSession::Paths paths{root / "mods", choices.empty() ? root / "mods.ini" : choices, disabled_by};
        ModSession::Game game;
        game.can_apply_live = [this](const Resolution& r) {
            ++asked;
            return r.files.size() < 2;  // a second replaced file "moves the archive"
        };
        // Each call is recorded, so the size of applied tells whether a commit reached the game.
        game.apply = [this](const Resolution& r) { applied.push_back(r); };
        return ModSession(format, paths, game);
    }

    TempFolder root;
    zorvik::mods::vrel::ModFolderFormat format{0x100};
    int asked = 0;
    std::vector<Resolution> applied;
};

TEST_F(Session, CommitAppliesLiveOrLeavesARestartPending) {
    write_test_file(root / "mods" / "a" / "0001", "a");
    write_test_file(root / "mods" / "b" / "0002", "b");
    ModSession s = make();
    s.start();
    // Start applies once even though no mod is enabled, so every later count in these tests begins
    // at 1.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(applied[0].empty());
    EXPECT_FALSE(fs::exists(root / "mods.ini"));  // nothing is saved at start

    s.library.set_enabled("a", true);
    s.commit();
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_FALSE(s.restart_pending());
    EXPECT_TRUE(fs::exists(root / "mods.ini"));

    s.library.set_enabled("b", true);
    s.commit();
    // The game refused two replaced files, so apply is not called: resolution still holds the one
    // served file while wanted already holds both.
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_TRUE(s.restart_pending());
    EXPECT_EQ(s.resolution.files.size(), 1u);
    EXPECT_EQ(s.wanted.files.size(), 2u);

    // Back to the served files: the restart is no longer needed, and the
    // overlay is not called for what it already serves.
    s.library.set_enabled("b", false);
    s.commit();
    EXPECT_FALSE(s.restart_pending());
    EXPECT_EQ(applied.size(), 2u);

    // Only the order of two mods without a shared entry: no call at all.
    const int asked_before = asked;
    s.library.move("a", 1);
    s.commit();
    EXPECT_EQ(asked, asked_before);
    EXPECT_EQ(applied.size(), 2u);
}

TEST_F(Session, ModsOffForTheRunServeNothingButSaveChoices) {
    write_test_file(root / "mods" / "a" / "0001", "a");
    ModSession s = make("ZORVIK_NO_MODS");
    s.start();
    s.library.set_enabled("a", true);
    s.commit();
    // Switching mods off keeps wanted empty as well, not just resolution, so the two agree and no
    // restart is due.
    EXPECT_TRUE(s.wanted.empty());
    EXPECT_TRUE(s.resolution.empty());
    EXPECT_FALSE(s.restart_pending());
    EXPECT_TRUE(fs::exists(root / "mods.ini"));
}

TEST_F(Session, AFailedSaveIsKeptAndLoggedWhileChoicesApply) {
    write_test_file(root / "mods" / "a" / "0001", "a");
    // A plain file takes the place of the parent folder, so mods.ini cannot be created beneath it.
    write_test_file(root / "blocked", "a file where the data folder should be");
    ModSession s = make(std::nullopt, root / "blocked" / "mods.ini");
    s.start();
    s.library.set_enabled("a", true);
    ::testing::internal::CaptureStderr();
    s.commit();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, which makes this a prefix test that does
    // not depend on the rest of the message.
    EXPECT_EQ(s.error.rfind("cannot ", 0), 0u) << s.error;
    EXPECT_NE(err.find("[mods] " + s.error + "\n"), std::string::npos) << err;
    // The failed save does not hold back the choice: the mod is resolved and applied as usual.
    EXPECT_EQ(s.resolution.files.size(), 1u);
    EXPECT_EQ(applied.size(), 2u);
    // A later successful save empties it.
    s.paths.choices_file = root / "mods.ini";
    s.commit();
    EXPECT_EQ(s.error, "");
}

TEST_F(Session, ModsFolderFollowsTheVariable) {
    const fs::path data = vosk::testing::process_data_folder();
    // A variable that is set but empty counts as unset and gives the default folder.
    setenv("ZORVIK_MODS_DIR", "", 1);
    EXPECT_EQ(zorvik::mods::mods_directory(), data / "mods");
    unsetenv("ZORVIK_MODS_DIR");
    EXPECT_EQ(zorvik::mods::mods_directory(), data / "mods");
    setenv("ZORVIK_MODS_DIR", (root / "elsewhere").c_str(), 1);
    EXPECT_EQ(zorvik::mods::mods_directory(), root / "elsewhere");
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("ZORVIK_MODS_DIR");
}

TEST_F(Session, SummaryOfAnAppliedResolution) {
    zorvik::mods::vrel::Directory disc;
    disc.starts = {1, 2, 3};
    struct Case {
        Resolution resolution;
        std::string line;
    };
    Resolution one;
    one.files[1] = {"a", root / "x"};
    one.patches[0] = {{"b", root / "y"}};
    for (const Case& c : {Case{Resolution{}, "[mods] no mod changes the game's files\n"},
                          Case{one, "[mods] 1 file(s) replaced, 1 patched\n"}}) {
        ::testing::internal::CaptureStdout();
        zorvik::mods::log_resolution(c.resolution, nullptr, disc, format, nullptr);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Only the first line is compared here, because a resolution with content may print more
        // after it; an empty one must print nothing else.
        EXPECT_EQ(out.substr(0, c.line.size()), c.line);
        if (c.resolution.empty()) {
            EXPECT_EQ(out, c.line);
        }
    }
}

}  // namespace
