/*
 * Checks the copying of an existing data folder into a new one, from the bare copy through the
 * console command to the question asked on screen. The fixture builds a small source tree and
 * names a target that does not exist; results are compared as sorted listings of the whole target,
 * so stray files show up as well as lacking ones. The offer tests install screen hooks whose
 * answers and failures are set per test. These hooks are process-wide and point into a local
 * object, which removes them when it is destroyed.
 */
#include "profiles/zorvik/install/user_data_copy.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installer_dialogs.h"
#include "profiles/zorvik/install/setup_screens.h"
#include "tests/support/temp_folder.h"

namespace zorvik::install {
namespace {

namespace fs = std::filesystem;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Every file under the folder as "relative=content", sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // Works on the text of the path alone, so a link keeps its own name and is not resolved to
        // what it points at.
        const std::string name = entry.path().lexically_relative(folder).string();
        // Must be tested first: is_directory() follows links, so a link to a folder would
        // otherwise be listed as a plain folder. A trailing "@" marks a link, even a dangling one,
        // and its content is not read.
        if (entry.is_symlink()) {
            files.push_back(name + "@");
        } else if (entry.is_directory()) {
            files.push_back(name + "/");
        } else {
            files.push_back(name + "=" + read_test_file(entry.path()));
        }
    }
    // Directory iteration has no guaranteed order, so the list is sorted to make comparisons
    // stable.
    std::sort(files.begin(), files.end());
    return files;
}

using Tree = std::vector<std::string>;

bool ends_with(const std::string& text, const std::string& end) {
    // The size test guards the subtraction, which is unsigned and would wrap around if the text
    // were shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The source holds three files of 20, 3 and 4 bytes, the last one four folders deep. Source and
// target lie in separate temporary folders, so neither contains the other. The target is left for
// the copy to create, and tests that need something in it make it first.
class UserDataCopy : public ::testing::Test {
protected:
    void SetUp() override {
        source = from.path() / "per-user";
        target = to.path() / "portable";
        fs::create_directories(source / "ms0" / "PSP" / "SAVEDATA" / "SAVE0");
        write_test_file(source / "settings.ini", "disc_image=disc.iso\n");
        write_test_file(source / "EBOOT.ELF", "elf");
        write_test_file(source / "ms0" / "PSP" / "SAVEDATA" / "SAVE0" / "DATA.BIN", "save");
    }

    TempFolder from;
    TempFolder to;
    fs::path source;
    fs::path target;
};

TEST_F(UserDataCopy, CopiesWhatTheTargetLacksAndNeverOverwrites) {
    fs::create_directories(target);
    // The source has a file of this name with other content, so an overwrite would show in the
    // listing.
    write_test_file(target / "settings.ini", "mine");
    Calls calls;
    const std::uint64_t count = copy_user_data(source, target, [&](std::uint64_t done, std::uint64_t total) {
        calls.push_back({done, total});
    });
    // Two of the three files are copied, since settings.ini is already there.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(tree(target), (Tree{"EBOOT.ELF=elf", "ms0/", "ms0/PSP/", "ms0/PSP/SAVEDATA/", "ms0/PSP/SAVEDATA/SAVE0/",
                                  "ms0/PSP/SAVEDATA/SAVE0/DATA.BIN=save", "settings.ini=mine"}));
    // The kept settings.ini counts neither in the files nor in the total.
    ASSERT_FALSE(calls.empty());
    // The seven bytes are "elf" (3) and "save" (4); the 20 bytes of the skipped settings.ini are
    // left out. The total must therefore be known before the first report and stay the same in
    // every later one.
    EXPECT_EQ(calls.back(), (std::pair<std::uint64_t, std::uint64_t>{7, 7}));
    for (const auto& [done, total] : calls) EXPECT_EQ(total, 7u);
    // This seven counts entries, not bytes: three files and four folders.
    EXPECT_EQ(tree(source).size(), 7u);  // the source is unchanged
}

TEST_F(UserDataCopy, EmptyTreeCopiesFoldersOnly) {
    const fs::path empty = from.path() / "empty";
    fs::create_directories(empty / "ms0" / "PSP");
    Calls calls;
    EXPECT_EQ(copy_user_data(empty, target, [&](std::uint64_t d, std::uint64_t t) { calls.push_back({d, t}); }), 0u);
    // Even with nothing to copy there is one report, 0 of 0, so a progress receiver has to cope
    // with a total of zero.
    EXPECT_EQ(calls, (Calls{{0, 0}}));
    EXPECT_EQ(tree(target), (Tree{"ms0/", "ms0/PSP/"}));
}

TEST_F(UserDataCopy, FailureInTheThirdFileUndoesTheFirstTwo) {
    // Adds a fourth file, so the third one is not the last and the failure strikes in the middle
    // of the copy.
    write_test_file(source / "mods.ini", "m");
    int pieces = 0;
    const auto failing = [&](std::uint64_t, std::uint64_t) {
        // Throwing from the progress callback plays a write error. The same exception must come
        // out of copy_user_data after the clean-up.
        if (++pieces == 3) throw std::runtime_error("disk full");
    };
    EXPECT_THROW(copy_user_data(source, target, failing), std::runtime_error);
    // Only the folders stay; no file and no ".part" is left.
    EXPECT_EQ(tree(target), (Tree{"ms0/", "ms0/PSP/", "ms0/PSP/SAVEDATA/", "ms0/PSP/SAVEDATA/SAVE0/"}));
}

TEST_F(UserDataCopy, LinksAreNotFollowed) {
    const TempFolder outside;
    write_test_file(outside.path() / "secret", "not user data");
    fs::create_directories(outside.path() / "folder");
    write_test_file(outside.path() / "folder" / "inner", "also not");
    // Three kinds of link follow: to a file, to a folder, and one with a relative path that climbs
    // out of the tree. A link is stored as plain text, so its destination need not exist.
    fs::create_symlink(outside.path() / "secret", source / "linked_file");
    fs::create_directory_symlink(outside.path() / "folder", source / "linked_folder");
    fs::create_symlink("../../../../etc/passwd", source / "ms0" / "escape");

    // A dangling link already in the target is an entry the copy must keep.
    fs::create_directories(target);
    // fs::exists() follows links and reports false for this one, so a check with it alone would
    // take the name for free.
    fs::create_symlink(outside.path() / "gone", target / "EBOOT.ELF");

    // settings.ini and DATA.BIN are the two. EBOOT.ELF is skipped because of the link in the
    // target, and the three links in the source are neither copied nor counted.
    EXPECT_EQ(copy_user_data(source, target, {}), 2u);
    EXPECT_EQ(tree(target), (Tree{"EBOOT.ELF@", "ms0/", "ms0/PSP/", "ms0/PSP/SAVEDATA/", "ms0/PSP/SAVEDATA/SAVE0/",
                                  "ms0/PSP/SAVEDATA/SAVE0/DATA.BIN=save", "settings.ini=disc_image=disc.iso\n"}));
    // Writing through the dangling link would have created this file outside the target.
    EXPECT_FALSE(fs::exists(outside.path() / "gone"));
}

TEST_F(UserDataCopy, ConsoleRunReportsAndReturnsTheExitCode) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(copy_user_data_on_console(source, target), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ends_with(out, "Copying your data: 100%\nCopied 3 files into " + target.string() + "; " +
                                   source.string() + " is unchanged.\n"))
        << out;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(out.rfind("Copying your data: ", 0), 0u);

    // Only settings.ini, EBOOT.ELF and ms0 count as data to copy.
    const fs::path mods_only = from.path() / "mods-only";
    fs::create_directories(mods_only / "mods");
    ::testing::internal::CaptureStderr();
    // All three refusals return 1 and write one line each, in this order: a folder without
    // recognised data, an empty path, and a target that is the source itself.
    EXPECT_EQ(copy_user_data_on_console(mods_only, target), 1);
    EXPECT_EQ(copy_user_data_on_console({}, target), 1);
    // The added "." makes the two paths differ as text, so the match has to be made on the folder
    // they name. The message repeats the target as it was passed in.
    EXPECT_EQ(copy_user_data_on_console(source, source / "."), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Project Vosk: no data to copy in " + mods_only.string() +
                  "\nProject Vosk: no data to copy in \nProject Vosk: " + (source / ".").string() +
                  " is already the data folder in use\n");
}

TEST_F(UserDataCopy, ConsoleFailureIsReportedAndLeavesTheTargetAsItWas) {
    // ms0 is a file in the target, so the source's ms0 folder cannot be made.
    fs::create_directories(target);
    write_test_file(target / "ms0", "in the way");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(copy_user_data_on_console(source, target), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Project Vosk: copy failed: ", 0), 0u) << err;
    EXPECT_NE(err.find("\nWhat was copied has been removed again.\n"), std::string::npos) << err;
    // The whole listing is compared, so this also shows that settings.ini and EBOOT.ELF are not
    // left behind and that the blocking file keeps its content.
    EXPECT_EQ(tree(target), (Tree{"ms0=in the way"}));
}

TEST(CopiedFilesText, SingularOnlyForOne) {
    EXPECT_EQ(copied_files_text(0, "/d"), "Copied 0 files into /d");
    EXPECT_EQ(copied_files_text(1, "/d"), "Copied 1 file into /d");
    EXPECT_EQ(copied_files_text(2, "/d"), "Copied 2 files into /d");
}

// The question's screen answers and the progress screen's behaviour.
struct Screens {
    // Fields can be set before or after install(), because the hooks read them through this object
    // when they are called.
    ChoiceAnswer answer = ChoiceAnswer::no_display;
    // While false, the progress hook returns false without running the task, which tells the
    // caller to do the copy another way.
    bool progress_screen = false;
    // cancel and fail make the first progress report throw. cancel is tested first, so it wins if
    // both are set.
    bool cancel = false;
    bool fail = false;
    // Titles and texts in the order they were shown, with the parts joined by "|".
    std::vector<std::string> asked;

    // The hooks hold a pointer to this object and would dangle if they outlived it. For the same
    // reason the object must not be copied or moved after install().
    ~Screens() { set_setup_screen_hooks({}); }

    void install() {
        SetupScreenHooks hooks;
        hooks.ask_choice = [this](const std::string& title, const std::string& message, const std::string& first,
                                  const std::string& second) {
            asked.push_back(title + "|" + first + "|" + second + "|" + message);
            return answer;
        };
        hooks.run_with_progress = [this](const std::string& title, const ProgressTask& task) {
            if (!progress_screen) return false;
            asked.push_back("progress " + title);
            // The task runs on the calling thread, so an exception thrown by the progress callback
            // can travel through the task and this hook to whoever started the copy.
            task([this](const std::string&, std::uint64_t, std::uint64_t) {
                if (cancel) throw InstallCancelled();
                if (fail) throw std::runtime_error("disk full");
            });
            return true;
        };
        hooks.show_problem = [this](const std::string& title, const std::string& message, bool) {
            asked.push_back("problem " + title + "|" + message);
            return ProblemAnswer::closed;
        };
        set_setup_screen_hooks(hooks);
    }
};

TEST_F(UserDataCopy, OfferAsksAndCopiesOnTheProgressScreen) {
    Screens screens;
    screens.answer = ChoiceAnswer::first;
    screens.progress_screen = true;
    screens.install();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(offer_user_data_copy(source, target));
    // Matches the complete output: with a progress screen, no percentages go to the console.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[data] Copied 3 files into " + target.string() + "\n");
    // An ASSERT, because the lines below index into the vector and must not run if it is shorter.
    ASSERT_EQ(screens.asked.size(), 2u);
    EXPECT_EQ(screens.asked[0],
              "Use your existing data?|Copy my data|Start empty|This copy of Project Vosk is portable: it keeps its "
              "settings, saves and game data in\n" +
                  target.string() +
                  "\n\nwhich is empty. Project Vosk is also set up on this computer, with its data in\n" +
                  source.string() +
                  "\n\nCopy that data here to keep playing with your saves and settings? The original stays where it "
                  "is and is not changed.");
    EXPECT_EQ(screens.asked[1], "progress Copying your data");
    EXPECT_TRUE(fs::is_regular_file(target / "EBOOT.ELF"));
}

TEST_F(UserDataCopy, OfferAnswersDecideWhetherToGoOn) {
    // The first three fields set up the screens; goes_on is the expected return value, and copied
    // says whether EBOOT.ELF should then be in the target.
    struct Case {
        ChoiceAnswer answer;
        bool cancel;
        bool fail;
        bool goes_on;
        bool copied;
    };
    const Case cases[] = {
        {ChoiceAnswer::second, false, false, true, false},  // start empty
        {ChoiceAnswer::closed, false, false, false, false},
        {ChoiceAnswer::first, true, false, true, false},   // a cancelled copy still starts
        {ChoiceAnswer::first, false, true, false, false},  // a failed one is reported and ends
    };
    // All rows share one target. That works because no row leaves EBOOT.ELF behind, so each starts
    // without it. The Screens object is destroyed at the end of each round, which clears its hooks
    // before the next is installed.
    for (const Case& c : cases) {
        Screens screens;
        screens.answer = c.answer;
        screens.progress_screen = true;
        screens.cancel = c.cancel;
        screens.fail = c.fail;
        screens.install();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(offer_user_data_copy(source, target), c.goes_on);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::exists(target / "EBOOT.ELF"), c.copied);
        if (c.cancel) {
            EXPECT_EQ(out, "[data] copy cancelled; nothing was kept\n");
        }
        if (c.fail) {
            const std::string problem =
                "Project Vosk could not copy your data:\ndisk full\n\nWhat it had copied was removed again; the "
                "original is unchanged.";
            EXPECT_EQ(err, "Copy failed: " + problem + "\n");
            // The report must be the last thing shown, after the question and the progress screen,
            // with the same text as on standard error.
            EXPECT_EQ(screens.asked.back(), "problem Copy failed|" + problem);
        }
    }
}

TEST_F(UserDataCopy, OfferWithoutAnyDisplayPrintsTheHintAndGoesOn) {
    // No hooks are installed here either, so there is no way to ask and the offer can only print a
    // hint.
    SDL_setenv_unsafe("ZORVIK_NO_RENDER", "1", 1);
    // As the start-up names the program and this run's folder.
    set_hint_command("/opt/vosk/Vosk --portable");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(offer_user_data_copy(source, target));
    // The command is kept process-wide, so it is set again here to keep this test's path out of
    // later hints.
    set_hint_command("Vosk");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[data] " + target.string() + " is empty; to copy the data in " + source.string() +
                  " into it, run /opt/vosk/Vosk --portable --copy-user-data\n");
    // Going on without an answer must not create the target folder either.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(UserDataCopy, OfferWithoutProgressScreenCopiesOnTheConsole) {
    Screens screens;
    // progress_screen stays false, so the question is answered on screen while the copy falls back
    // to printed percentages, which come before the closing "[data]" line.
    screens.answer = ChoiceAnswer::first;
    screens.install();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(offer_user_data_copy(source, target));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ends_with(out, "Copying your data: 100%\n[data] Copied 3 files into " + target.string() + "\n")) << out;
}

}  // namespace
}  // namespace zorvik::install
