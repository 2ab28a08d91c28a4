// The saves page: its rows, the back-up and export flows and their texts,
// drawn headless over a memory stick of the test's own.
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/savedata/save_text.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/profiles/zorvik/ui/data/saves_harness.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;


// A known save name is replaced by its label and any other name stands as it is, in the order
// given. The last two are joined by "and" with no comma before it, so three names give "A, B and
// C", two give "A and B", and an empty list gives an empty text.
TEST(SaveLabels, JoinWithCommasAndOneAndBeforeTheLast) {
    const struct {
        std::vector<std::string> names;
        const char* joined;
    } cases[] = {
        {{}, ""},
        {{"TQRZ04172"}, "Game data"},
        {{"TQRZ04172", "TQPL27936"}, "Game data and Game data (Europe)"},
        {{"TQRZ04172", "TQVX18264", "TQPL27936"}, "Game data, Game data (US) and Game data (Europe)"},
        {{"OTHER1", "TQVX18264", "OTHER2", "TQRZ04172"}, "OTHER1, Game data (US), OTHER2 and Game data"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_save_labels(c.names), c.joined);
}

using SavesRows = SavesPageTest;

TEST_F(SavesRows, WithoutAMemoryStickOnlyTheToggleAndTheBackupsFolderWork) {
    // Undoes the stick that SetUp set, so the page is drawn as if none had been found.
    savedata::set_memory_stick({});
    // The text comes back with its blanks squeezed out, which is why the searches below are for
    // "Importsave" and the like.
    const std::string shown = show();
    EXPECT_NE(shown.find("Importsave"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Openthebackupsfolder"), std::string::npos) << shown;
    // The rows take the focus as after a closed sub-screen; the first three
    // are disabled: Enter on them opens nothing.
    save_screen_state().focus_rows = true;
    show();
    // The help lines stand in the order of the rows: each round checks the focused row, tries
    // Enter on it and moves one down, so a row added or moved among these must be added or moved
    // here too.
    for (const char* help :
         {"Copy a save from a PSP memory stick, PPSSPP or another installation: choose its folder (TQRZ04172) or the "
          "PSP/SAVEDATA folder that holds it. A save it replaces is kept, not deleted.",
          "Copy your game data to a folder you choose, to take them to a PSP or another machine.",
          "Copy all of this game's saves, the install data included, to the backups folder or a folder you choose."}) {
        EXPECT_EQ(layer().description(), help);
        press(ImGuiKey_Enter);
        EXPECT_FALSE(save_screen_open());
        press(ImGuiKey_DownArrow);
    }
    ASSERT_TRUE(settings::current().backup_reminder);
    // The reminder has to be on beforehand, since this row is found by a help line that begins
    // with "On:". Enter then flips the setting in place and opens no sub-screen.
    ASSERT_TRUE(choose("On: the first time a new version of Project Vosk starts, it asks you to back up your saves, "
                       "with a button that does it for you."));
    EXPECT_FALSE(settings::current().backup_reminder);
    // file_text() waits for the settings writer first; a plain read could come before the new
    // value is in the file.
    EXPECT_NE(file_text(data_.path() / "settings.ini").find("saves.backup_reminder=0"), std::string::npos);
    EXPECT_FALSE(save_screen_open());
}

using SavesBackUp = SavesPageTest;

TEST_F(SavesBackUp, WithoutSavesTheScreenWarnsAndBothBackUpButtonsAreDisabled) {
    set_stage(Stage::back_up);
    const std::string shown = show();
    EXPECT_NE(shown.find("Thereisnosavetobackupyet."), std::string::npos) << shown;
    // The text alone does not show how it was drawn, so this looks for vertices in the warning
    // colour.
    EXPECT_FALSE(vertices_of(data_colours::warning).empty());
    // Past the toggle, which has the focus: both back-up rows do nothing.
    EXPECT_EQ(layer().description().rfind("On: every backup is a new folder", 0), 0u) << layer().description();
    // The second element is spelled out as a std::string because a loop over a braced list needs
    // one type for its elements, and the first is already a std::string.
    for (const std::string& help :
         {"Into " + shown_path(backups_folder()) + ".", std::string("Choose where the backup goes.")}) {
        press(ImGuiKey_DownArrow);
        EXPECT_EQ(layer().description(), help);
        press(ImGuiKey_Enter);
        EXPECT_EQ(save_screen_state().stage, Stage::back_up);
    }
    // Enter on a disabled row must not even create the folder.
    EXPECT_FALSE(fs::exists(backups_folder()));
}

TEST_F(SavesBackUp, TwoTimestampedBackupsInOneSecondGoToTwoFolders) {
    write_game_save("TQRZ04172");
    write_game_save("TQVX18264");
    write_game_save("TQPL27936");
    // The page takes its time from `wall`, which stands still here, so both rounds ask for the
    // same folder name. The first gets the stamp itself and the second the stamp with "-2" after
    // it.
    const std::string stamp = savedata::timestamp_for_path(wall);
    for (const std::string& expected : {stamp, stamp + "-2"}) {
        set_stage(Stage::back_up);
        show();
        ASSERT_TRUE(choose("Into " + shown_path(backups_folder()) + "."));
        // A reference to the page's one state, bound after the choice; the copy has ended by then,
        // within the frames that choose() drew.
        const SaveScreenState& state = save_screen_state();
        ASSERT_EQ(state.stage, Stage::back_up_result);
        ASSERT_TRUE(state.backup_result.ok) << state.backup_result.message;
        EXPECT_EQ(state.backup_result.folder, backups_folder() / expected);
        // The copy is compared byte for byte with the save on the stick, which is still there
        // after the backup.
        EXPECT_EQ(file_text(backups_folder() / expected / "TQVX18264" / "DATA.BIN"),
                  file_text(saves() / "TQVX18264" / "DATA.BIN"));
        const std::string shown = show();
        EXPECT_NE(shown.find("Gamedata,Gamedata(US)andGamedata(Europe)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Done"), std::string::npos);
        EXPECT_EQ(shown.find("Continue"), std::string::npos);
        press(ImGuiKey_Escape);
        // press() draws the page without Back, so it is this frame that hands Back to the result
        // screen. That closes the screen altogether instead of returning to the back-up one, and
        // the next round sets the stage anew.
        frame([&] { page(true); });
        EXPECT_FALSE(save_screen_open());
    }
}

// Without a timestamp the saves go straight into the chosen folder, so a folder there with the
// name of a save is a conflict. The file's content, "earlier", tells afterwards whether it was
// replaced.
TEST_F(SavesBackUp, AnUntimestampedBackupOverAnEarlierOneAsksFirst) {
    write_game_save("TQRZ04172", 1);
    settings::current().backup_timestamp = false;
    const fs::path target = data_.path() / "chosen";
    fs::create_directories(target / "TQRZ04172");
    vosk::testing::write_test_file(target / "TQRZ04172" / "DATA.BIN", "earlier");

    // Goes in below the folder browser, with the folder as if it had been chosen there.
    back_up_into(target);
    ASSERT_EQ(save_screen_state().stage, Stage::replace_backup);
    std::string shown = show();
    EXPECT_NE(shown.find("Replacetheearlierbackup?"), std::string::npos) << shown;
    EXPECT_NE(shown.find(squeezed(shown_path(target)) + "alreadyholdsabackupofGamedata."), std::string::npos)
        << shown;
    // The focus is on "Cancel": it goes back and copies nothing.
    EXPECT_EQ(layer().description(), "Keep the earlier backup.");
    press(ImGuiKey_Enter);
    EXPECT_EQ(save_screen_state().stage, Stage::back_up);
    EXPECT_EQ(file_text(target / "TQRZ04172" / "DATA.BIN"), "earlier");

    // Cancelling has settled nothing for later: the same target leads to the question again, and
    // this time the answer is to replace.
    back_up_into(target);
    show();
    ASSERT_TRUE(choose("The earlier backup there is replaced."));
    ASSERT_EQ(save_screen_state().stage, Stage::back_up_result);
    EXPECT_TRUE(save_screen_state().backup_result.ok) << save_screen_state().backup_result.message;
    // "earlier" has given way to the bytes of the save on the stick.
    EXPECT_EQ(file_text(target / "TQRZ04172" / "DATA.BIN"), file_text(saves() / "TQRZ04172" / "DATA.BIN"));

    // With the timestamp on, the same folder gets a new one inside it: the
    // earlier backup's conflicts are not asked about again.
    settings::current().backup_timestamp = true;
    back_up_into(target);
    ASSERT_EQ(save_screen_state().stage, Stage::back_up_result);
    // The conflicts found in the rounds before must be gone from the state, not merely passed
    // over.
    EXPECT_TRUE(save_screen_state().conflicts.empty());
    EXPECT_TRUE(save_screen_state().backup_result.ok) << save_screen_state().backup_result.message;
    EXPECT_EQ(save_screen_state().backup_result.folder, target / savedata::timestamp_for_path(wall));
}

TEST_F(SavesBackUp, ABrowserBackedOutOfReturnsToTheBackUpScreenButExportClosesInTheSameFrame) {
    write_game_save("TQRZ04172");
    // At the top folder the browser's Back leaves it.
    save_screen_state().last_folder = "/";
    set_stage(Stage::back_up);
    show();
    // The browser opens at the last folder, set to the root above, which has no parent for Back to
    // go up to.
    ASSERT_TRUE(choose("Choose where the backup goes."));
    ASSERT_EQ(save_screen_state().stage, Stage::back_up_browse);
    show();
    frame([&] { page(true); });
    EXPECT_EQ(save_screen_state().stage, Stage::back_up);

    open_browser(Stage::export_browse);
    show();
    // One frame and not show(): when saves_tab_screen() returns false, page() goes on to
    // save_rows() at once. A screen that closed a frame later would leave this frame without the
    // rows.
    frame([&] { page(true); });
    EXPECT_FALSE(save_screen_open());
    // The rows were drawn in that same frame.
    EXPECT_NE(squeezed(drawn_text()).find("Exportsave"), std::string::npos);
}

TEST_F(SavesBackUp, ADroppedFileStandsForItsFolder) {
    write_game_save("TQRZ04172");
    const fs::path target = data_.path() / "drop target";
    fs::create_directories(target);
    vosk::testing::write_test_file(target / "some file.txt", "x");
    open_browser(Stage::export_browse);
    show();
    // The event carries only a pointer to the text, so the string is kept in a variable that
    // outlives the frames drawn below.
    const std::string dropped = (target / "some file.txt").string();
    SDL_Event e{};
    e.type = SDL_EVENT_DROP_FILE;
    e.drop.data = dropped.c_str();
    send(e);
    show();
    const SaveScreenState& state = save_screen_state();
    ASSERT_EQ(state.stage, Stage::export_result);
    ASSERT_TRUE(state.export_result.ok) << state.export_result.message;
    // The export makes a new folder directly inside the one that holds the dropped file. The file
    // itself is only a pointer to the place.
    EXPECT_EQ(state.export_result.folder.parent_path(), target);
    // Inside the new folder the saves lie under PSP/SAVEDATA, as on a memory stick.
    EXPECT_EQ(file_text(state.export_result.folder / "PSP" / "SAVEDATA" / "TQRZ04172" / "DATA.BIN"),
              file_text(saves() / "TQRZ04172" / "DATA.BIN"));
}

using SavesExport = SavesPageTest;

// Unlike the back-up result, this list has no "and" before its last name, so it does not read like
// join_save_labels().
TEST_F(SavesExport, ExportedSavesAreListedWithCommasOnly) {
    for (const char* name : {"TQRZ04172", "TQVX18264", "TQPL27936"}) write_game_save(name);
    const fs::path target = data_.path() / "out";
    fs::create_directories(target);
    run_export(target);
    const std::string shown = show();
    EXPECT_NE(shown.find("ExportedGamedata,Gamedata(US),Gamedata(Europe)"), std::string::npos) << shown;
    // The stamp is added unsqueezed to a name that is squeezed, so this match also relies on the
    // stamp having no blanks in it.
    EXPECT_NE(shown.find("ZORVIKsaves" + savedata::timestamp_for_path(wall)), std::string::npos) << shown;
}

// Failed writes: the message as it stands, and under it the sandbox note
// only where the program runs sandboxed.
TEST_F(SavesExport, AFailureShowsTheFlatpakNoteOnlyWhenSandboxed) {
    write_game_save("TQRZ04172");
    const std::string note = "TheFlatpakcanreadyourfolders";
    // The order matters: the variable is set in the second round and stays set until the end of
    // the test, so the round without the sandbox has to come first.
    for (const bool sandboxed : {false, true}) {
        if (sandboxed) ::setenv("FLATPAK_ID", "org.example.Vosk", 1);
        // The target does not exist, and the export is expected to refuse it rather than create
        // it.
        run_export(data_.path() / "missing");
        std::string shown = show();
        EXPECT_NE(shown.find("NotexportedThefolder"), std::string::npos) << shown;
        // Checks both directions at once: the note has to be there when sandboxed and absent when
        // not.
        EXPECT_EQ(shown.find(note) != std::string::npos, sandboxed) << shown;

        save_screen_state().backup_target = data_.path() / "missing" / "deeper";
        // The failed result is made by the store itself, called with the folder of the saves as
        // the second argument, and put into the state by hand. The stage set below then only has
        // to show it, with no back-up flow run.
        save_screen_state().backup_result = savedata::back_up_saves(stick(), saves(), false);
        ASSERT_FALSE(save_screen_state().backup_result.ok);
        set_stage(Stage::back_up_result);
        shown = show();
        EXPECT_NE(shown.find("Notbackedup"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(note) != std::string::npos, sandboxed) << shown;
    }
    ::unsetenv("FLATPAK_ID");
}

}  // namespace
}  // namespace zorvik::ui::testing

namespace zorvik::ui::testing {
namespace {

// Nothing names a data folder: the backups go next to the memory stick.
TEST(SavesWithoutDataFolder, TheBackupsFolderIsBesideTheMemoryStick) {
    const KeptEnvironment kept;
    unset_variable("ZORVIK_DATA_DIR");
    unset_variable("HOME");
    unset_variable("XDG_DATA_HOME");
    // Comes after the variables are unset, so that the next lookup of the data folder finds none
    // of them.
    install::forget_data_directory();
    vosk::testing::TempFolder temp("vosk-saves");
    // For a stick at game/ms0 the answer is game/save-backups, its sibling. Only the paths are
    // compared, so neither folder has to exist.
    savedata::set_memory_stick(temp.path() / "game" / "ms0");
    EXPECT_EQ(backups_folder(), temp.path() / "game" / "save-backups");
}

}  // namespace
}  // namespace zorvik::ui::testing
