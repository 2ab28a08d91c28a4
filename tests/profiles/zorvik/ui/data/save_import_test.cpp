// Save import: the scan of a chosen folder, the review and result screens,
// the restart request, and a hostile folder that must not reach past the
// memory stick.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "profiles/zorvik/savedata/param_sfo.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/save_import_texts.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/profiles/zorvik/ui/data/saves_harness.h"
#include "tests/support/copy_gate.h"
#include "tests/support/killed_runs.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;

TEST(SaveImportTexts, CountsPickTheirWords) {
    EXPECT_EQ(other_games_text(1), "1 save belongs to other games and is left out.");
    EXPECT_EQ(other_games_text(3), "3 saves belong to other games and are left out.");
    const struct {
        std::uint64_t importable, replacing;
        const char* label;
        const char* description;
    } cases[] = {
        {1, 0, "Import this save", "Copies the save into Project Vosk."},
        {3, 0, "Import these saves", "Copies the saves into Project Vosk."},
        {1, 1, "Replace and import",
         "Copies the save into Project Vosk. The save it replaces is not deleted: it moves to the saves folder's "
         ".backup folder."},
        {2, 2, "Replace and import",
         "Copies the saves into Project Vosk. The saves they replace are not deleted: they move to the saves "
         "folder's .backup folder."},
        {2, 1, "Replace and import",
         "Copies the saves into Project Vosk. The save it replaces is not deleted: it moves to the saves folder's "
         ".backup folder."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(import_button_label(c.importable, c.replacing), c.label);
        EXPECT_EQ(import_button_description(c.importable, c.replacing), c.description);
    }
    EXPECT_EQ(summary_text({}), "None");
    savedata::FolderSummary summary{true, 1500, {}};
    EXPECT_EQ(summary_text(summary).substr(summary_text(summary).size() - 6), ", 2 KB");
}

class SaveImport : public SavesPageTest {
protected:
    // A copy of a store-written save of `name` at `folder`, saying it is
    // `directory` in its PARAM.SFO when given.
    // Written with `key`, the save is protected and lists DATA.BIN.
    fs::path save_copy(const fs::path& folder, const std::string& name, int seed,
                       const std::string& directory = {}, std::optional<savedata::Block> key = {}) {
        const fs::path scratch = data_.path() / "scratch-stick";
        savedata::SaveContents contents;
        contents.data = savedata::test::pattern_bytes(64, static_cast<std::uint8_t>(seed));
        std::string message;
        EXPECT_TRUE(savedata::write_save(scratch, {name, "", "DATA.BIN", key}, contents, message)) << message;
        fs::create_directories(folder.parent_path());
        fs::copy(scratch / "PSP/SAVEDATA" / name, folder, fs::copy_options::recursive);
        fs::remove_all(scratch);
        if (!directory.empty()) {
            auto sfo = savedata::ParamSfo::parse(
                           savedata::test::bytes_of(file_text(folder / "PARAM.SFO")))
                           .value();
            sfo.set_string("SAVEDATA_DIRECTORY", directory, 64);
            const auto bytes = sfo.serialize();
            vosk::testing::write_test_file(folder / "PARAM.SFO", std::string(bytes.begin(), bytes.end()));
        }
        return folder;
    }
};

TEST_F(SaveImport, SavesOfOtherGamesAreLeftOutWithOneLine) {
    const fs::path chosen = data_.path() / "card" / "PSP" / "SAVEDATA";
    save_copy(chosen / "TQRZ04172", "TQRZ04172", 5);
    for (const char* other : {"ULUS10001", "ULUS10002", "ULES10003"}) save_copy(chosen / other, other, 9);
    scan_import_folder(data_.path() / "card");
    ASSERT_EQ(save_screen_state().candidates.size(), 1u);
    EXPECT_EQ(save_screen_state().other_game_saves, 3u);
    std::string shown = show();
    EXPECT_NE(shown.find("3savesbelongtoothergamesandareleftout."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Gamedata(TQRZ04172)SavetoimportSaved"), std::string::npos) << shown;
    EXPECT_NE(shown.find("CurrentsaveNone"), std::string::npos) << shown;
    // One save, nothing to replace, no save of the game yet: no backup offer.
    EXPECT_NE(shown.find("Importthissave"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Backupnow"), std::string::npos) << shown;
    EXPECT_TRUE(vertices_of(data_colours::accent).empty());

    fs::remove_all(chosen / "ULUS10002");
    fs::remove_all(chosen / "ULES10003");
    scan_import_folder(data_.path() / "card");
    shown = show();
    EXPECT_NE(shown.find("1savebelongstoothergamesandisleftout."), std::string::npos) << shown;

    // Opened directly, another game's save is listed with its problem.
    scan_import_folder(chosen / "ULUS10001");
    ASSERT_EQ(save_screen_state().candidates.size(), 1u);
    shown = show();
    EXPECT_NE(shown.find("Cannotbeimported:Thissavebelongstoanothergame(ULUS10001)."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Importthissave"), std::string::npos) << shown;
}

TEST_F(SaveImport, AReplacedSaveIsKeptAndTheRestartIsRequestedOnce) {
    write_game_save("TQRZ04172", 1);
    write_game_save("TQVX18264", 2);
    const std::string old_us = file_text(saves() / "TQVX18264" / "DATA.BIN");
    const fs::path chosen = data_.path() / "export";
    save_copy(chosen / "PSP/SAVEDATA/TQRZ04172", "TQRZ04172", 40);
    save_copy(chosen / "PSP/SAVEDATA/TQVX18264", "TQVX18264", 50);
    const std::string incoming = file_text(chosen / "PSP/SAVEDATA/TQRZ04172/DATA.BIN");
    scan_import_folder(chosen);
    std::string shown = show();
    EXPECT_NE(shown.find("Backupyoursavesbeforeyouimport."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Replaceandimport"), std::string::npos) << shown;
    EXPECT_FALSE(vertices_of(data_colours::accent).empty());
    EXPECT_FALSE(vertices_of(data_colours::emphasis).empty());

    // A backup first: the review stays, says so and offers the backup.
    ASSERT_TRUE(choose("Copies Game data and Game data (US) to a new folder in " + shown_path(backups_folder()) +
                       ", named by the date and time. Nothing is moved or deleted."));
    EXPECT_EQ(save_screen_state().stage, Stage::import_review);
    shown = show();
    EXPECT_NE(shown.find("BackedupGamedataandGamedata(US)to"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Openthebackup"), std::string::npos) << shown;
    EXPECT_FALSE(vertices_of(data_colours::success).empty());

    ASSERT_TRUE(choose(import_button_description(2, 2)));
    ASSERT_EQ(save_screen_state().stage, Stage::import_result);
    EXPECT_EQ(file_text(saves() / "TQRZ04172" / "DATA.BIN"), incoming);
    const fs::path replaced = save_screen_state().replaced_folder;
    EXPECT_EQ(replaced.parent_path(), saves() / ".backup");
    EXPECT_EQ(file_text(replaced / "TQVX18264" / "DATA.BIN"), old_us);
    shown = show();
    EXPECT_NE(shown.find("GamedataImported;theoldsavewaskept"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Thereplacedsavesarein" + squeezed(shown_path(replaced)) + "."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Restartnow"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Later"), std::string::npos) << shown;

    EXPECT_FALSE(take_restart_request());
    ASSERT_TRUE(choose("Closes the game and starts it again at the title screen."));
    EXPECT_FALSE(save_screen_open());
    EXPECT_TRUE(take_restart_request());
    EXPECT_FALSE(take_restart_request());
}

// A data file the import could not copy (a FIFO, a link) is a problem on
// the review, and no import is offered.
TEST_F(SaveImport, ADataFileThatIsNoRegularFileIsShownAsAProblem) {
    write_game_save("TQRZ04172", 1);
    const std::string current = file_text(saves() / "TQRZ04172" / "DATA.BIN");
    const fs::path offered = save_copy(data_.path() / "odd" / "TQRZ04172", "TQRZ04172", 7);
    fs::remove(offered / "DATA.BIN");
    ASSERT_EQ(::mkfifo((offered / "DATA.BIN").c_str(), 0600), 0);
    scan_import_folder(offered);
    const std::string shown = show();
    EXPECT_NE(shown.find("Cannotbeimported:DATA.BINisnotaregularfile,andanimportcopiesonlyregularfiles."),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("Importthissave"), std::string::npos) << shown;
    EXPECT_FALSE(vertices_of(data_colours::warning).empty());
    import_checked_saves();
    EXPECT_TRUE(save_screen_state().outcomes.empty());
    EXPECT_EQ(file_text(saves() / "TQRZ04172" / "DATA.BIN"), current);
}

// A protected save whose listed data file is 1 GiB (sparse): the check
// names it without reading it, so the scan adds far less than the file to
// the peak memory, and the review shows the problem.
TEST_F(SaveImport, AHugeListedDataFileIsAProblemFoundInBoundedMemory) {
    write_game_save("TQRZ04172", 1);
    const fs::path offered = save_copy(data_.path() / "huge" / "TQRZ04172", "TQRZ04172", 9, {},
                                       savedata::test::hex_block("00112233445566778899aabbccddeeff"));
    vosk::testing::make_sparse_file(offered / "DATA.BIN", std::uintmax_t(1) << 30);
    const long growth = vosk::testing::peak_growth_kib([&] { scan_import_folder(offered); });
    EXPECT_LT(growth, 64 * 1024) << "KiB";
    const std::string shown = show();
    EXPECT_NE(shown.find("Cannotbeimported:DATA.BINistoolargetobepartofasave."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Replaceandimport"), std::string::npos) << shown;
}

// A save folder holding a stray 1 GiB file (sparse) is imported off the
// frame: the page draws the copy's progress while it stands half-way, then
// the result.
TEST_F(SaveImport, ALargeImportCopiesOffTheFrameWhileThePageKeepsDrawing) {
    write_game_save("TQRZ04172", 1);
    const fs::path offered = save_copy(data_.path() / "big" / "TQRZ04172", "TQRZ04172", 8);
    vosk::testing::make_sparse_file(offered / "STRAY.BIN", off_t(1) << 30);
    const std::string incoming = file_text(offered / "DATA.BIN");
    scan_import_folder(offered);
    show();
    vosk::testing::CopyGate gate;
    ASSERT_TRUE(choose(import_button_description(1, 1)));
    const std::string shown = draw_through_copy(gate);
    EXPECT_NE(shown.find("Copyingsaves"), std::string::npos) << shown;
    EXPECT_NE(shown.find("of1.1GB"), std::string::npos) << shown;
    EXPECT_EQ(save_screen_state().stage, Stage::import_result);
    ASSERT_EQ(save_screen_state().outcomes.size(), 1u);
    EXPECT_TRUE(save_screen_state().outcomes[0].ok) << save_screen_state().outcomes[0].message;
    EXPECT_EQ(file_text(saves() / "TQRZ04172" / "DATA.BIN"), incoming);
    EXPECT_EQ(fs::file_size(saves() / "TQRZ04172" / "STRAY.BIN"), std::uintmax_t(1) << 30);
}

// The review's "Back up now" over a game save holding a stray 1 GiB file:
// the backup copies off the frame and the review comes back with its result.
TEST_F(SaveImport, ALargeBackUpOnTheReviewCopiesOffTheFrameAndReturnsToTheReview) {
    write_game_save("TQRZ04172", 1);
    vosk::testing::make_sparse_file(saves() / "TQRZ04172" / "STRAY.BIN", off_t(1) << 30);
    const fs::path offered = save_copy(data_.path() / "offered" / "TQRZ04172", "TQRZ04172", 8);
    scan_import_folder(offered);
    show();
    vosk::testing::CopyGate gate;
    ASSERT_TRUE(choose("Copies Game data to a new folder in " + shown_path(backups_folder()) +
                       ", named by the date and time. Nothing is moved or deleted."));
    const std::string during = draw_through_copy(gate);
    EXPECT_NE(during.find("Copyingsaves"), std::string::npos) << during;
    EXPECT_NE(during.find("of1.1GB"), std::string::npos) << during;
    const SaveScreenState& state = save_screen_state();
    ASSERT_EQ(state.stage, Stage::import_review);
    EXPECT_TRUE(state.backed_up_on_review);
    ASSERT_TRUE(state.backup_result.ok) << state.backup_result.message;
    EXPECT_EQ(fs::file_size(state.backup_result.folder / "TQRZ04172" / "STRAY.BIN"), std::uintmax_t(1) << 30);
    const std::string shown = show();
    EXPECT_NE(shown.find(squeezed("Backed up Game data to " + shown_path(state.backup_result.folder) + ".")),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Openthebackup"), std::string::npos) << shown;
    // The import is still offered, and nothing of the current save moved.
    EXPECT_NE(shown.find("Replaceandimport"), std::string::npos) << shown;
    EXPECT_EQ(state.candidates.size(), 1u);
    EXPECT_EQ(fs::file_size(saves() / "TQRZ04172" / "STRAY.BIN"), std::uintmax_t(1) << 30);
}

// A small backup on the review runs in the frame: the review never leaves.
TEST_F(SaveImport, ASmallBackUpOnTheReviewShowsItsResultInTheSameFrame) {
    write_game_save("TQRZ04172", 1);
    const fs::path offered = save_copy(data_.path() / "offered" / "TQRZ04172", "TQRZ04172", 8);
    scan_import_folder(offered);
    show();
    ASSERT_TRUE(choose("Copies Game data to a new folder in " + shown_path(backups_folder()) +
                       ", named by the date and time. Nothing is moved or deleted."));
    EXPECT_EQ(save_screen_state().stage, Stage::import_review);
    EXPECT_TRUE(save_screen_state().backed_up_on_review);
    EXPECT_TRUE(save_screen_state().backup_result.ok) << save_screen_state().backup_result.message;
    EXPECT_FALSE(saves_copy_busy());
}

TEST_F(SaveImport, AnImportWhereNothingSucceededOffersNoRestart) {
    write_game_save("TQRZ04172", 1);
    // The save the program uses, offered as the import: refused.
    scan_import_folder(saves() / "TQRZ04172");
    show();
    ASSERT_TRUE(choose(import_button_description(1, 1)));
    const std::string shown = show();
    EXPECT_NE(shown.find("GamedataNotimported:ThisisthesaveProjectVoskalreadyuses."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Done"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Restartnow"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Thegamereadsitssaves"), std::string::npos) << shown;
}

TEST_F(SaveImport, AFolderWithoutSavesSaysSoAndOffersNoImport) {
    fs::create_directories(data_.path() / "empty");
    scan_import_folder(data_.path() / "empty");
    const std::string shown = show();
    EXPECT_NE(shown.find("NosavesofZorvikSagawerefoundinthisfolder."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Import"), shown.find("Importsaves"));
    EXPECT_EQ(layer().description(), "Back to the folders.");
    frame([&] { page(true); });
    EXPECT_EQ(save_screen_state().stage, Stage::import_browse);
}

// Links, names that climb out and a PARAM.SFO naming a folder elsewhere:
// whatever is chosen, the import writes only inside the memory stick.
TEST_F(SaveImport, AHostileFolderWritesNothingOutsideTheMemoryStick) {
    const fs::path outside = data_.path() / "outside";
    fs::create_directories(outside);
    vosk::testing::write_test_file(outside / "secret.txt", "secret");
    const fs::path chosen = data_.path() / "hostile" / "PSP" / "SAVEDATA";
    // A PARAM.SFO that names a climb out, and one that names a path elsewhere.
    save_copy(chosen / "CLIMB", "TQRZ04172", 3, "../../../outside/CLIMBED");
    save_copy(chosen / "ELSEWHERE", "TQRZ04172", 4, (outside / "PLACED").string());
    // A folder link to the outside and a good save holding a file link.
    fs::create_directory_symlink(outside, chosen / "LINKED");
    save_copy(chosen / "TQRZ04172", "TQRZ04172", 6);
    fs::create_symlink(outside / "secret.txt", chosen / "TQRZ04172" / "ICON0.PNG");
    fs::create_directory_symlink(outside, chosen / "TQRZ04172" / "SUBLINK");

    const auto before = savedata::test::tree_snapshot(data_.path() / "outside");
    const auto hostile_before = savedata::test::tree_snapshot(data_.path() / "hostile");
    for (const fs::path& pick : {data_.path() / "hostile", chosen / "CLIMB", chosen / "ELSEWHERE", chosen / "LINKED"}) {
        scan_import_folder(pick);
        show();
        import_checked_saves();
        show();
    }
    EXPECT_EQ(savedata::test::tree_snapshot(data_.path() / "outside"), before);
    EXPECT_EQ(savedata::test::tree_snapshot(data_.path() / "hostile"), hostile_before);
    EXPECT_FALSE(fs::exists(data_.path() / "outside" / "CLIMBED"));
    EXPECT_FALSE(fs::exists(outside / "PLACED"));
    // The good save came in, without the links.
    EXPECT_TRUE(fs::exists(saves() / "TQRZ04172" / "PARAM.SFO"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(saves() / "TQRZ04172" / "ICON0.PNG")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(saves() / "TQRZ04172" / "SUBLINK")));
    for (const auto& entry : fs::recursive_directory_iterator(stick())) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
    }
}

}  // namespace
}  // namespace zorvik::ui::testing
