/*
 * Swaps cloud folders into a temporary stick with replace_device_save and checks what remains
 * after success, a failed rename, a failed undo or a killed process. A swap makes a backup folder,
 * renames device folders into a stage inside SAVEDATA and cloud folders out of it, then moves the
 * set-aside folders to the backup. A journal in the stage lets recover_interrupted_swaps finish or
 * undo the swap at the next start. Faults are planted through global hooks that count renames, so
 * the tests depend on the order of the renames and have to clear the hooks afterwards.
 */
#include "profiles/zorvik/cloud/device_replace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/atomic_file.h"
#include "profiles/zorvik/cloud/folder_moves.h"
#include "profiles/zorvik/cloud/save_file_routines.h"
#include "profiles/zorvik/cloud/swap_journal.h"
#include "tests/profiles/zorvik/cloud/cloud_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::cloud {
namespace {

namespace fs = std::filesystem;
using test::put_save;
using test::save_dir;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Every regular file below a folder, by relative path, with its content.
std::map<std::string, std::string> tree(const fs::path& folder) {
    // Paths are relative, so trees under two different roots compare equal. A missing folder gives
    // an empty map, and empty folders do not appear at all; where those matter the tests use
    // names_in.
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = read_test_file(entry.path());
    return out;
}

// Lists one level, folders and dot names included, so a stage left behind shows up. A missing
// folder throws here, unlike in tree.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Fails the renames with the given numbers (1 = the first rename).
class MoveFaults {
public:
    // The hook keeps a pointer to this object, so it must not outlive it; the destructor takes it
    // out again even when the swap throws.
    explicit MoveFaults(std::set<int> failing) : failing_(std::move(failing)) {
        set_move_fault([this](const fs::path&, const fs::path&) {
            // The count goes up before the lookup, so the first rename is 1. An error code makes
            // the rename fail, and an empty one lets it go ahead.
            return failing_.count(++count_) ? std::make_error_code(std::errc::io_error) : std::error_code();
        });
    }
    ~MoveFaults() { set_move_fault(nullptr); }
    int count() const { return count_; }

private:
    std::set<int> failing_;
    // Counts refused renames and those of the undo as well, so a test can plant a fault in the
    // undo by its number.
    int count_ = 0;
};

// The stick and the data folder are separate trees, as the swap takes them separately. backups()
// lies below the "state" folder that the tests pass to replace_device_save.
struct Fixture {
    TempFolder stick;
    TempFolder data;
    fs::path savedata() const { return stick / "PSP" / "SAVEDATA"; }
    fs::path backups() const { return data / "state" / "cloud-backups"; }
};

TEST(CloudReplace, SwapsInTheCloudFoldersAndBacksUpEveryDeviceFolderWhole) {
    Fixture f;
    // TQRZ04172 is on both sides, TQVX18264 only on the device and TQPL27936 only in the cloud, so
    // one swap covers replacing, removing and adding a folder.
    put_save(f.stick.path(), "TQRZ04172", "device main", {{"OTHER.BIN", "kept in the backup"}});
    put_save(f.stick.path(), "TQVX18264", "device only");
    write_test_file(f.savedata() / "ULUS99999" / "DATA.BIN", "another game");
    // Has to be taken before the swap: it is what the swap stores as device.vosk-snapshot, and the
    // comparison below needs the old files.
    const Snapshot device = capture(f.stick.path());
    Snapshot cloud = test::save_snapshot("cloud main");
    const Snapshot europe = test::save_snapshot("cloud europe", "TQPL27936");
    cloud.files.insert(cloud.files.end(), europe.files.begin(), europe.files.end());

    replace_device_save(f.stick.path(), f.data / "state", cloud, device);

    EXPECT_EQ(names_in(f.savedata()), (std::vector<std::string>{"TQPL27936", "TQRZ04172", "ULUS99999"}));
    // The folder is replaced, not merged: OTHER.BIN of the device does not turn up among the cloud
    // files.
    EXPECT_EQ(tree(save_dir(f.stick.path(), "TQRZ04172")),
              (std::map<std::string, std::string>{{"KORVELD.BIN", "cloud main"}, {"PARAM.SFO", test::sfo_text()}}));
    EXPECT_EQ(read_test_file(save_dir(f.stick.path(), "TQPL27936") / "KORVELD.BIN"), "cloud europe");
    EXPECT_EQ(read_test_file(f.savedata() / "ULUS99999" / "DATA.BIN"), "another game");

    const std::vector<std::string> made = names_in(f.backups());
    ASSERT_EQ(made.size(), 1u);
    // rfind with position 0 looks only at the start, so a result of 0 means the name has this
    // prefix.
    EXPECT_EQ(made[0].rfind("before-download-", 0), 0u);
    EXPECT_EQ(made[0].substr(made[0].size() - 2), "-0");
    const fs::path backup = f.backups() / made[0];
    // The backup holds the device save three times: as one encoded snapshot, as its files under
    // PSP, and as the original folders themselves.
    EXPECT_EQ(names_in(backup), (std::vector<std::string>{"PSP", "device.vosk-snapshot", "original-TQRZ04172",
                                                          "original-TQVX18264"}));
    EXPECT_EQ(decode(read_save_file(backup / "device.vosk-snapshot")).files, device.files);
    EXPECT_EQ(read_test_file(backup / "PSP" / "SAVEDATA" / "TQVX18264" / "KORVELD.BIN"), "device only");
    // OTHER.BIN is not among the names a capture takes, so the snapshot lacks it and only the
    // original folder preserves it.
    EXPECT_EQ(read_test_file(backup / "original-TQRZ04172" / "OTHER.BIN"), "kept in the backup");
    EXPECT_EQ(read_test_file(backup / "original-TQVX18264" / "KORVELD.BIN"), "device only");
}

TEST(CloudReplace, AFailedRenameIsUndoneAndTheDeviceSaveIsAsItWas) {
    // Renames in order: 1 main aside, 2 cloud main in, 3 regional aside,
    // 4 cloud regional in.
    for (int failing = 1; failing <= 4; ++failing) {
        Fixture f;
        put_save(f.stick.path(), "TQRZ04172", "device main", {{"OTHER.BIN", "x"}});
        put_save(f.stick.path(), "TQVX18264", "device regional");
        const auto before = tree(f.savedata());
        Snapshot cloud = test::save_snapshot("cloud main");
        const Snapshot regional = test::save_snapshot("cloud regional", "TQVX18264");
        cloud.files.insert(cloud.files.end(), regional.files.begin(), regional.files.end());

        std::string message;
        {
            // Just one number fails, so the undo's own renames succeed. With 4, for example,
            // renames 1 to 3 are done, the fourth is refused, and the undo starts at number 5.
            MoveFaults faults({failing});
            try {
                replace_device_save(f.stick.path(), f.data / "state", cloud, capture(f.stick.path()));
            } catch (const std::exception& e) {
                message = e.what();
            }
        }
        EXPECT_NE(message.find("rename"), std::string::npos) << failing << ": " << message;
        // This text belongs to an undo that failed too, so its absence shows that the undo went
        // through.
        EXPECT_EQ(message.find("back failed"), std::string::npos) << failing << ": " << message;
        std::map<std::string, std::string> device_now;
        // A failed swap may leave its stage behind for the next start to clear. The stage is left
        // out here because only the game folders have to be as before.
        for (const auto& [path, bytes] : tree(f.savedata()))
            if (path.rfind(".cloud-stage-", 0) != 0) device_now[path] = bytes;
        EXPECT_EQ(device_now, before) << failing;
        // The backup exists even when the very first rename fails, so it is made before any folder
        // is moved.
        ASSERT_EQ(names_in(f.backups()).size(), 1u);
    }
}

TEST(CloudReplace, AnUndoThatFailsIsReportedAndTheNextStartPutsTheSaveBack) {
    Fixture f;
    put_save(f.stick.path(), "TQRZ04172", "device main");
    std::string message;
    {
        // 1 device aside, 2 cloud in fails, 3 the undo's move back fails.
        MoveFaults faults({2, 3});
        try {
            replace_device_save(f.stick.path(), f.data / "state", test::save_snapshot("cloud main"),
                                capture(f.stick.path()));
        } catch (const std::exception& e) {
            message = e.what();
        }
        // No further rename is tried once the undo has failed; the set-aside folder stays in the
        // stage.
        EXPECT_EQ(faults.count(), 3);
    }
    EXPECT_NE(message.find("Putting the device save back failed as well"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(save_dir(f.stick.path(), "TQRZ04172")));

    // The cloud folder never got in, so the swap counts as not finished and the old folder is
    // moved back from the stage.
    recover_interrupted_swaps(f.stick.path(), f.data / "recovered");
    EXPECT_EQ(names_in(f.savedata()), (std::vector<std::string>{"TQRZ04172"}));
    EXPECT_EQ(read_test_file(save_dir(f.stick.path(), "TQRZ04172") / "KORVELD.BIN"), "device main");
    const std::vector<std::string> moved = names_in(f.data / "recovered");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].rfind("recovered-cloud-stage-", 0), 0u);
    // What remains of the stage is the cloud folder that was not installed. The device folder is
    // no longer in it, as it was moved back and not copied.
    EXPECT_EQ(tree(f.data / "recovered" / moved[0]),
              (std::map<std::string, std::string>{{"stage/TQRZ04172/KORVELD.BIN", "cloud main"},
                                                  {"stage/TQRZ04172/PARAM.SFO", test::sfo_text()}}));
}

TEST(CloudReplace, LeftoversOfAFinishedSwapLeaveTheSaveAreaAndTheSavesStay) {
    Fixture f;
    put_save(f.stick.path(), "TQRZ04172", "cloud main, swapped in");
    // A finished swap whose set-aside folder never reached the backup, and an
    // empty stage.
    write_test_file(f.savedata() / ".cloud-stage-1-0" / "old-TQRZ04172" / "KORVELD.BIN", "device main");
    fs::create_directories(f.savedata() / ".cloud-stage-2-0");
    recover_interrupted_swaps(f.stick.path(), f.data / "recovered");
    EXPECT_EQ(names_in(f.savedata()), (std::vector<std::string>{"TQRZ04172"}));
    EXPECT_EQ(read_test_file(save_dir(f.stick.path(), "TQRZ04172") / "KORVELD.BIN"), "cloud main, swapped in");
    // The stage's name goes on without its dot, and the last -0 is the number that keeps recovered
    // folders apart.
    EXPECT_EQ(read_test_file(f.data / "recovered" / "recovered-cloud-stage-1-0-0" / "stage" / "old-TQRZ04172" /
                             "KORVELD.BIN"),
              "device main");
}

// How a swap is stopped at one point.
enum class Stop {
    killed,       // the process dies there, as a kill or a crash would
    failing_all,  // that rename and every later one fail, the undo's too
};

// Runs a swap that stops at the chosen rename (1 = the first folder move;
// 0: while the journal is put in place). False when the swap has fewer
// renames and ran to its end.
bool swap_stopped_at(Stop stop, int rename, const Fixture& f, const Snapshot& cloud, const Snapshot& device) {
    if (stop == Stop::failing_all) {
        int count = 0;
        // The hook refers to the local count, so it has to be cleared before this function
        // returns.
        set_move_fault([&](const fs::path&, const fs::path&) {
            return ++count >= rename ? std::make_error_code(std::errc::io_error) : std::error_code();
        });
        vosk::platform::set_atomic_write_fault([&](std::string_view step, const fs::path& target) {
            // False makes a write step fail. Only the rename that puts the journal in place is
            // hit, and only for rename 0; other atomic writes go through.
            return !(rename == 0 && step == "rename" && target.filename() == kSwapJournalName);
        });
        bool stopped = false;
        try {
            replace_device_save(f.stick.path(), f.data / "state", cloud, device);
        } catch (const std::exception&) {
            stopped = true;
        }
        set_move_fault(nullptr);
        vosk::platform::set_atomic_write_fault(nullptr);
        return stopped;
    }
    // The child gets its own copy of the hooks, so planting them there leaves the parent without
    // any. Both work on the same folders on disk, which is how the parent sees the half-done swap.
    const pid_t child = fork();
    if (child == 0) {
        int count = 0;
        set_move_fault([&](const fs::path&, const fs::path&) {
            // _exit runs no destructors, so neither the swap nor the temporary folders clean up
            // after themselves. The count starts at 1, so for rename 0 this never matches and the
            // journal hook below ends the process instead.
            if (++count == rename) _exit(0);
            return std::error_code();
        });
        vosk::platform::set_atomic_write_fault([&](std::string_view step, const fs::path& target) {
            if (rename == 0 && step == "rename" && target.filename() == kSwapJournalName) _exit(0);
            return true;
        });
        try {
            replace_device_save(f.stick.path(), f.data / "state", cloud, device);
        } catch (const std::exception&) {
            _exit(2);
        }
        // The exit code tells the parent what happened: 0 stopped at the chosen point, 1 ran to
        // the end, 2 threw although no fault was planted.
        _exit(1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the swap failed without a planted fault";
    return WEXITSTATUS(status) == 0;
}

TEST(CloudReplace, ASwapStoppedAtAnyRenameIsWhollyOldOrWhollyNewAfterTheNextStart) {
    const struct {
        const char* what;
        std::vector<std::string> device, cloud;
    } layouts[] = {
        {"three folders on both sides", {"TQRZ04172", "TQVX18264", "TQPL27936"}, {"TQRZ04172", "TQVX18264", "TQPL27936"}},
        {"folders on one side only", {"TQRZ04172", "TQVX18264"}, {"TQRZ04172", "TQPL27936"}},
    };
    for (const auto& layout : layouts) {
        for (const Stop stop : {Stop::killed, Stop::failing_all}) {
            bool finished = false;
            // Tries each stopping point in turn until a swap runs to its end, so the number of
            // renames need not be known here. The limit of 20 ends the loop if that never happens,
            // and the check after it then fails.
            for (int rename = 0; !finished && rename < 20; ++rename) {
                const std::string what = std::string(layout.what) + (stop == Stop::killed ? ", killed" : ", failing") +
                                         " at rename " + std::to_string(rename);
                Fixture f;
                Snapshot cloud;
                for (const std::string& folder : layout.device)
                    put_save(f.stick.path(), folder, "device " + folder, {{"OTHER.BIN", "kept " + folder}});
                for (const std::string& folder : layout.cloud) {
                    const Snapshot one = test::save_snapshot("cloud " + folder, folder);
                    cloud.files.insert(cloud.files.end(), one.files.begin(), one.files.end());
                }
                const auto old_set = tree(f.savedata());
                // The expected new state is written straight to a second stick, so it does not
                // rely on the swap under test.
                Fixture shape;
                write_snapshot_files(shape.savedata(), cloud);
                const auto new_set = tree(shape.savedata());

                finished = !swap_stopped_at(stop, rename, f, cloud, capture(f.stick.path()));
                // Runs after a finished swap as well, where it must change nothing.
                recover_interrupted_swaps(f.stick.path(), f.data / "recovered");

                const auto now = tree(f.savedata());
                ASSERT_TRUE(now == old_set || now == new_set) << what;
                if (finished) {
                    EXPECT_EQ(now, new_set) << what;
                }
                // Without a journal in place no folder may have moved yet, so the old set is the
                // only right outcome.
                if (rename == 0) {
                    EXPECT_EQ(now, old_set) << what;
                }
                // Nothing of the device save is lost: a new set leaves every
                // former folder whole in the backup.
                if (now == new_set) {
                    const std::vector<std::string> made = names_in(f.backups());
                    ASSERT_EQ(made.size(), 1u) << what;
                    std::map<std::string, std::string> kept;
                    // Puts the folder name back in front, so that original-TQRZ04172 with
                    // OTHER.BIN becomes TQRZ04172/OTHER.BIN, the same key as in old_set.
                    for (const std::string& folder : layout.device)
                        for (const auto& [file, bytes] : tree(f.backups() / made[0] / ("original-" + folder)))
                            kept[folder + "/" + file] = bytes;
                    EXPECT_EQ(kept, old_set) << what;
                }
                // The next start finds nothing more to do.
                recover_interrupted_swaps(f.stick.path(), f.data / "recovered");
                EXPECT_EQ(tree(f.savedata()), now) << what;
            }
            EXPECT_TRUE(finished) << layout.what;
        }
    }
}

TEST(CloudReplace, ASwapCutShortAfterEveryFolderMovedIsFinishedNotUndone) {
    // Killed just before the set-aside folders reach the backup: every
    // incoming folder is in place, so the start finishes the swap.
    Fixture f;
    put_save(f.stick.path(), "TQRZ04172", "device main");
    put_save(f.stick.path(), "TQVX18264", "device only");
    const Snapshot cloud = test::save_snapshot("cloud main");
    // Renames: main aside, cloud main in, regional aside, then the backup.
    ASSERT_TRUE(swap_stopped_at(Stop::killed, 4, f, cloud, capture(f.stick.path())));
    recover_interrupted_swaps(f.stick.path(), f.data / "recovered");
    EXPECT_EQ(names_in(f.savedata()), (std::vector<std::string>{"TQRZ04172"}));
    EXPECT_EQ(read_test_file(save_dir(f.stick.path(), "TQRZ04172") / "KORVELD.BIN"), "cloud main");
    const std::vector<std::string> made = names_in(f.backups());
    // Still one backup: recovery uses the folder the journal names and makes no second one.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(read_test_file(f.backups() / made[0] / "original-TQVX18264" / "KORVELD.BIN"), "device only");
    // With the set-aside folders in the backup nothing of the stage is worth keeping, so no
    // recovered folder is made.
    EXPECT_FALSE(fs::exists(f.data / "recovered"));
}

TEST(CloudReplace, AJournalNamingAFolderOutsideTheBackupsMovesNoSaveThere) {
    // A finished swap whose journal another program rewrote: the set-aside
    // folder is kept with the stage's leftovers, not moved where it says.
    const struct {
        const char* what;
        std::string backup;  // below the data folder
    } cases[] = {
        {"any folder", "elsewhere"},
        {"a folder named like a backup elsewhere", "other/before-download-1-0"},
        {"a climb out of the backups", "state/cloud-backups/../../elsewhere/before-download-1-0"},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The target exists, so a missing folder cannot be what stops the move. The third path
        // starts with the backups folder and ends in a backup-like name, yet resolves to
        // elsewhere/before-download-1-0, so comparing the start of the text is not enough.
        const fs::path target = f.data / c.backup;
        fs::create_directories(target);
        put_save(f.stick.path(), "TQRZ04172", "cloud main");
        const fs::path stage = f.savedata() / ".cloud-stage-5-0";
        write_test_file(stage / "old-TQRZ04172" / "KORVELD.BIN", "device main");
        SwapJournal journal;
        journal.backup = target;
        journal.aside = {"TQRZ04172"};
        // The named folder is in SAVEDATA and not in the stage, so the swap counts as complete and
        // only the move of the old folder is open.
        journal.install = {"TQRZ04172"};
        write_test_file(stage / std::string(kSwapJournalName), swap_journal_text(journal));

        recover_interrupted_swaps(f.stick.path(), f.data / "recovered");
        EXPECT_EQ(names_in(f.savedata()), (std::vector<std::string>{"TQRZ04172"})) << c.what;
        // Refusing the journal's path must not cost the old save: the target stays empty, and the
        // checks below find the folder under "recovered".
        EXPECT_TRUE(fs::is_empty(target)) << c.what;
        const std::vector<std::string> kept = names_in(f.data / "recovered");
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_EQ(read_test_file(f.data / "recovered" / kept[0] / "stage" / "old-TQRZ04172" / "KORVELD.BIN"),
                  "device main")
            << c.what;
    }
}

TEST(CloudReplace, TheSwapJournalReadsBackAndRefusesWhatItDidNotWrite) {
    SwapJournal journal;
    journal.backup = "/data/cloud-sync/0123/cloud-backups/before-download-1-0";
    journal.aside = {"TQRZ04172", "TQVX18264"};
    journal.install = {"TQRZ04172", "TQPL27936"};
    const std::string text = swap_journal_text(journal);
    const std::optional<SwapJournal> back = parse_swap_journal(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->backup, journal.backup);
    EXPECT_EQ(back->aside, journal.aside);
    EXPECT_EQ(back->install, journal.install);

    SwapJournal odd;
    // A line break cannot stand in a format of one entry per line. The journal still parses, but
    // its backup path comes back empty.
    odd.backup = "/a\nb";
    odd.install = {"TQRZ04172"};
    ASSERT_TRUE(parse_swap_journal(swap_journal_text(odd)));
    EXPECT_TRUE(parse_swap_journal(swap_journal_text(odd))->backup.empty());

    const std::string head = "vosk cloud swap 1\n";
    // Cutting one character takes the last line break, and cutting four the whole "end" line, so a
    // partly written journal is told from a full one. The others break one rule each: text after
    // the end, names with a slash, a folder listed twice, an unknown word, an empty or repeated
    // backup, another version in the head.
    for (const std::string& bad : {std::string(), text.substr(0, text.size() - 1), text.substr(0, text.size() - 4),
                                   text + "x", head + "install ../../etc\nend\n", head + "aside TQRZ04172/x\nend\n",
                                   head + "install TQRZ04172\ninstall TQRZ04172\nend\n", head + "rename A B\nend\n",
                                   head + "backup \nend\n", head + "backup /a\nbackup /b\nend\n", std::string("vosk cloud swap 2\nend\n")})
        EXPECT_FALSE(parse_swap_journal(bad)) << bad;
}

}  // namespace
}  // namespace zorvik::cloud
