/*
 * Checks that a folder is replaced by renames under a journal, so that a stop at any point leaves
 * the old or the new folder whole. A FolderChange runs begin, which records the staging folders,
 * then decide, which records the moves, then apply, which carries them out. After an interruption
 * settle_folder_changes reads the journal that is left: it removes what an undecided change had
 * staged and finishes a decided one. The Replace tests run one small installation again and again
 * with kills or failures in it, settle, and compare what is on disk. The write and rename fault
 * hooks are shared state, cleared in TearDown.
 */
#include "platform/folder_change.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/atomic_file.h"
#include "platform/file_copy.h"
#include "tests/support/killed_runs.h"
#include "tests/support/temp_folder.h"

namespace vosk::platform {
namespace {

namespace fs = std::filesystem;
using vosk::testing::ChildEnd;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Directory iteration has no fixed order, hence the sort. Names that start with a dot are
// included, so leftover staging folders and journals show up too.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An installer in miniature: a three-file folder replaces the one at
// root/item, which moves to root/.backup/item.
class Replace : public ::testing::Test {
protected:
    // The tests also call this themselves to rebuild root for another round. Each file's text
    // starts with "old " or "new " and ends with its own name, so a mixed folder can be
    // recognised.
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) write_test_file(root / "item" / name, std::string("old ") + name);
        for (const char* name : {"a", "b", "c"}) write_test_file(root_source() / name, std::string("new ") + name);
    }
    void TearDown() override {
        set_atomic_write_fault(nullptr);
        set_rename_fault(nullptr);
    }
    // Beside root and not in it, so clearing root between rounds keeps the source and the listing
    // of root does not show it.
    fs::path root_source() const { return temp / "source"; }

    ChangeOutcome replace() {
        FolderChange change(root / ".item.vosk-journal");
        const fs::path staging = root / ".staging-item";
        // Comes before the staging folder is created: a kill during the copying then leaves a
        // journal that names the folder to be removed. In the other order the folder would be left
        // with nothing pointing to it.
        if (!change.begin({staging})) return ChangeOutcome::undone;
        fs::create_directories(staging);
        for (const char* name : {"a", "b", "c"}) {
            std::string error;
            if (!copy_file_in_pieces(root_source() / name, staging / name, error)) return ChangeOutcome::undone;
        }
        // A rename does not create parent folders, so the backup folder must exist before the
        // moves run.
        fs::create_directories(root / ".backup");
        // Called once all three files are staged, because a decided change is carried forward
        // after a kill. The order of the moves matters as well: the item has to leave its place
        // before the staged folder can take it, since these renames refuse an occupied
        // destination.
        if (!change.decide({{root / "item", root / ".backup/item"}, {staging, root / "item"}}))
            return ChangeOutcome::undone;
        return change.apply();
    }

    // Old or new, whole, and nothing staged, nothing of the journal.
    void expect_whole(const std::string& context) {
        SCOPED_TRACE(context);
        ASSERT_TRUE(fs::is_directory(root / "item"));
        const std::string first = read_test_file(root / "item/a");
        // The first three letters of "old a" or "new a" give the state that the other files must
        // then share. One "new b" beside an "old a" fails the comparison below.
        const std::string state = first.substr(0, 3);
        ASSERT_TRUE(state == "old" || state == "new") << first;
        EXPECT_EQ(entries(root / "item"), (std::vector<std::string>{"a", "b", "c"}));
        for (const char* name : {"a", "b", "c"}) EXPECT_EQ(read_test_file(root / "item" / name), state + " " + name);
        if (state == "new") {
            // Once the new folder is in place the old one must have survived in the backup.
            EXPECT_EQ(read_test_file(root / ".backup/item/c"), "old c");
        }
        for (const std::string& name : entries(root)) {
            // The backup folder is accepted in both states, since it is created before anything is
            // decided and may remain, empty, after a change that was undone.
            EXPECT_TRUE(name == "item" || name == ".backup") << name << " left behind";
        }
    }

    TempFolder temp;
    // Built from temp, so the order of these two members matters.
    fs::path root = temp / "root";
};

TEST_F(Replace, AKillAtEveryStepLeavesTheOldOrTheNewAfterTheNextStart) {
    bool saw_new_before_end = false;
    const auto fresh = [&] {
        fs::remove_all(root);
        SetUp();
    };
    // The work changes files on disk, so each round needs the fresh state first; otherwise it
    // would start from what the previous kill left.
    const int steps = vosk::testing::kill_at_every_step(fresh, [&] { replace(); }, [&](ChildEnd end, int step) {
        // A child that failed by itself would say nothing about kills, so it is not accepted as a
        // result.
        ASSERT_NE(end, ChildEnd::failed);
        settle_folder_changes(root, "[test]");  // the next start
        expect_whole("killed at step " + std::to_string(step));
        // Notes whether a killed run still ended with the new folder. Without this the test would
        // also pass if settling put the old folder back after every kill.
        if (end == ChildEnd::killed) saw_new_before_end |= read_test_file(root / "item/a") == "new a";
    });
    // A floor on the number of steps, so that the test cannot pass because hardly any kill took
    // place.
    EXPECT_GT(steps, 20) << "the work has fewer steps than expected";
    EXPECT_TRUE(saw_new_before_end) << "a decided change is finished by the next start";
    EXPECT_EQ(read_test_file(root / "item/a"), "new a");
}

TEST_F(Replace, AKillAtRandomInstantsLeavesTheOldOrTheNew) {
    const auto fresh = [&] {
        fs::remove_all(root);
        SetUp();
    };
    // Kills by the clock can also land in the middle of a step, where the counted ones do not.
    vosk::testing::kill_at_random_instants(40, std::chrono::microseconds(3000), fresh, [&] { replace(); },
                                           [&](ChildEnd end, int trial) {
                                               ASSERT_NE(end, ChildEnd::failed);
                                               settle_folder_changes(root, "[test]");
                                               expect_whole("trial " + std::to_string(trial));
                                           });
}

TEST_F(Replace, AFailureAtEveryStepLeavesTheOldOrTheNew) {
    // The loop needs no upper limit: once step is past the last step of the work, nothing fails
    // and the round ends it.
    for (int step = 1;; ++step) {
        fs::remove_all(root);
        SetUp();
        ChangeOutcome outcome = ChangeOutcome::done;
        const bool failed_a_step = vosk::testing::run_failing_at_step(step, [&] { outcome = replace(); });
        // The returned outcome has to be true before any settling: done means the new folder is in
        // place, undone that the old one is. A stuck change promises neither, so it is checked
        // only after settling.
        if (outcome == ChangeOutcome::done) {
            EXPECT_EQ(read_test_file(root / "item/a"), "new a");
        } else if (outcome == ChangeOutcome::undone) {
            EXPECT_EQ(read_test_file(root / "item/a"), "old a");
        }
        settle_folder_changes(root, "[test]");
        expect_whole("failed at step " + std::to_string(step));
        // Tested last, so the round that ran without a failure is checked like the others.
        if (!failed_a_step) break;
    }
}

TEST_F(Replace, AMoveThatFailsIsUndoneOrLeftForTheNextStart) {
    // The new folder cannot go in: the old one comes back.
    set_rename_fault([&](const fs::path& from, const fs::path&) { return from.filename() == ".staging-item"; });
    // This hook's callback returns true to make a rename fail, the reverse of the atomic write
    // hook. Here item moves to the backup, the staged folder is refused, and the first move is
    // then reversed.
    EXPECT_EQ(replace(), ChangeOutcome::undone);
    expect_whole("undone");
    EXPECT_EQ(read_test_file(root / "item/a"), "old a");

    // Nor can the old one go back: the journal stays, and the next start
    // (the fault gone) finishes the change.
    set_rename_fault([&](const fs::path&, const fs::path& to) { return to == root / "item"; });
    // Every rename onto root/item fails now, which blocks both the second move and the way back
    // for the first.
    EXPECT_EQ(replace(), ChangeOutcome::stuck);
    EXPECT_FALSE(fs::exists(root / "item"));
    EXPECT_TRUE(fs::exists(root / ".item.vosk-journal"));
    // While item is missing, its old contents are still whole in the backup.
    EXPECT_EQ(read_test_file(root / ".backup/item/a"), "old a");
    set_rename_fault(nullptr);
    settle_folder_changes(root, "[test]");
    expect_whole("settled");
    EXPECT_EQ(read_test_file(root / "item/a"), "new a");
}

TEST(FolderChange, DecideRefusesMovesFromNothingOrOntoSomething) {
    TempFolder temp;
    write_test_file(temp / "x/f", "x");
    write_test_file(temp / "y/f", "y");
    FolderChange change(temp / "c.vosk-journal");
    // The staging folder named here is not created at all; begin records the name without needing
    // the folder.
    ASSERT_TRUE(change.begin({temp / ".s"}));
    std::string error;
    EXPECT_FALSE(change.decide({{temp / "missing", temp / "z"}}, &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    // A refused decide does not use up the change: the same object is asked again here and once
    // more below, where it succeeds.
    EXPECT_FALSE(change.decide({{temp / "x", temp / "y"}}, &error));
    EXPECT_EQ(error, std::strerror(EEXIST));
    // A chain: y moves away, so x may take its place.
    EXPECT_TRUE(change.decide({{temp / "y", temp / "old-y"}, {temp / "x", temp / "y"}}, &error)) << error;
    // The moves run in the order given: y goes to old-y, then x goes to y, so y/f ends up reading
    // "x".
    EXPECT_EQ(change.apply(), ChangeOutcome::done);
    EXPECT_EQ(read_test_file(temp / "y/f"), "x");
    EXPECT_EQ(read_test_file(temp / "old-y/f"), "y");
    EXPECT_FALSE(fs::exists(temp / "c.vosk-journal"));
}

TEST(FolderChange, RenamesNeverReplace) {
    TempFolder temp;
    write_test_file(temp / "a/f", "a");
    // The destination has to be an empty folder to tell the two behaviours apart: a plain rename()
    // would replace that one without an error.
    fs::create_directories(temp / "empty");
    std::string error;
    EXPECT_FALSE(rename_no_replace(temp / "a", temp / "empty", &error));
    EXPECT_NE(error.find(std::strerror(EEXIST)), std::string::npos) << error;
    EXPECT_EQ(read_test_file(temp / "a/f"), "a");
    EXPECT_TRUE(rename_no_replace(temp / "a", temp / "b", &error)) << error;
}

TEST(FolderChange, JournalsReadBackAndForeignOnesAreRefused) {
    // Nothing has to exist at this path, as the journal is written and parsed as text alone.
    const fs::path folder = "/data/mods";
    FolderChangeJournal journal;
    journal.decided = true;
    journal.staged = {folder / ".import-a"};
    journal.moves = {{folder / "a", folder / ".backup/a-1"}, {folder / ".import-a", folder / "a"}};
    const std::string text = folder_change_text(journal);
    const auto back = parse_folder_change(text, folder);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->decided);
    EXPECT_EQ(back->staged, journal.staged);
    // An ASSERT_, because the lines below index the second move.
    ASSERT_EQ(back->moves.size(), 2u);
    EXPECT_EQ(back->moves[1].from, folder / ".import-a");
    EXPECT_EQ(back->moves[1].to, folder / "a");

    const std::string head = "vosk folder change 1\nbegun\n";
    // Since a journal names folders to be removed and moved, anything not complete and inside its
    // own folder is refused whole. Cutting one character takes the last newline, cutting four
    // takes "end" with its newline.
    for (const std::string& bad : std::vector<std::string>{
             text.substr(0, text.size() - 1),                 // cut short
             text.substr(0, text.size() - 4),                 // no end line
             head + "staged /elsewhere/x\nend\n",             // removal outside the folder
             head + "staged /data/mods/../x\nend\n",          // climbing out
             head + "staged /data/mods\nend\n",               // the folder itself
             head + "from /data/mods/a\nend\n",               // a move without its end
             head + "to /data/mods/a\nend\n",                 // nor its start
             "vosk folder change 2\nbegun\nend\n",            // another version
             "vosk folder change 1\nmaybe\nend\n",            // no state
             head + "end\nextra\n",                           // text after the end
         }) {
        EXPECT_FALSE(parse_folder_change(bad, folder)) << bad;
    }
    // The counterpart to the cases above: with the same head and a path inside the folder the text
    // is accepted, so those refusals were not caused by the head.
    EXPECT_TRUE(parse_folder_change(head + "staged /data/mods/.x\nend\n", folder));
}

TEST(FolderChange, SettlingLeavesOtherFilesAlone) {
    TempFolder temp;
    // The name ends like a journal's but the text does not parse, so the file must stay.
    write_test_file(temp / "notes.vosk-journal", "not a journal\n");
    // A half-written journal under its temp name is cleared away without being acted on.
    write_test_file(temp / "left.vosk-journal.tmp", "half");
    write_test_file(temp / ".s/f", "staged");
    write_test_file(temp / "keep/f", "k");
    // An undecided journal: settling removes the staged folder it names and then the journal
    // itself.
    write_test_file(temp / "b.vosk-journal", "vosk folder change 1\nbegun\nstaged " + (temp / ".s").string() + "\nend\n");
    settle_folder_changes(temp.path(), "[test]");
    EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"keep", "notes.vosk-journal"}));
}

}  // namespace
}  // namespace vosk::platform
