/*
 * Runs backup, export and import against throwaway memory sticks in a temporary folder and checks
 * what is left on disk as well as the returned result. A typical import test writes a save through
 * the store, checks the offered folder to get a SaveCheck, hands that to the import and reads the
 * files back. An import works through a staging folder, a marker and a move of the old save into a
 * backup folder. Later tests interrupt it by a kill, an injected failure or lack of space, and
 * finish_pending_saves settles the remains. Fault hooks stay set until cleared, so tests clear
 * them before the next normal call.
 */
#include "profiles/zorvik/savedata/save_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/folder_change.h"
#include "profiles/zorvik/savedata/save_store.h"
#include "profiles/zorvik/savedata/save_switch.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/support/killed_runs.h"
#include "tests/support/small_volume.h"
#include "tests/support/temp_folder.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;
using vosk::testing::read_test_file;
using vosk::testing::write_test_file;

const auto kTime = std::chrono::system_clock::from_time_t(1'800'000'000);  // 2027-01-15 08:00:00 UTC

// Gives each test its own temporary folder with a path for a memory stick inside it. Other sticks,
// such as an "elsewhere" that offers a save for import, are made by passing a different root to
// make_save.
class SaveTransfer : public testing::Test {
protected:
    void SetUp() override {
        // Folder names are built from local time, so the expected "2027-01-15_08-00-00" holds only
        // with the zone fixed to UTC.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Nothing creates this folder up front; it appears with the first save written to it, and some
    // tests rely on it being absent until then.
    fs::path stick() const { return temp_ / "stick"; }
    fs::path saves() const { return stick() / "PSP/SAVEDATA"; }

    // A plain save of the store's own making.
    void make_save(const fs::path& stick_root, const std::string& game, const std::string& data) {
        // Calling this again for the same game overwrites its data, which is how tests tell a
        // newer save from one that was copied earlier.
        SaveContents contents;
        contents.data = test::bytes_of(data);
        std::string message;
        // A failed assertion here returns from this helper alone; the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(write_save(stick_root, SaveFiles{game, "", "DATA.BIN", std::nullopt}, contents, message));
    }

    // Tests that need a rename keep both ends under this one folder, so the move stays on one file
    // system.
    vosk::testing::TempFolder temp_;
};

TEST_F(SaveTransfer, NothingToMoveIsRefusedBeforeTheTargetIsTouched) {
    // The target exists beforehand, so the emptiness check at the end shows that neither refused
    // call left a file or folder in it.
    fs::create_directories(temp_ / "target");
    const BackupResult backup = back_up_saves(stick(), temp_ / "target", false);
    EXPECT_FALSE(backup.ok);
    EXPECT_EQ(backup.message, "There is no save to back up yet.");
    const ExportResult exported = export_saves(stick(), temp_ / "target", kTime);
    EXPECT_FALSE(exported.ok);
    EXPECT_EQ(exported.message, "There is no save to export yet.");
    EXPECT_TRUE(fs::is_empty(temp_ / "target"));

    // With a save in place the missing target folder is the one reason left to refuse. Export does
    // not create the folder it is pointed at, and the result names no folder.
    make_save(stick(), "TQRZ04172", "x");
    const ExportResult nowhere = export_saves(stick(), temp_ / "missing", kTime);
    EXPECT_EQ(nowhere.message, "The folder " + (temp_ / "missing").string() + " does not exist.");
    EXPECT_TRUE(nowhere.folder.empty());
}

TEST_F(SaveTransfer, BackupsReplaceOnlyWhenAskedAndNeverTheSaveItself) {
    make_save(stick(), "TQRZ04172", "eu");
    make_save(stick(), "TQPL27936", "pl");
    make_save(stick(), "OTHERGAME", "no");
    // The comparison includes the order, which is not alphabetical: TQRZ comes before TQPL. A save
    // of another game on the same stick is left out.
    EXPECT_EQ(saves_to_back_up(stick()), (std::vector<std::string>{"TQRZ04172", "TQPL27936"}));

    // With a time the backup goes into a subfolder named after it; without one the chosen folder
    // itself is the target, so a second backup there can meet an earlier one.
    const fs::path target = backup_folder(temp_ / "backups", kTime);
    EXPECT_EQ(target, temp_ / "backups/2027-01-15_08-00-00");
    EXPECT_EQ(backup_folder(temp_ / "backups", std::nullopt), temp_ / "backups");
    // A target that does not exist yet has no conflicts, and the backup then creates it.
    EXPECT_TRUE(backup_conflicts(stick(), target).empty());
    BackupResult result = back_up_saves(stick(), target, false);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.saves, (std::vector<std::string>{"TQRZ04172", "TQPL27936"}));
    EXPECT_EQ(read_test_file(target / "TQPL27936/DATA.BIN"), "pl");
    EXPECT_FALSE(fs::exists(target / "OTHERGAME"));

    // An earlier backup is kept unless the user says to replace it.
    make_save(stick(), "TQRZ04172", "newer");
    // Plants the leftover of an interrupted backup. It must not count as a conflict, and its stale
    // file must not end up in the finished backup.
    write_test_file(target / ".TQRZ04172.partial/stale", "left by an interrupted backup");
    EXPECT_EQ(backup_conflicts(stick(), target), (std::vector<std::string>{"TQRZ04172", "TQPL27936"}));
    result = back_up_saves(stick(), target, false);
    EXPECT_EQ(result.message, "An earlier backup is in the way.");
    // The stick already holds "newer", so reading "eu" shows that the refused call left the
    // earlier backup as it was.
    EXPECT_EQ(read_test_file(target / "TQRZ04172/DATA.BIN"), "eu");
    // The last argument allows replacing. The old content goes as a whole, so the result holds the
    // new data and nothing from the leftover folder.
    result = back_up_saves(stick(), target, true);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(read_test_file(target / "TQRZ04172/DATA.BIN"), "newer");
    EXPECT_FALSE(fs::exists(target / ".TQRZ04172.partial"));
    EXPECT_FALSE(fs::exists(target / "TQRZ04172/stale"));

    // A backup into PSP/SAVEDATA itself removes nothing either way.
    const auto before = test::tree_snapshot(stick());
    // Here source and destination are the same folder. Without permission to replace, it is an
    // ordinary conflict; with permission, a separate rule has to stop it, because replacing would
    // remove the very save being copied.
    EXPECT_EQ(back_up_saves(stick(), saves(), false).message, "An earlier backup is in the way.");
    result = back_up_saves(stick(), saves(), true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "The backup would replace the save itself.");
    EXPECT_TRUE(result.saves.empty());
    // Comparing the whole stick also catches a staging folder left behind by either refusal.
    EXPECT_EQ(test::tree_snapshot(stick()), before);
}

TEST_F(SaveTransfer, TwoExportsInOneSecondGetTheirOwnFolders) {
    make_save(stick(), "TQVX18264", "us");
    // A subfolder inside a save is not part of what gets exported, as the last check shows.
    fs::create_directories(saves() / "TQVX18264/subfolder");
    fs::create_directories(temp_ / "out");
    const ExportResult first = export_saves(stick(), temp_ / "out", kTime);
    // The same time is passed twice to force a clash of names; the second export must pick a "-2"
    // folder and not merge into the first.
    const ExportResult second = export_saves(stick(), temp_ / "out", kTime);
    ASSERT_TRUE(first.ok) << first.message;
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(first.folder, temp_ / "out/ZORVIK saves 2027-01-15_08-00-00");
    EXPECT_EQ(second.folder, temp_ / "out/ZORVIK saves 2027-01-15_08-00-00-2");
    EXPECT_EQ(first.saves, std::vector<std::string>{"TQVX18264"});
    // The export repeats the PSP/SAVEDATA layout below its folder, so it can be used as the root
    // of a stick.
    EXPECT_EQ(read_test_file(second.folder / "PSP/SAVEDATA/TQVX18264/DATA.BIN"), "us");
    EXPECT_FALSE(fs::exists(first.folder / "PSP/SAVEDATA/TQVX18264/subfolder"));
}

TEST_F(SaveTransfer, ImportKeepsTheOldSaveAside) {
    make_save(temp_ / "elsewhere", "TQRZ04172", "imported");
    const fs::path offered = temp_ / "elsewhere/PSP/SAVEDATA/TQRZ04172";
    // Importing takes two steps: the check reads the offered folder and the import acts on that
    // check. The same check is used for several imports below.
    const SaveCheck check = check_save_folder(offered, std::nullopt);
    ASSERT_TRUE(check.ok()) << check.problem;

    // With no save yet there is nothing to keep.
    ImportResult result = import_save(check, stick(), backup_directory(saves(), kTime));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.folder, saves() / "TQRZ04172");
    EXPECT_TRUE(result.replaced_in.empty());

    // Over an existing save the old one goes to .backup/<time>/.
    make_save(stick(), "TQRZ04172", "current");
    // Plants a staging folder from an interrupted import. The next import has to start from an
    // empty one, or the stale file would move into place along with the new save.
    write_test_file(saves() / ".import-TQRZ04172/stale", "left by an interrupted import");
    // The name comes back without a suffix although the same time was used above, so the first
    // import, which replaced nothing, left no folder there.
    const fs::path replaced_dir = backup_directory(saves(), kTime);
    EXPECT_EQ(replaced_dir, saves() / ".backup/2027-01-15_08-00-00");
    result = import_save(check, stick(), replaced_dir);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.replaced_in, replaced_dir / "TQRZ04172");
    EXPECT_EQ(read_test_file(result.replaced_in / "DATA.BIN"), "current");
    EXPECT_EQ(read_test_file(saves() / "TQRZ04172/DATA.BIN"), "imported");
    EXPECT_FALSE(fs::exists(saves() / ".import-TQRZ04172"));
    EXPECT_FALSE(fs::exists(saves() / "TQRZ04172/stale"));
    // The folder is now taken by the replaced save, so the same second yields "-2".
    EXPECT_EQ(backup_directory(saves(), kTime), saves() / ".backup/2027-01-15_08-00-00-2");

    // The same folder for replaced saves again: the current save stays.
    result = import_save(check, stick(), replaced_dir);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "cannot move the current save aside: " +
                                  std::make_error_code(std::errc::file_exists).message());
    EXPECT_EQ(read_test_file(saves() / "TQRZ04172/DATA.BIN"), "imported");
    EXPECT_FALSE(fs::exists(saves() / ".import-TQRZ04172"));

    // The save in use cannot be imported over itself, and a check's problem stands.
    result = import_save(check_save_folder(saves() / "TQRZ04172", std::nullopt), stick(), replaced_dir);
    EXPECT_EQ(result.message, "This is the save Project Vosk already uses.");
    SaveCheck damaged = check;
    // The import hands back the problem found by the check word for word instead of attempting a
    // copy.
    damaged.problem = "PARAM.SFO is damaged.";
    EXPECT_EQ(import_save(damaged, stick(), replaced_dir).message, "PARAM.SFO is damaged.");
}

TEST_F(SaveTransfer, NothingOutsideTheSaveFolderIsReadOrChanged) {
    make_save(stick(), "TQRZ04172", "current");
    make_save(temp_ / "offer", "TQRZ04172", "imported");
    const fs::path offered = temp_ / "offer/PSP/SAVEDATA/TQRZ04172";
    write_test_file(temp_ / "private.txt", "secret");
    fs::create_symlink(temp_ / "private.txt", offered / "ICON0.PNG");
    // This link points to a folder above the save, so a copy that followed it would pull in the
    // whole test folder, including the save being copied.
    fs::create_directory_symlink(temp_.path(), offered / "up");
    write_test_file(stick() / "victim.txt", "keep");

    // Hostile names in a check that claims to be fine change nothing.
    const auto before = test::tree_snapshot(temp_.path());
    // The names try parent steps, an absolute path, the folder itself and a valid name followed by
    // a parent step. "OTHER" is harmless as a path but is not one of the game's names, so the rule
    // is a match against known names and not a search for odd characters.
    for (const std::string name : {"..", "../..", "../../victim.txt", "", ".", "/tmp", "TQRZ04172/../x", "OTHER"}) {
        SCOPED_TRACE(name);
        SaveCheck forged;
        // The folder is a real save that passes a check, which leaves the name as the one thing to
        // refuse.
        forged.folder = offered;
        forged.name = name;
        const ImportResult result = import_save(forged, stick(), saves() / ".backup/forged");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "This save belongs to another game (" + name + ").");
        EXPECT_EQ(test::tree_snapshot(temp_.path()), before);
    }

    // Links in an offered folder are left behind by import and backup alike.
    const ImportResult result = import_save(check_save_folder(offered, std::nullopt), stick(), saves() / ".backup/t");
    ASSERT_TRUE(result.ok) << result.message;
    // symlink_status looks at the entry itself. Plain exists would follow a link and answer false
    // for a dangling one, hiding that it had been copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(saves() / "TQRZ04172/ICON0.PNG")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(saves() / "TQRZ04172/up")));
    // The import left the offered links out, so a new one is put into the live save to give the
    // backup something to skip.
    fs::create_symlink(temp_ / "private.txt", saves() / "TQRZ04172/PIC1.PNG");
    ASSERT_TRUE(back_up_saves(stick(), temp_ / "backup", false).ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "backup/TQRZ04172/PIC1.PNG")));
    EXPECT_EQ(read_test_file(temp_ / "private.txt"), "secret");
    EXPECT_EQ(read_test_file(stick() / "victim.txt"), "keep");
}

}  // namespace
}  // namespace zorvik::savedata

namespace zorvik::savedata {
namespace {

// A run killed inside an import: what the next start finds, and what it
// makes of it. The game ends with its old save or the whole new one.
TEST_F(SaveTransfer, AnImportAKilledRunLeftIsSettledAtTheNextStart) {
    // The rows follow the order of an import: copy into staging, write the marker, move the old
    // save aside, move the copy into place. The marker vouches for a complete staged copy. Staging
    // is used only if the marker is there and no save is in place; otherwise it is thrown away,
    // and a save that is in place stays.
    const struct {
        const char* when;
        bool marker, staging, current;
        const char* expected;  // DATA.BIN of the save afterwards; empty: no save
    } cases[] = {
        {"while copying", false, true, true, "current"},
        {"copied, before the old save moved", true, true, true, "current"},
        {"after the old save moved aside", true, true, false, "imported"},
        {"after the copy went into place", true, false, true, "current"},
        {"while copying, with no save before", false, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        fs::remove_all(stick());
        // Rows without a current save would otherwise have no SAVEDATA folder to put the staged
        // copy or the marker in.
        fs::create_directories(saves());
        if (c.current) make_save(stick(), "TQRZ04172", "current");
        if (c.staging) {
            make_save(temp_ / "scratch", "TQRZ04172", "imported");
            // The staged copy is a whole save in every row that has one. In the "while copying"
            // rows the missing marker alone says that it is unfinished, so the last row ends with
            // no save at all.
            fs::rename(temp_ / "scratch/PSP/SAVEDATA/TQRZ04172", saves() / ".import-TQRZ04172");
        }
        if (c.marker) write_test_file(saves() / ".import-TQRZ04172.ready", "TQRZ04172");
        finish_pending_saves(stick());
        // Where a save is expected it must also pass the check, not just hold the right data file.
        if (*c.expected) {
            EXPECT_EQ(read_test_file(saves() / "TQRZ04172/DATA.BIN"), c.expected);
            EXPECT_TRUE(check_save_folder(saves() / "TQRZ04172", std::nullopt).ok());
        } else {
            EXPECT_FALSE(fs::exists(saves() / "TQRZ04172"));
        }
        // Whatever the outcome, both leftovers have to go, or a later start would find them and
        // decide again.
        EXPECT_FALSE(fs::exists(saves() / ".import-TQRZ04172"));
        EXPECT_FALSE(fs::exists(saves() / ".import-TQRZ04172.ready"));
        // The rename took just the save folder; the emptied parents are removed so that the next
        // row starts from nothing.
        fs::remove_all(temp_ / "scratch");
    }
}

TEST_F(SaveTransfer, AnImportLeavesNoMarkerBehind) {
    make_save(temp_ / "elsewhere", "TQRZ04172", "imported");
    make_save(stick(), "TQRZ04172", "current");
    const SaveCheck check = check_save_folder(temp_ / "elsewhere/PSP/SAVEDATA/TQRZ04172", std::nullopt);
    ASSERT_TRUE(import_save(check, stick(), backup_directory(saves(), kTime)).ok);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(saves())) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing; '.' sorts ahead of
    // letters. Comparing the full list catches any leftover, whatever it is called.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".backup", "TQRZ04172"}));
}

}  // namespace
}  // namespace zorvik::savedata

namespace zorvik::savedata {
namespace {

// An export cut short leaves nothing that looks like an export.
TEST_F(SaveTransfer, AFailedExportLeavesNoFolder) {
    // Two saves are needed so that one can already have been copied when the other fails.
    make_save(stick(), "TQRZ04172", "one");
    make_save(stick(), "TQPL27936", "two");
    fs::create_directories(temp_ / "out");
    // This hook returns true to let a step go on and false to make it fail, the reverse of
    // set_rename_fault used further down. It fails just the rename of a file inside a TQPL27936
    // folder.
    vosk::platform::set_atomic_write_fault([](std::string_view step, const fs::path& target) {
        return !(step == "rename" && target.parent_path().filename() == "TQPL27936");
    });
    const ExportResult failed = export_saves(stick(), temp_ / "out", kTime);
    // Cleared before the checks because the second export below has to run without the fault.
    vosk::platform::set_atomic_write_fault({});
    EXPECT_FALSE(failed.ok);
    // No save is reported even though one may have been copied, because the whole export folder is
    // taken away again.
    EXPECT_TRUE(failed.saves.empty());
    EXPECT_NE(failed.message.find("cannot copy "), std::string::npos) << failed.message;
    EXPECT_TRUE(fs::is_empty(temp_ / "out"));

    const ExportResult done = export_saves(stick(), temp_ / "out", kTime);
    ASSERT_TRUE(done.ok) << done.message;
    EXPECT_EQ(read_test_file(done.folder / "PSP/SAVEDATA/TQPL27936/DATA.BIN"), "two");
    // One entry in the folder means that the retry used a single export folder and the failed
    // attempt left none beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zorvik::savedata

namespace zorvik::savedata {
namespace {

// The whole state after an import, settled as the next start settles it:
// the current save or the imported one in place, the replaced one kept,
// nothing staged and no marker or journal left.
class ImportSteps : public SaveTransfer {
protected:
    void SetUp() override {
        // The base sets UTC, which the fixed backup folder name in settled_state depends on.
        SaveTransfer::SetUp();
        make_save(temp_ / "elsewhere", "TQRZ04172", "imported");
        check_ = check_save_folder(temp_ / "elsewhere/PSP/SAVEDATA/TQRZ04172", std::nullopt);
        // A fatal failure in SetUp keeps the test body from running with an unusable check.
        ASSERT_TRUE(check_.ok()) << check_.problem;
    }
    // Wiping the whole stick also removes .backup, so every import started from here gets the
    // folder name without a "-2" suffix.
    void fresh_stick() {
        fs::remove_all(stick());
        make_save(stick(), "TQRZ04172", "current");
    }
    // The replacement folder is worked out anew for each call, because it depends on what is on
    // the stick at that moment.
    ImportResult run() { return import_save(check_, stick(), backup_directory(saves(), kTime)); }

    // "current" or "imported", whole.
    std::string settled_state() {
        // Settling comes first, since a killed or failed import may have left the save folder
        // missing until the next start completes the move.
        finish_pending_saves(stick());
        const fs::path save = saves() / "TQRZ04172";
        // EXPECT is used throughout because the fatal ASSERT forms cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(check_save_folder(save, std::nullopt).ok());
        const std::string data = read_test_file(save / "DATA.BIN");
        EXPECT_TRUE(data == "current" || data == "imported") << data;
        // If the imported save is in place, the one it replaced must be whole in the backup
        // folder. If the current save is in place, the import did not take effect and no backup is
        // demanded.
        if (data == "imported") {
            EXPECT_EQ(read_test_file(saves() / ".backup/2027-01-15_08-00-00/TQRZ04172/DATA.BIN"), "current");
        }
        // Only the save and .backup may remain, so a staging folder, marker or journal fails the
        // test under whatever name it has.
        for (const auto& entry : fs::directory_iterator(saves())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "TQRZ04172" || name == ".backup") << name << " left behind";
        }
        return data;
    }

    // Made once from the "elsewhere" folder, which fresh_stick does not touch, so it stays valid
    // for all repeated imports.
    SaveCheck check_;
};

TEST_F(ImportSteps, AKillAtEveryStepLeavesOneWholeSaveAfterTheNextStart) {
    // Counts the killed runs that still end with the imported save.
    int finished_by_the_start = 0;
    const int steps = vosk::testing::kill_at_every_step(
        [&] { fresh_stick(); }, [&] { run(); },
        [&](vosk::testing::ChildEnd end, int step) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            ASSERT_NE(end, vosk::testing::ChildEnd::failed);
            const std::string state = settled_state();
            // A run that was not killed has to end with the import done. After a kill either save
            // is acceptable as long as it is whole.
            if (end == vosk::testing::ChildEnd::finished) {
                EXPECT_EQ(state, "imported");
            } else if (state == "imported") {
                ++finished_by_the_start;
            }
        });
    // Guards against an empty pass: if the import went through few or no steps, the loop would
    // have little to judge and would still succeed.
    EXPECT_GT(steps, 15);
    // At least one kill has to come late enough that the import still takes effect; otherwise
    // settling by always going back would pass too.
    EXPECT_GT(finished_by_the_start, 0);
}

TEST_F(ImportSteps, AKillAtRandomInstantsLeavesOneWholeSave) {
    vosk::testing::kill_at_random_instants(
        40, std::chrono::microseconds(4000), [&] { fresh_stick(); }, [&] { run(); },
        [&](vosk::testing::ChildEnd end, int trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            ASSERT_NE(end, vosk::testing::ChildEnd::failed);
            // The instant is not known, so either save may win. The checks inside settled_state
            // are the test, and its return value is not needed.
            settled_state();
        });
}

// Each step fails in turn: the answer matches what is on disk, a failed
// import never leaves the caller without a whole save, and only a success
// says so.
TEST_F(ImportSteps, AFailureAtEveryStepIsReportedAndLosesNothing) {
    // There is no upper limit: the loop ends at the first step number beyond the last step of the
    // import, when nothing was made to fail.
    for (int step = 1;; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        fresh_stick();
        ImportResult result;
        const bool failed_a_step = vosk::testing::run_failing_at_step(step, [&] { result = run(); });
        const fs::path save = saves() / "TQRZ04172/DATA.BIN";
        // There are three honest answers. Success means the new save is in place and the old one
        // is kept. Failure with an empty replaced_in means the old save is still, or again, in
        // place. Failure with a folder named means the old save is there.
        if (result.ok) {
            EXPECT_EQ(read_test_file(save), "imported");
            EXPECT_EQ(read_test_file(result.replaced_in / "DATA.BIN"), "current");
        } else if (result.replaced_in.empty()) {
            EXPECT_EQ(read_test_file(save), "current") << result.message;
        } else {
            // Neither could be put back: the replaced save is where it says.
            EXPECT_EQ(read_test_file(result.replaced_in / "DATA.BIN"), "current");
        }
        // Runs after successes and failures alike, so that the next start has to bring any state
        // left on disk back to one whole save.
        settled_state();
        // An import may succeed although a step failed, which is why success is demanded only in
        // the round where none did.
        if (!failed_a_step) {
            EXPECT_TRUE(result.ok) << result.message;
            break;
        }
    }
}

// The final rename and the move back both fail: the only whole copies are
// kept, and the next start puts the imported one in place.
TEST_F(ImportSteps, AFailedFinalRenameKeepsTheOnlyWholeCopy) {
    fresh_stick();
    // Returning true makes the rename fail. Matching on the destination hits both the move into
    // place and the move back, as both lead to the save folder, while moving the old save aside
    // goes through.
    vosk::platform::set_rename_fault([&](const fs::path&, const fs::path& to) { return to == saves() / "TQRZ04172"; });
    const ImportResult result = run();
    // The hook must be gone before settled_state, because the next start renames to this same
    // path.
    vosk::platform::set_rename_fault(nullptr);
    EXPECT_FALSE(result.ok);
    // rfind with position 0 tests for a prefix; the system's error text that follows is left open.
    EXPECT_EQ(result.message.rfind("cannot move the imported save into place: ", 0), 0u) << result.message;
    EXPECT_EQ(read_test_file(result.replaced_in / "DATA.BIN"), "current");
    // The staged copy must survive this failure: with no save in place, the next start needs it to
    // finish the import.
    EXPECT_EQ(read_test_file(saves() / ".import-TQRZ04172/DATA.BIN"), "imported");
    EXPECT_EQ(settled_state(), "imported");

    // The move back works: the current save is back and the copy is gone.
    fresh_stick();
    // Matching on the source fails just the move of the staged copy, so the move back of the old
    // save works.
    vosk::platform::set_rename_fault([&](const fs::path& from, const fs::path&) {
        return from == saves() / ".import-TQRZ04172";
    });
    const ImportResult undone = run();
    vosk::platform::set_rename_fault(nullptr);
    EXPECT_FALSE(undone.ok);
    // Empty because the old save is back in place and no longer in the backup folder.
    EXPECT_TRUE(undone.replaced_in.empty());
    // An injected rename failure is reported as EIO, so here the whole message can be compared.
    EXPECT_EQ(undone.message, "cannot move the imported save into place: " + std::string(std::strerror(EIO)));
    EXPECT_EQ(settled_state(), "current");
}

// A data file that is a link or a FIFO: the check names it, and an import
// of a folder that changed since its check does not answer success.
TEST_F(SaveTransfer, DataFilesAnImportCannotCopyAreProblems) {
    const fs::path offered = temp_ / "offer/PSP/SAVEDATA/TQRZ04172";
    // Each case changes the offered folder after it was checked; the problem is the text expected
    // from a new check, and an empty one means that the entry is just left out.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string problem;
    } cases[] = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "DATA.BIN").c_str(), 0600), 0); },
         "DATA.BIN is not a regular file, and an import copies only regular files."},
        {"a link", [&](const fs::path& f) { fs::create_symlink(temp_ / "elsewhere.bin", f / "DATA.BIN"); },
         "DATA.BIN is a symbolic link, and an import copies only regular files."},
        {"a link to a folder, left out like a subfolder", [&](const fs::path& f) {
             fs::create_directory_symlink(temp_.path(), f / "DATA.BIN");
         }, ""},
        {"a picture that is a link, left out", [&](const fs::path& f) {
             fs::create_symlink(temp_ / "elsewhere.bin", f / "ICON0.PNG");
         }, ""},
    };
    // The link target is a real, readable file, so a refusal is due to the link itself and not to
    // a missing target.
    write_test_file(temp_ / "elsewhere.bin", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp_ / "offer");
        fs::remove_all(stick());
        make_save(temp_ / "offer", "TQRZ04172", "imported");
        make_save(stick(), "TQRZ04172", "current");
        // Taken while the folder is still good, then used for the import after the change.
        const SaveCheck before = check_save_folder(offered, std::nullopt);
        ASSERT_TRUE(before.ok());
        // The name has to be free, as neither mkfifo nor creating a link replaces an existing
        // entry.
        fs::remove(offered / "DATA.BIN");
        // The picture case is about ICON0.PNG, so it gets an ordinary DATA.BIN back; in the other
        // cases the new entry takes that name.
        if (std::string(c.what).find("picture") != std::string::npos) write_test_file(offered / "DATA.BIN", "imported");
        c.make(offered);
        EXPECT_EQ(check_save_folder(offered, std::nullopt).problem, c.problem);
        // Imported with the check made before the change.
        const ImportResult result = import_save(before, stick(), backup_directory(saves(), kTime));
        // For entries that are left out, the result of the import is not judged.
        if (c.problem.empty()) continue;
        EXPECT_FALSE(result.ok);
        // The old check had no problem, so the import must have looked at the files again by
        // itself to give this answer.
        EXPECT_EQ(result.message, c.problem);
        EXPECT_EQ(read_test_file(saves() / "TQRZ04172/DATA.BIN"), "current");
    }
}

}  // namespace
}  // namespace zorvik::savedata

namespace zorvik::savedata {
namespace {

// A stray 1 GiB file (sparse) in a save folder: import, export and backup
// copy it in pieces, each adding far less than the file to the peak memory.
TEST_F(SaveTransfer, AGibibyteFileIsCopiedInBoundedMemory) {
    constexpr off_t gib = off_t(1) << 30;
    make_save(temp_ / "elsewhere", "TQRZ04172", "imported");
    const fs::path offered = temp_ / "elsewhere/PSP/SAVEDATA/TQRZ04172";
    // A sparse file takes up hardly any disk space but reads as its full length, so the copy still
    // has to handle 1 GiB of data.
    vosk::testing::make_sparse_file(offered / "STRAY.BIN", gib);
    const SaveCheck check = check_save_folder(offered, std::nullopt);
    ASSERT_TRUE(check.ok()) << check.problem;
    fs::create_directories(temp_ / "out");
    // The order matters: the import brings the save onto the stick, and export and backup then
    // copy it from there.
    const struct {
        const char* what;
        std::function<bool()> run;
    } copies[] = {
        {"import", [&] { return import_save(check, stick(), backup_directory(saves(), kTime)).ok; }},
        {"export", [&] { return export_saves(stick(), temp_ / "out", kTime).ok; }},
        {"backup", [&] { return back_up_saves(stick(), temp_ / "backup", false).ok; }},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.what);
        bool ok = false;
        const long growth = vosk::testing::peak_growth_kib([&] { ok = copy.run(); });
        EXPECT_TRUE(ok);
        // The limit is 64 MiB, a sixteenth of the file, so reading the file into memory as a whole
        // cannot pass.
        EXPECT_LT(growth, 64 * 1024) << "KiB";
    }
    // Full sizes show that the copies went through to the end and were not cut short to save
    // memory.
    EXPECT_EQ(fs::file_size(saves() / "TQRZ04172/STRAY.BIN"), std::uintmax_t(gib));
    EXPECT_EQ(fs::file_size(temp_ / "backup/TQRZ04172/STRAY.BIN"), std::uintmax_t(gib));
}

}  // namespace
}  // namespace zorvik::savedata

namespace zorvik::savedata {
namespace {

// The free-space check of import, export and backup, on both sides of the
// limit: on a 1 MiB memory stick a save with a 256 KiB file comes in; one
// with a 2 MiB file is refused before anything moves.
TEST_F(SaveTransfer, CopiesThatDoNotFitAreRefusedBeforeTheyStart) {
    make_save(temp_ / "small", "TQRZ04172", "small");
    write_test_file(temp_ / "small/PSP/SAVEDATA/TQRZ04172/EXTRA.BIN", std::string(256 << 10, 's'));
    make_save(temp_ / "large", "TQRZ04172", "large");
    write_test_file(temp_ / "large/PSP/SAVEDATA/TQRZ04172/EXTRA.BIN", std::string(2 << 20, 'l'));
    const SaveCheck small = check_save_folder(temp_ / "small/PSP/SAVEDATA/TQRZ04172", std::nullopt);
    const SaveCheck large = check_save_folder(temp_ / "large/PSP/SAVEDATA/TQRZ04172", std::nullopt);
    // The volume is at stick(), so inside the callback saves() has 1 MiB in all, while the two
    // offered saves lie outside it. The outcome comes back as one number, so the callback folds
    // its findings into a single bool.
    const int code = vosk::testing::run_on_small_volume(stick(), 1 << 20, [&] {
        const ImportResult fits = import_save(small, stick(), backup_directory(saves(), kTime));
        // A 2 MiB file cannot fit on a 1 MiB volume however little is in use, so the outcome does
        // not depend on file system overhead.
        const ImportResult too_big = import_save(large, stick(), backup_directory(saves(), kTime));
        // The stick itself is too small for a backup of the 256 KiB save and a second copy of it.
        write_test_file(stick() / "FILL.BIN", std::string(600 << 10, 'f'));
        const BackupResult backup = back_up_saves(stick(), stick() / "backup", false);
        const bool said = too_big.message.rfind("Not enough free space: the copy needs ", 0) == 0 &&
                          backup.message.rfind("Not enough free space: ", 0) == 0;
        // The bool does not say what went wrong, so unexpected messages are printed here.
        if (!said) std::fprintf(stderr, "%s / %s\n", too_big.message.c_str(), backup.message.c_str());
        // Finding "small" still in place and no backup folder shows that both refusals came before
        // anything was moved or created.
        return fits.ok && !too_big.ok && said && read_test_file(saves() / "TQRZ04172/DATA.BIN") == "small" &&
               !fs::exists(stick() / "backup");
    });
    // Without such a volume the limits cannot be tested, so the test is skipped and not failed.
    if (code == vosk::testing::kNoSmallVolume) GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zorvik::savedata
