// The Mods tab's import screens over real folders: the review's rows, the
// copy and its log lines, dropped paths, and a hostile download.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "tests/profiles/zorvik/game/stdout_capture.h"
#include "tests/profiles/zorvik/ui/data/mods_fixture.h"
#include "tests/support/copy_gate.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;
using game::testing::StdoutCapture;
using vosk::testing::read_test_file;
using vosk::testing::write_test_file;

// Runs the import from folder choice to result against real folders below a temporary root. The
// tests write a download, start the session, then hand the folder to check_import_folder, which
// fills the shared page record and opens the review (screen 3). Enter starts the copy, which
// passes through the progress screen (5) while it runs and ends on the result (4); "Done" leads
// back to the list (0). start() has to come before any use of session(). Checks read the page
// record, the drawn text, the log on stdout and the files on disk.
mods::ImportCandidate candidate(const char* type, bool installed, const char* problem = "") {
    mods::ImportCandidate c;
    c.mod.type = type;
    c.mod.problem = problem;
    c.installed = installed;
    return c;
}

TEST(ModImportTexts, RowsOfTheReview) {
    mods::ImportCheck one;
    one.candidates = {candidate("Files", false)};
    mods::ImportCheck two = one;
    // One candidate is new and one is installed, so the label turns plural by the count, while the
    // backup sentence appears because one of the two replaces something.
    two.candidates.push_back(candidate("Patch", true));
    EXPECT_STREQ(import_row_label(one), "Import this mod");
    EXPECT_STREQ(import_row_label(two), "Import these mods");
    EXPECT_EQ(import_row_description(one), "Copies them into the mods folder, turned off; turn them on in the list. ");
    EXPECT_EQ(import_row_description(two),
              "Copies them into the mods folder, turned off; turn them on in the list. A mod installed under the same "
              "folder name moves to mods/.backup; nothing is deleted.");
    EXPECT_EQ(candidate_value(candidate("Files", false)), "Files");
    EXPECT_EQ(candidate_value(candidate("Files", true)), "Files, replaces the installed one");
    // A problem outranks the replacement note: this candidate is installed too, yet only "cannot
    // be used here" is shown.
    EXPECT_EQ(candidate_value(candidate("Code", true, "No.")), "Code, cannot be used here");
}

TEST(ModImportTexts, StartFolder) {
    vosk::testing::TempFolder home;
    EXPECT_EQ(import_start_folder({}, home.path()), home.path());
    // The name has to match whole; a folder that merely begins with "Downloads" still leaves the
    // home folder as the start.
    write_test_file(home / "Downloads-not" / "x", "");
    EXPECT_EQ(import_start_folder({}, home.path()), home.path());
    write_test_file(home / "Downloads" / "x", "");
    EXPECT_EQ(import_start_folder({}, home.path()), home / "Downloads");
    // The folder used last wins over Downloads. It was never created here, so it is handed back
    // without a look at the disk.
    EXPECT_EQ(import_start_folder(home / "elsewhere", home.path()), home / "elsewhere");
}

using ModImport = ModsPageTest;

TEST_F(ModImport, TwoModsAreCheckedCopiedTurnedOffAndListed) {
    add_files_mod("old", {"0601"});
    write_test_file(root / "download" / "old" / "0601", "new");  // same folder name as an installed one
    write_test_file(root / "download" / "fresh" / "0700p", "patch");
    start();
    // Opened after start(), so that the exact comparison below sees the line of the check alone.
    // Each take() hands out only what was printed since the one before.
    StdoutCapture out;
    check_import_folder(session(), root / "download");
    EXPECT_EQ(out.take(), "[mods] import from " + (root / "download").string() + ": 2 mods found\n");
    ASSERT_EQ(mods_page_state().screen, 3);
    settle();
    std::string text = drawn_text();
    // drawn_text() carries no spaces, so expected phrases go through squeezed() or are written
    // without them.
    EXPECT_NE(text.find(squeezed("old Files, replaces the installed one")), std::string::npos) << text;
    EXPECT_NE(text.find(squeezed("fresh Patch")), std::string::npos) << text;
    EXPECT_NE(text.find("Importthesemods"), std::string::npos) << text;
    EXPECT_NE(layer().description().find("moves to mods/.backup"), std::string::npos) << layer().description();

    // The focus is on the import row after settle(). A copy this small reaches the result within
    // the two frames press() draws.
    press(ImGuiKey_Enter);
    EXPECT_EQ(out.take(), "[mods] imported 2 mod(s)\n");
    ASSERT_EQ(mods_page_state().screen, 4);
    EXPECT_EQ(read_test_file(mods_folder() / "old" / "0601"), "new");
    ASSERT_EQ(mods_page_state().result.moved_aside.size(), 1u);
    // add_files_mod writes the id followed by the file name, so "old0601" proves that the
    // installed copy was kept, not the incoming "new".
    EXPECT_EQ(read_test_file(mods_page_state().result.moved_aside[0] / "0601"), "old0601");
    EXPECT_EQ(session().library.mods().size(), 2u);
    for (const mods::Mod& mod : session().library.mods()) EXPECT_FALSE(session().library.choice(mod.id).enabled);
    text = drawn_text();
    EXPECT_NE(text.find(squeezed("Imported 2 mods, off for now")), std::string::npos) << text;
    EXPECT_NE(text.find("Kept"), std::string::npos) << text;

    // Done: the list with the focus on its first row.
    settle();
    press(ImGuiKey_Enter);
    EXPECT_EQ(mods_page_state().screen, 0);
    settle();
    // rfind with position 0 can match only at the start, so this asks whether the help line begins
    // with the text.
    EXPECT_EQ(layer().description().rfind("Off: the game reads only its own files", 0), 0u) << layer().description();
}

TEST_F(ModImport, OneModReadsImportThisModAndNoCandidateShowsTheProblem) {
    // The chosen folder is itself the mod here; in the test above the mods were its subfolders.
    write_test_file(root / "one" / "0601", "x");
    write_test_file(root / "nothing" / "readme.txt", "x");
    start();
    check_import_folder(session(), root / "one");
    settle();
    EXPECT_NE(drawn_text().find("Importthismod"), std::string::npos);
    EXPECT_EQ(layer().description(), "Copies them into the mods folder, turned off; turn them on in the list. ");

    StdoutCapture out;
    // Checked while the first review is still open: the new check takes its place, and with no
    // candidate the focus falls on the row that leads back.
    check_import_folder(session(), root / "nothing");
    EXPECT_NE(out.take().find(": No mod here: a mod is a folder with a mod.ini"), std::string::npos);
    settle();
    const std::string text = drawn_text();
    EXPECT_EQ(text.find("Import"), text.find("Importmods"));  // only the section title
    EXPECT_EQ(layer().description(), "Back to the folders.");
    // Back returns to the chooser, in the folder last shown.
    mods_page_state().last_folder = root / "nothing";
    page(true);
    ASSERT_EQ(mods_page_state().screen, 2);
    ASSERT_TRUE(mods_page_state().browser);
    EXPECT_EQ(mods_page_state().browser->folder(), root / "nothing");
}

TEST_F(ModImport, ADroppedFileIsCheckedAsItsFolderAtOnce) {
    write_test_file(root / "dl" / "0601", "x");
    start();
    mods_page_state().last_folder = root.path();
    open_browser();
    page();
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    // The event holds a bare pointer to the characters, so the string needs a name that lives
    // until the event was sent.
    const std::string file = (root / "dl" / "0601").string();
    drop.drop.data = file.c_str();
    ASSERT_TRUE(send(drop));
    // Opened after send() on purpose: the log line of the check still lands in it, so the check
    // runs in the next frame and not in the event handler.
    StdoutCapture out;
    page();
    EXPECT_EQ(mods_page_state().screen, 3);
    EXPECT_EQ(mods_page_state().check.folder, root / "dl");
    // A drop leaves the chooser's remembered folder alone; only the checked folder is the dropped
    // file's parent.
    EXPECT_EQ(mods_page_state().last_folder, root.path());
    EXPECT_FALSE(mods_page_state().browser);
    EXPECT_NE(out.take().find(": 1 mod found"), std::string::npos);
}

// Every path under `top` except `skip`, with what it holds (a link's target).
std::map<fs::path, std::string> tree(const fs::path& top, const fs::path& skip) {
    // Keyed by path, so two snapshots compare equal whatever order the directory was read in.
    std::map<fs::path, std::string> found;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        // The skipped folder is neither recorded nor entered. An empty `skip` equals no entry, so
        // the whole tree is listed.
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        // Links are asked for first because is_regular_file follows them: a link to secret.txt
        // would otherwise be recorded as a file holding "secret".
        if (it->is_symlink()) {
            found[it->path()] = "-> " + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            found[it->path()] = read_test_file(it->path());
        } else {
            found[it->path()] = "/";
        }
    }
    return found;
}

TEST_F(ModImport, AHostileDownloadWritesNothingOutsideTheModsFolder) {
    const fs::path dl = root / "evil";
    // Kept below the test's root, so that the snapshots of everything but the mods folder cover
    // it.
    write_test_file(root / "outside" / "secret.txt", "secret");
    // A mod.ini naming files up the tree and by absolute paths.
    write_test_file(dl / "climb" / "mod.ini",
                    "[MOD INFO]\nName=Climb\nType=File\nVersion=HD\nFiles=../../outside/secret.txt;" +
                        (root / "outside" / "secret.txt").string() + "\nTarget=0601;0602\n");
    // Links to a file and a folder outside, and one climbing out by name.
    write_test_file(dl / "linked" / "0601", "ok");
    fs::create_symlink(root / "outside" / "secret.txt", dl / "linked" / "0602");
    fs::create_symlink(root / "outside", dl / "linked" / "files");
    // Two levels up from evil/linked is the root, and so it is from mods/linked: the link would
    // reach the same folder from the copy as well.
    fs::create_symlink("../../outside", dl / "linked" / "up");
    fs::create_symlink(root / "outside", dl / "aside");
    start();
    // Taken after start(), so that whatever the session wrote at its start does not count as a
    // change made by the import.
    const auto before = tree(root.path(), mods_folder());
    check_import_folder(session(), dl);
    settle();
    press(ImGuiKey_Enter);
    ASSERT_EQ(mods_page_state().screen, 4);
    auto after = tree(root.path(), mods_folder());
    after.erase(root / "mods.ini");  // the choices the rescan wrote
    EXPECT_EQ(after, before);
    // Inside, no link came along.
    for (auto it = fs::recursive_directory_iterator(mods_folder()); it != fs::recursive_directory_iterator(); ++it) {
        EXPECT_FALSE(it->is_symlink()) << it->path();
    }
    EXPECT_EQ(read_test_file(mods_folder() / "linked" / "0601"), "ok");
    // symlink_status looks at the link itself, so a link whose target is missing would be noticed
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mods_folder() / "linked" / "0602")));
    // The climbing mod came in as a mod that cannot be used.
    const mods::Mod* climb = session().library.find("climb");
    ASSERT_NE(climb, nullptr);
    EXPECT_FALSE(climb->problem.empty());

    // A folder chosen by a path ending in ".." or ".": its name would climb
    // out of the mods folder or be the folder itself, and is refused.
    fs::create_directories(dl / "linked" / "sub");
    for (const fs::path& chosen : {dl / "linked" / "sub" / "..", dl / "linked" / "."}) {
        const auto inside = tree(mods_folder(), {});
        const auto outside = tree(root.path(), mods_folder());
        open_mods_screen(0);
        check_import_folder(session(), chosen);
        // The check still offers the folder as a mod; the refusal comes with the copy, which is
        // why the result screen is reached with an error and an empty list.
        ASSERT_EQ(mods_page_state().check.candidates.size(), 1u) << chosen;
        settle();
        press(ImGuiKey_Enter);
        ASSERT_EQ(mods_page_state().screen, 4);
        EXPECT_TRUE(mods_page_state().result.imported.empty()) << chosen;
        EXPECT_EQ(mods_page_state().result.error.rfind("Cannot copy ", 0), 0u) << mods_page_state().result.error;
        settle();
        EXPECT_NE(drawn_text().find("Problem"), std::string::npos);
        EXPECT_EQ(drawn_text().find("Imported"), std::string::npos);
        EXPECT_EQ(tree(mods_folder(), {}), inside);
        EXPECT_EQ(tree(root.path(), mods_folder()), outside);
    }
}

// A 1 GiB mod (sparse) is copied off the frame: while the copy stands
// half-way the tab goes on drawing frames with its progress, and once it
// ended the result shows and the list holds the mod.
TEST_F(ModImport, ALargeImportCopiesOffTheFrameWhileTheTabKeepsDrawing) {
    constexpr off_t gib = off_t(1) << 30;
    fs::create_directories(root / "download" / "big");
    // A sparse file has the full length without its data taking up the disk. 2^30 bytes are 1.07
    // decimal gigabytes, drawn as "1.1 GB" below.
    vosk::testing::make_sparse_file(root / "download" / "big" / "0601", gib);
    start();
    StdoutCapture out;
    check_import_folder(session(), root / "download" / "big");
    settle();
    // Has to stand before Enter is pressed, or the copy could be past its first file by the time
    // the gate exists.
    vosk::testing::CopyGate gate;
    press(ImGuiKey_Enter);
    ASSERT_EQ(mods_page_state().screen, 5);
    int frames = 0;
    // Goes on until both hold: 20 frames were drawn and the copy is at the gate. Reached at frame
    // 3, it still draws 20; reached at frame 500, it stops there.
    for (; frames < 20 || !gate.reached(); ++frames) {
        page();
        ASSERT_EQ(mods_page_state().screen, 5) << "the copy ended behind the gate";
        if (frames > 200000) FAIL() << "the copy never reached its first file";
        if (!gate.reached()) std::this_thread::yield();
    }
    const std::string text = drawn_text();
    EXPECT_NE(text.find(squeezed("Import mods")), std::string::npos) << text;
    EXPECT_NE(text.find(squeezed("of 1.1 GB")), std::string::npos) << text;
    EXPECT_NE(text.find(squeezed("Copying into the mods folder.")), std::string::npos) << text;
    EXPECT_TRUE(mod_import_busy());  // the menu stays open meanwhile
    gate.release();
    for (int i = 0; mods_page_state().screen == 5; ++i) {
        ASSERT_LT(i, 1000000) << "the copy did not end";
        page();
        std::this_thread::yield();
    }
    EXPECT_EQ(mods_page_state().screen, 4);
    EXPECT_FALSE(mod_import_busy());
    // Searched for rather than compared whole, since the capture also holds the line of the check.
    EXPECT_EQ(out.take().find("[mods] imported 1 mod(s)\n") != std::string::npos, true);
    EXPECT_EQ(fs::file_size(mods_folder() / "big" / "0601"), std::uintmax_t(gib));
    EXPECT_EQ(session().library.mods().size(), 1u);
}

}  // namespace
}  // namespace zorvik::ui::testing
