/*
 * Checks how a texture pack gets into the textures root: a background thread copies a checked pack
 * into a .incomplete- staging folder, then a separate install step moves the pack already there
 * into .backup and renames the staging folder to the game's name. The first tests write tiny packs
 * into a temporary folder and compare files, state, error text and captured log lines after
 * normal, cancelled and failing runs. The PackInstall tests kill or fail copy and install part
 * way, then run settle_texture_pack_installs as the next start would and require one whole pack.
 * Fault hooks are set through free functions and outlive the code that sets them, so they have to
 * be cleared again.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/killed_runs.h"
#include "tests/support/no_new_threads.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// The disc id, which is also the name of the installed pack's folder under the textures root.
const std::string game = "TQRZ04172";

// A small pack in `folder` for the game.
void make_pack(const fs::path& folder, const std::string& tag) {
    write_test_file(folder / "textures.ini",
                    "[options]\nhash = xxh64\n[hashes]\n0000000000000101000000a1 = a.png\n"
                    "0000000000000101000000a2 = deep/er/b.png\n");
    // The images are plain text that carries the tag, so a test can tell which pack a file came
    // from. PackInstall cuts off the first 8 characters, "image a ", to get the tag back; keep
    // that length.
    write_test_file(folder / "a.png", "image a " + tag);
    write_test_file(folder / "deep" / "er" / "b.png", "image b " + tag);
}

// Paths are relative to the folder and sorted, because directory iteration has no fixed order and
// the tests compare whole lists.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Links are listed too, so a link that was copied by mistake would show up, even a
        // dangling one that is_regular_file does not report.
        if (entry.is_regular_file() || entry.is_symlink()) {
            names.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct CopyRun {
    TexturePackCopy::State state;
    std::string out;
};

// Runs one copy to its end and returns the final state with everything printed meanwhile. The join
// comes before both are read, so the thread can change neither any more. Googletest allows one
// stdout capture at a time, so do not call this while another is active.
CopyRun copy_and_wait(TexturePackCopy& copy, const TexturePackCheck& check, const fs::path& destination) {
    ::testing::internal::CaptureStdout();
    copy.start(check, destination);
    copy.join();
    return {copy.state(), ::testing::internal::GetCapturedStdout()};
}

TEST(TexturePackCopy, FreePathAndTimeStamps) {
    TempFolder temp;
    EXPECT_EQ(free_path(temp.path(), "x"), temp / "x");
    write_test_file(temp / "x", "");
    fs::create_directory(temp / "x-2");
    // A file holds x and a folder holds x-2, so names of either kind count as taken and the
    // numbering moves on to 3.
    EXPECT_EQ(free_path(temp.path(), "x"), temp / "x-3");
    // fs::exists follows links and would call this name free, so free_path has to look at the link
    // itself.
    fs::create_symlink(temp / "nowhere", temp / "d");
    EXPECT_EQ(free_path(temp.path(), "d"), temp / "d-2") << "a dangling link is a name in use";
    EXPECT_FALSE(fs::exists(temp / "x-3")) << "nothing is created";

    // Fixes the time zone so that the expected stamps hold on any machine; tzset makes the C
    // library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    using namespace std::chrono;
    // The 900 milliseconds show that the stamp cuts fractions off: 19.9 seconds stay 19 and are
    // not rounded to 20.
    const system_clock::time_point when = sys_days{year{2026} / 12 / 19} + hours{6} + minutes{0} + seconds{19} +
                                          milliseconds{900};
    EXPECT_EQ(path_time_stamp(when), "2026-12-19_06-00-19");
    EXPECT_EQ(texture_pack_backup_directory(temp.path(), when), temp / ".backup" / "2026-12-19_06-00-19");
    fs::create_directories(temp / ".backup" / "2026-12-19_06-00-19");
    EXPECT_EQ(texture_pack_backup_directory(temp.path(), when), temp / ".backup" / "2026-12-19_06-00-19-2");
}

TEST(TexturePackCopy, CopyThenInstallKeepsTheOldPackInABackup) {
    TempFolder temp;
    const fs::path root = temp / "textures";
    fs::create_directory(root);
    make_pack(temp / "first", "1");
    // Neither this file nor the .git folder is part of a pack; the copy below must still count
    // three files.
    write_test_file(temp / "first" / "Thumbs.db", "skip");
    write_test_file(temp / "first" / ".git" / "config", "skip");

    TexturePackCopy copy;
    EXPECT_EQ(copy.state(), TexturePackCopy::State::idle);
    const TexturePackCheck check = check_texture_pack(temp / "first", game);
    ASSERT_TRUE(check.ok()) << check.message;
    const CopyRun run = copy_and_wait(copy, check, root);
    ASSERT_EQ(run.state, TexturePackCopy::State::done) << copy.error();
    // Staging lies directly in the root, next to its final place, so installing can be a rename
    // instead of a second copy.
    EXPECT_EQ(copy.staging.parent_path(), root);
    const std::string staged_name = copy.staging.filename().string();
    // rfind with position 0 looks only at the start of the string, so a result of 0 means "begins
    // with". The other tests use the same form for error texts.
    EXPECT_EQ(staged_name.rfind(".incomplete-", 0), 0u);
    // The stamp is the current time, so only its length can be checked: 12 characters of prefix
    // and 19 of stamp. A numbered suffix would break this, but the root was empty.
    EXPECT_EQ(staged_name.size(), std::string(".incomplete-2026-12-19_06-00-19").size());
    const std::vector<std::string> pack_files = {"a.png", "deep/er/b.png", "textures.ini"};
    EXPECT_EQ(files_below(copy.staging), pack_files);
    EXPECT_EQ(read_test_file(copy.staging / "deep" / "er" / "b.png"), "image b 1");
    const TexturePackCopy::Progress progress = copy.progress();
    EXPECT_EQ(progress.files_done, 3u);
    EXPECT_EQ(progress.files_total, 3u);
    EXPECT_EQ(progress.bytes_done, check.bytes);
    EXPECT_EQ(progress.bytes_total, check.bytes);
    // The name of the last file stays in place after the copy is done; it also shows that
    // textures.ini is copied last.
    EXPECT_EQ(progress.current, "textures.ini");
    EXPECT_NE(run.out.find("[texpack] copied 3 files (0 MB) to " + copy.staging.string() + "\n"), std::string::npos)
        << run.out;

    // Nothing installed before: the staging folder is renamed into place.
    const auto now = std::chrono::system_clock::now();
    // A leftover value proves that install clears moved_to when there was no old pack to move.
    fs::path moved_to = "stale";
    std::string error;
    ASSERT_TRUE(install_staged_texture_pack(copy.staging, root, game, texture_pack_backup_directory(root, now),
                                            moved_to, error))
        << error;
    EXPECT_TRUE(moved_to.empty());
    EXPECT_FALSE(fs::exists(copy.staging));
    EXPECT_EQ(files_below(root / game), pack_files);
    // The backup path was passed in, but the folder may only be made when there is something to
    // put into it.
    EXPECT_FALSE(fs::exists(root / ".backup"));

    // A second pack moves the first into .backup/<time stamp>/<disc id>.
    make_pack(temp / "second", "2");
    const CopyRun second = copy_and_wait(copy, check_texture_pack(temp / "second", game), root);
    ASSERT_EQ(second.state, TexturePackCopy::State::done) << copy.error();
    // The same instant can be used again: the first install made no .backup folder, so this name
    // is still free and gets no suffix.
    const fs::path backup = texture_pack_backup_directory(root, now);
    ASSERT_TRUE(install_staged_texture_pack(copy.staging, root, game, backup, moved_to, error)) << error;
    EXPECT_EQ(moved_to, backup / game);
    EXPECT_EQ(backup.parent_path(), root / ".backup");
    EXPECT_EQ(read_test_file(root / game / "a.png"), "image a 2");
    EXPECT_EQ(read_test_file(moved_to / "a.png"), "image a 1");
    EXPECT_EQ(files_below(moved_to), pack_files);

    // The installed folder with its backup and no staging left behind.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(root)) top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{".backup", game}));
}

TEST(TexturePackCopy, StartSweepsUnfinishedCopies) {
    TempFolder temp;
    const fs::path root = temp / "textures";
    make_pack(temp / "pack", "1");
    write_test_file(temp / "outside" / "keep.png", "keep");
    fs::create_directories(root);
    // Named like a staging folder but leading outside the root: the sweep must remove the link
    // without touching the files behind it.
    fs::create_directory_symlink(temp / "outside", root / ".incomplete-link");
    // A plain file with the staging prefix is not a folder left by a copy, so the sweep must leave
    // it alone.
    write_test_file(root / ".incomplete-file", "not a folder");
    const TexturePackCheck check = check_texture_pack(temp / "pack", game);

    TexturePackCopy copy;
    ASSERT_EQ(copy_and_wait(copy, check, root).state, TexturePackCopy::State::done);
    const fs::path first = copy.staging;
    ASSERT_TRUE(fs::is_directory(first));

    // Done but never installed: the next start removes it before naming its own.
    const CopyRun again = copy_and_wait(copy, check, root);
    ASSERT_EQ(again.state, TexturePackCopy::State::done);
    EXPECT_NE(again.out.find("[texpack] removed an unfinished copy, " + first.string() + "\n"), std::string::npos)
        << again.out;
    EXPECT_TRUE(fs::is_directory(copy.staging));
    // Stamps count whole seconds. If both copies start within one second, removing the first frees
    // its name and the second takes it again, so the old path exists with new contents. Only when
    // the names differ can its absence be checked.
    if (copy.staging != first) {
        EXPECT_FALSE(fs::exists(first));
    }
    EXPECT_EQ(read_test_file(temp / "outside" / "keep.png"), "keep") << "a link is removed, not what it reaches";
    // symlink_status looks at the link itself, so the result does not depend on where it leads.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".incomplete-link")));
    EXPECT_TRUE(fs::is_regular_file(root / ".incomplete-file"));
}

TEST(TexturePackCopy, CancelLeavesNothingBehind) {
    struct Case {
        const char* name;
        bool one_file;
        u64 files_done;
    } cases[] = {
        {"cancel after the first of three files", false, 1},
        {"cancel after the last file", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path root = temp / "textures";
        fs::create_directories(root);
        if (c.one_file) {
            // The ini names a.png, which is not there; the check still has to accept the pack, and
            // textures.ini is the only file to copy.
            write_test_file(temp / "pack" / "textures.ini",
                            "[options]\nhash = xxh64\n[hashes]\n0000000000000101000000a1 = a.png\n");
        } else {
            make_pack(temp / "pack", "1");
        }
        const TexturePackCheck check = check_texture_pack(temp / "pack", game);
        ASSERT_TRUE(check.ok()) << check.message;
        TexturePackCopy copy;
        // The hook has to be set before start. With a single file the cancel arrives when
        // everything is already copied, and it must still win over done.
        copy.after_each_file = [&copy] { copy.cancel(); };
        const CopyRun run = copy_and_wait(copy, check, root);
        EXPECT_EQ(run.state, TexturePackCopy::State::cancelled);
        EXPECT_NE(run.out.find("[texpack] copy cancelled\n"), std::string::npos) << run.out;
        EXPECT_EQ(copy.progress().files_done, c.files_done);
        EXPECT_FALSE(fs::exists(copy.staging));
        EXPECT_TRUE(fs::is_empty(root));
        // A cancelled copy is not a failure, so it leaves no error text to show.
        EXPECT_EQ(copy.error(), "");
    }
}

TEST(TexturePackCopy, FailuresReportAndRemoveTheStagingFolder) {
    TempFolder temp;
    const fs::path root = temp / "textures";
    fs::create_directories(root);

    // The listing fails: no staging folder is made.
    TexturePackCheck vanished;
    // The check result is made by hand, as a real check would already refuse a missing folder;
    // this way the copy's own listing is what fails.
    vanished.root = temp / "gone";
    TexturePackCopy copy;
    CopyRun run = copy_and_wait(copy, vanished, root);
    EXPECT_EQ(run.state, TexturePackCopy::State::failed);
    const std::string listing = "cannot read " + (temp / "gone").string() + ": ";
    // Only the beginning is compared, because the reason after it comes from the system and its
    // wording varies.
    EXPECT_EQ(copy.error().rfind(listing, 0), 0u) << copy.error();
    EXPECT_NE(run.out.find("[texpack] copy failed: " + copy.error() + "\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_empty(root));

    // A file vanishes mid-copy.
    make_pack(temp / "pack", "1");
    const TexturePackCheck check = check_texture_pack(temp / "pack", game);
    // The check has already counted b.png, and a.png is copied before it, so the file is gone when
    // its turn comes. The same copy object is started again here, so the earlier failure must not
    // stick.
    copy.after_each_file = [&] { fs::remove(temp / "pack" / "deep" / "er" / "b.png"); };
    run = copy_and_wait(copy, check, root);
    EXPECT_EQ(run.state, TexturePackCopy::State::failed);
    EXPECT_EQ(copy.error().rfind("cannot copy deep/er/b.png: ", 0), 0u) << copy.error();
    EXPECT_EQ(copy.progress().files_done, 1u);
    EXPECT_TRUE(fs::is_empty(root));
}

TEST(TexturePackCopy, HostileNamesNeverLeaveTheStagingFolder) {
    // Nothing is created at this path; only the returned path is judged, and an empty one means
    // refused. "a/.." is refused since it leads back to the staging folder itself, and
    // "deep/../../a.png" since it climbs one level above. In "a..b.png" the dots are just part of
    // a name.
    const fs::path staging = "/data/textures/.incomplete-x";
    struct Case {
        const char* relative;
        bool inside;
    } cases[] = {
        {"a.png", true},          {"deep/er/b.png", true},   {"./a.png", true},
        {"", false},              {"/etc/passwd", false},    {"../a.png", false},
        {"deep/../../a.png", false}, {"..", false},          {"a/..", false},
        {"a..b.png", true},
    };
    for (const Case& c : cases) {
        const fs::path target = staged_copy_target(staging, c.relative);
        if (c.inside) {
            // Paths compare part by part, so for "./a.png" the result must keep the dot: it is the
            // plain join, not a normalised path.
            EXPECT_EQ(target, staging / c.relative) << c.relative;
        } else {
            EXPECT_TRUE(target.empty()) << c.relative;
        }
    }

    // Links in a pack, to a file and to a folder outside it, are not copied.
    TempFolder temp;
    make_pack(temp / "pack", "1");
    write_test_file(temp / "outside" / "secret.png", "secret");
    fs::create_symlink(temp / "outside" / "secret.png", temp / "pack" / "secret.png");
    fs::create_directory_symlink(temp / "outside", temp / "pack" / "more");
    // Even a link that stays inside the pack is left out, which is why the check counts 3 files
    // and not 4.
    fs::create_symlink("a.png", temp / "pack" / "again.png");
    const TexturePackCheck check = check_texture_pack(temp / "pack", game);
    ASSERT_TRUE(check.ok()) << check.message;
    EXPECT_EQ(check.files, 3u);
    TexturePackCopy copy;
    // The textures folder does not exist yet, so the copy has to create it.
    ASSERT_EQ(copy_and_wait(copy, check, temp / "textures").state, TexturePackCopy::State::done) << copy.error();
    EXPECT_EQ(files_below(copy.staging), (std::vector<std::string>{"a.png", "deep/er/b.png", "textures.ini"}));
    discard_staged_texture_pack(copy.staging);
    EXPECT_FALSE(fs::exists(copy.staging));
    EXPECT_EQ(read_test_file(temp / "outside" / "secret.png"), "secret");
}

TEST(TexturePackCopy, InstallFailuresKeepTheOldPackFindable) {
    enum Fault { none, move_old, put_new, put_new_and_back };
    struct Case {
        const char* name;
        Fault fault;
        bool staged_exists;
        std::string error_start;
        bool old_in_place;  // else in the backup, named by moved_to
        std::string error_tail;
    } cases[] = {
        {"the old pack cannot move", move_old, true, "cannot move the installed pack to ", true, ""},
        {"the new pack cannot be put in place", put_new, true, "cannot put the new pack in place: ", true, ""},
        {"the staged copy is gone", none, false, "cannot put the new pack in place: ", true, ""},
        {"neither the new pack nor the old one goes back", put_new_and_back, true,
         "cannot put the new pack in place: ", false,
         "; the pack that was installed could not be moved back and is now in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path root = temp / "textures";
        make_pack(root / game, "old");
        const fs::path staged = root / ".incomplete-2026-01-01_00-00-00";
        if (c.staged_exists) make_pack(staged, "new");
        const fs::path backup = root / ".backup" / "2026-01-01_00-00-00";
        const fs::path target = root / game;
        // Here true makes the rename fail, the opposite of the atomic write hook, where true lets
        // the step go on.
        set_texture_pack_rename_fault([&](const fs::path& from, const fs::path& to) {
            switch (c.fault) {
            case move_old:
                // Only the move of the old pack into the backup starts from the installed folder,
                // so nothing has changed yet when this fails.
                return from == target;
            case put_new:
                // Only the staged folder's rename fails; the old pack has already moved to the
                // backup by then, and its way back stays open.
                return from == staged;
            case put_new_and_back:
                // Two renames end at the installed folder, the new pack going in and the old one
                // coming back, so both fail and the old pack stays in the backup.
                return to == target;
            case none:
                return false;
            }
            return false;
        });
        fs::path moved_to;
        std::string error;
        EXPECT_FALSE(install_staged_texture_pack(staged, root, game, backup, moved_to, error));
        // Cleared before any check, since the hook refers to variables of this loop turn.
        set_texture_pack_rename_fault(nullptr);
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
        if (c.fault == move_old) {
            EXPECT_EQ(error.rfind(c.error_start + (backup / game).string() + ": ", 0), 0u);
        }
        // An empty moved_to tells the caller that the old pack is where it was, even if it went to
        // the backup and back in between.
        if (c.old_in_place) {
            EXPECT_TRUE(moved_to.empty());
            EXPECT_EQ(read_test_file(target / "a.png"), "image a old");
        } else {
            EXPECT_EQ(moved_to, backup / game);
            EXPECT_EQ(read_test_file(moved_to / "a.png"), "image a old");
            // The message has to name the folder, because nothing is installed now and the user
            // needs to find the old pack.
            EXPECT_NE(error.find(c.error_tail + moved_to.string()), std::string::npos) << error;
        }
        // Install leaves a staged copy alone when it fails; discarding it is the caller's job, as
        // copy_and_install does below.
        EXPECT_EQ(fs::exists(staged), c.staged_exists) << "installing removes nothing";
        discard_staged_texture_pack(staged);
        EXPECT_FALSE(fs::exists(staged));
    }

    TempFolder temp;
    write_test_file(temp / "mypack" / "a.png", "a");
    discard_staged_texture_pack(temp / "mypack");
    EXPECT_TRUE(fs::exists(temp / "mypack" / "a.png")) << "only staging folders are discarded";
}

TEST(TexturePackCopy, AThreadThatCannotStartEndsTheCopyAsFailed) {
    if (!vosk::testing::new_threads_can_be_stopped) GTEST_SKIP() << "the sanitizer needs the address space";
    TempFolder temp;
    make_pack(temp / "pack", "1");
    const TexturePackCheck check = check_texture_pack(temp / "pack", game);
    ASSERT_TRUE(check.ok()) << check.message;
    // The body reports through its return value. It reads the state without a join, so a failed
    // thread start must be visible as soon as start returns.
    const int code = vosk::testing::run_without_new_threads([&] {
        TexturePackCopy copy;
        copy.start(check, temp / "textures");
        if (copy.state() != TexturePackCopy::State::failed) return 1;
        if (copy.error().rfind("cannot start the copy: ", 0) != 0) return 2;
        return 0;
    });
    // 1: still copying, 2: no error text, 100: thrown to the caller.
    EXPECT_EQ(code, 0);
}

TEST(TexturePackCopy, DestroyingARunningCopyStopsIt) {
    TempFolder temp;
    make_pack(temp / "pack", "1");
    const TexturePackCheck check = check_texture_pack(temp / "pack", game);
    fs::path staging;
    {
        // The destructor at the end of this scope has to stop the thread and wait for it;
        // otherwise output could still come after the capture is read, and a staging folder could
        // still be there.
        TexturePackCopy copy;
        ::testing::internal::CaptureStdout();
        copy.start(check, temp / "textures");
        // Read while the thread may be running, so start must have settled the staging name before
        // it returns.
        staging = copy.staging;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Either it finished first or it stopped; a stopped copy leaves nothing.
    if (out.find("[texpack] copy cancelled") != std::string::npos) {
        EXPECT_FALSE(fs::exists(staging));
    }
    EXPECT_TRUE(out.find("[texpack] copied 3 files") != std::string::npos ||
                out.find("[texpack] copy cancelled") != std::string::npos)
        << out;
}

// A copy and installation killed or failing at any step: after the next
// start (the renderer settles the textures root before it opens the pack)
// the old pack or the new one is installed, whole, and no staging folder
// or journal is left.
using vosk::testing::ChildEnd;

// Holds a new pack to copy and a textures root with an old pack. Each trial calls install_old,
// then copy_and_install, which may be killed or made to fail, then after_next_start, which repairs
// the root and checks it.
class PackInstall : public ::testing::Test {
protected:
    void SetUp() override { make_pack(temp / "download", "new"); }
    // Runs even when an assertion ended the test early, so no hook reaches a later test.
    void TearDown() override { vosk::platform::set_atomic_write_fault(nullptr); }

    void install_old() {
        // Also clears .backup and anything a previous trial left, so the fixed backup path below
        // is free again and its contents come from this trial.
        fs::remove_all(root);
        make_pack(root / game, "old");
    }
    // The page's order: copy, then install; a failed install discards.
    bool copy_and_install() {
        TexturePackCopy copy;
        copy.start(check_texture_pack(temp / "download", game), root);
        copy.join();
        if (copy.state() != TexturePackCopy::State::done) return false;
        fs::path moved_to;
        std::string error;
        // A fixed stamp instead of the current time, so after_next_start knows where the old pack
        // must be.
        const fs::path backup = root / ".backup" / "2026-12-29_02-00-00";
        if (install_staged_texture_pack(copy.staging, root, game, backup, moved_to, error)) return true;
        discard_staged_texture_pack(copy.staging);
        return false;
    }

    // Plays the next start: settles the root, then checks that exactly one whole pack is
    // installed. Returns its tag, "old" or "new", so callers can demand one of them.
    std::string after_next_start() {
        settle_texture_pack_installs(root);
        const std::string state = read_test_file(root / game / "a.png").substr(8);
        EXPECT_TRUE(state == "old" || state == "new") << state;
        // Both images must carry the same tag; a.png from the new pack beside b.png from the old
        // one would mean a mixed folder.
        EXPECT_EQ(read_test_file(root / game / "deep/er/b.png"), "image b " + state);
        EXPECT_EQ(read_test_file(root / game / "textures.ini").substr(0, 9), "[options]");
        // The old pack may not be lost to the new one. With "old" installed there may be a .backup
        // folder, but nothing is asked of its contents.
        if (state == "new") {
            EXPECT_EQ(read_test_file(root / ".backup/2026-12-29_02-00-00" / game / "a.png"), "image a old");
        }
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == game || name == ".backup") << name << " left behind";
        }
        return state;
    }

    // Must stay declared before root, whose initialiser uses it; members are initialised in the
    // order of declaration.
    TempFolder temp;
    fs::path root = temp / "textures";
};

TEST_F(PackInstall, AKillAtEveryStepLeavesTheOldOrTheNewPackAfterTheNextStart) {
    ::testing::internal::CaptureStdout();
    const int steps = vosk::testing::kill_at_every_step(
        [&] { install_old(); }, [&] { copy_and_install(); },
        [&](ChildEnd end, int step) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            ASSERT_NE(end, ChildEnd::failed);
            const std::string state = after_next_start();
            // The child got through without being killed, so the install is complete and the old
            // pack is no longer a right answer.
            if (end == ChildEnd::finished) {
                EXPECT_EQ(state, "new");
            }
        });
    ::testing::internal::GetCapturedStdout();
    // Guards against a test that passes because hardly any step was reached.
    EXPECT_GT(steps, 15);
}

TEST_F(PackInstall, AKillAtRandomInstantsLeavesTheOldOrTheNewPack) {
    ::testing::internal::CaptureStdout();
    vosk::testing::kill_at_random_instants(
        40, std::chrono::microseconds(6000), [&] { install_old(); }, [&] { copy_and_install(); },
        [&](ChildEnd end, int trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            ASSERT_NE(end, ChildEnd::failed);
            // The returned tag is ignored, as either pack is right at a random instant; the checks
            // inside still demand a whole one.
            after_next_start();
        });
    ::testing::internal::GetCapturedStdout();
}

TEST_F(PackInstall, AFailureAtEveryStepLeavesTheOldOrTheNewPack) {
    ::testing::internal::CaptureStdout();
    // The number of steps is not known beforehand, so the loop has no bound; it ends with the
    // first run in which no step was left to fail.
    for (int step = 1;; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        install_old();
        bool installed = false;
        const bool failed_a_step = vosk::testing::run_failing_at_step(step, [&] { installed = copy_and_install(); });
        // Read before the root is settled: when install reports success in spite of a failed step,
        // the new pack must already be in place without help from the next start.
        if (installed) {
            EXPECT_EQ(read_test_file(root / game / "a.png"), "image a new");
        }
        after_next_start();
        if (!failed_a_step) break;
    }
    ::testing::internal::GetCapturedStdout();
}

// A 1 GiB file (sparse) in a pack is copied in bounded memory, with
// progress that moves inside the file, not only after it.
TEST_F(PackInstall, AGibibyteFileIsCopiedInBoundedMemoryWithProgressWithinIt) {
    constexpr off_t gib = off_t(1) << 30;
    // The file takes up hardly any disk space but reads as a full gibibyte of zeros.
    vosk::testing::make_sparse_file(temp / "download" / "big.png", gib);
    install_old();
    TexturePackCopy copy;
    std::vector<u64> seen;
    ::testing::internal::CaptureStdout();
    const long growth = vosk::testing::peak_growth_kib([&] {
        copy.start(check_texture_pack(temp / "download", game), root);
        // The page reads one snapshot per frame; here as often as it changes.
        while (copy.state() == TexturePackCopy::State::copying) {
            const u64 done = copy.progress().bytes_done;
            // Only changes are kept. Storing every poll would make the list grow with the loop's
            // speed, and that memory would count in the measured growth.
            if (seen.empty() || seen.back() != done) seen.push_back(done);
        }
        copy.join();
    });
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(copy.state(), TexturePackCopy::State::done) << copy.error();
    // 64 * 1024 KiB is 64 MiB, a sixteenth of the file, so a copy that holds the whole file in
    // memory cannot pass.
    EXPECT_LT(growth, 64 * 1024) << "KiB";
    EXPECT_EQ(fs::file_size(copy.staging / "big.png"), std::uintmax_t(gib));
    std::size_t inside = 0;
    for (const u64 done : seen) inside += done > 0 && done < u64(gib);
    // The two small images are 11 bytes each; finishing both before big.png would give only the
    // values 11 and 22. More than two values therefore need progress from within the big file.
    EXPECT_GT(inside, 2u) << "progress moved only per file";
}

}  // namespace
}  // namespace zorvik::gpu
