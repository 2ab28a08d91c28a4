// An update of an installed mod killed or failing at any step: after the
// next start (the mod session's start) the old mod or the new one is in
// place, whole, and nothing staged is left; imports that would read from
// the mods folder itself are refused before anything moves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>


#include "platform/atomic_file.h"
#include "profiles/zorvik/mods/mod_folder_format.h"
#include "profiles/zorvik/mods/mod_import.h"
#include "profiles/zorvik/mods/mod_session.h"
#include "tests/support/killed_runs.h"
#include "tests/support/small_volume.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using vosk::testing::ChildEnd;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;
using zorvik::mods::check_import;
using zorvik::mods::import_mods;
using zorvik::mods::ModSession;

class ModUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"0001", "0002", "sub/0003"}) write_test_file(pick / "Armor" / file, std::string("new ") + file);
    }
    void TearDown() override { vosk::platform::set_atomic_write_fault(nullptr); }

    void install_old() {
        fs::remove_all(mods);
        for (const char* file : {"0001", "0002", "sub/0003"}) write_test_file(mods / "Armor" / file, std::string("old ") + file);
    }
    zorvik::mods::ImportResult update() { return import_mods(check_import(pick, format, mods), mods, "20261229-020000"); }

    // What the next start finds: the session's scan after it settled the folder.
    std::string after_next_start() {
        ModSession session(format, ModSession::Paths{mods, root / "mods.ini", std::nullopt},
                           ModSession::Game{[](const zorvik::mods::Resolution&) { return true; },
                                            [](const zorvik::mods::Resolution&) {}});
        session.start();
        EXPECT_EQ(session.library.mods().size(), 1u);
        const std::string state = read_test_file(mods / "Armor/0001").substr(0, 3);
        EXPECT_TRUE(state == "old" || state == "new") << state;
        for (const char* file : {"0001", "0002", "sub/0003"}) {
            EXPECT_EQ(read_test_file(mods / "Armor" / file), state + " " + file);
        }
        if (state == "new") {
            EXPECT_EQ(read_test_file(mods / ".backup/Armor-20261229-020000/0002"), "old 0002");
        }
        for (const auto& entry : fs::directory_iterator(mods)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Armor" || name == ".backup") << name << " left behind";
        }
        return state;
    }

    TempFolder root;
    fs::path mods = root / "mods";
    fs::path pick = root / "download";
    zorvik::mods::vrel::ModFolderFormat format{0x100};
};

TEST_F(ModUpdate, AKillAtEveryStepLeavesTheOldOrTheNewModAfterTheNextStart) {
    const int steps = vosk::testing::kill_at_every_step(
        [&] { install_old(); }, [&] { update(); },
        [&](ChildEnd end, int step) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            ASSERT_NE(end, ChildEnd::failed);
            const std::string state = after_next_start();
            if (end == ChildEnd::finished) {
                EXPECT_EQ(state, "new");
            }
        });
    EXPECT_GT(steps, 15);
}

TEST_F(ModUpdate, AKillAtRandomInstantsLeavesTheOldOrTheNewMod) {
    vosk::testing::kill_at_random_instants(
        40, std::chrono::microseconds(4000), [&] { install_old(); }, [&] { update(); },
        [&](ChildEnd end, int trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            ASSERT_NE(end, ChildEnd::failed);
            after_next_start();
        });
}

TEST_F(ModUpdate, AFailureAtEveryStepIsReportedAndLosesNothing) {
    for (int step = 1;; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        install_old();
        zorvik::mods::ImportResult result;
        const bool failed_a_step = vosk::testing::run_failing_at_step(step, [&] { result = update(); });
        if (result.error.empty()) {
            EXPECT_EQ(read_test_file(mods / "Armor/0001"), "new 0001");
        } else if (result.moved_aside.empty()) {
            EXPECT_EQ(read_test_file(mods / "Armor/0001"), "old 0001") << result.error;
        }
        after_next_start();
        if (!failed_a_step) break;
    }
}

// The mods folder itself, a folder holding a link to an installed mod, and
// a folder holding the mods folder: refused with a line, nothing moved.
TEST_F(ModUpdate, ImportsThatLeadIntoTheModsFolderAreRefused) {
    install_old();
    fs::create_directories(root / "links");
    fs::create_directory_symlink(mods / "Armor", root / "links" / "Armor");
    fs::create_directory_symlink(mods, root / "mods-link");
    write_test_file(root / "holder" / "Loose" / "0001", "x");
    write_test_file(root / "holder" / "0002", "a mod that holds the mods folder");
    const fs::path inner_mods = root / "holder" / "mods";
    write_test_file(inner_mods / "Other" / "0001", "o");
    const std::string refused =
        "Cannot import Armor: it is in the mods folder already, or leads into it. Choose the folder of the "
        "downloaded mod.";
    struct Case {
        fs::path folder;
        fs::path mods_folder;
        std::string problem;
    } cases[] = {
        {mods, mods, "This folder is in the mods folder already."},
        {root / "mods-link", mods, "This folder is in the mods folder already."},
        {root / "links", mods, refused},
        {root / "links" / "Armor", mods, "This folder is in the mods folder already."},
        {root / "holder" / "Loose", inner_mods, ""},  // beside the mods folder is fine
        {root / "holder", inner_mods, "Cannot import holder: it is in the mods folder already, or leads into it. "
                                      "Choose the folder of the downloaded mod."},
    };
    const auto before = read_test_file(mods / "Armor/0001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const auto check = check_import(c.folder, format, c.mods_folder);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.candidates.empty(), !c.problem.empty());
    }
    // A check made before the link appeared: the import refuses it too.
    zorvik::mods::ImportCheck stale;
    stale.folder = root / "links";
    stale.candidates.push_back({root / "links" / "Armor", "Armor", {}, true});
    const auto result = import_mods(stale, mods, "20261229-020000");
    EXPECT_EQ(result.error, refused);
    EXPECT_TRUE(result.imported.empty());
    EXPECT_TRUE(result.moved_aside.empty());
    EXPECT_EQ(read_test_file(mods / "Armor/0001"), before);
    EXPECT_FALSE(fs::exists(mods / ".backup"));
}

// A 1 GiB file (sparse) in a mod is copied in pieces: the peak memory
// grows by far less than the file, and the copy keeps its holes.
TEST_F(ModUpdate, AGibibyteFileIsCopiedInBoundedMemory) {
    constexpr off_t gib = off_t(1) << 30;
    vosk::testing::make_sparse_file(pick / "Armor" / "0004", gib);
    {
        const int fd = ::open((pick / "Armor" / "0004").c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, "end", 3, gib - 3), 3);
        ::close(fd);
    }
    install_old();
    zorvik::mods::ImportResult result;
    const long growth = vosk::testing::peak_growth_kib([&] { result = update(); });
    ASSERT_EQ(result.error, "");
    EXPECT_LT(growth, 64 * 1024) << "KiB";
    EXPECT_EQ(fs::file_size(mods / "Armor/0004"), std::uintmax_t(gib));
    const int fd = ::open((mods / "Armor/0004").c_str(), O_RDONLY);
    char tail[3] = {};
    EXPECT_EQ(::pread(fd, tail, 3, gib - 3), 3);
    ::close(fd);
    EXPECT_EQ(std::string(tail, 3), "end");
}

}  // namespace

namespace {

// The free-space check before a copy, on both sides of the limit: on a
// 1 MiB volume a 256 KiB mod comes in, a 2 MiB one is refused before
// anything is staged, and the installed mod stays.
TEST_F(ModUpdate, AModThatDoesNotFitIsRefusedBeforeTheCopy) {
    write_test_file(pick / "Small" / "0001", std::string(256 << 10, 's'));
    write_test_file(pick / "Large" / "0001", std::string(2 << 20, 'l'));
    const int code = vosk::testing::run_on_small_volume(mods, 1 << 20, [&] {
        write_test_file(mods / "Large" / "0001", "installed");
        const auto fits = import_mods(check_import(pick / "Small", format, mods), mods, "1");
        const auto too_big = import_mods(check_import(pick / "Large", format, mods), mods, "2");
        const bool refused = too_big.error.rfind("Cannot copy Large: Not enough free space: the copy needs 2 MB", 0) == 0;
        if (!refused) std::fprintf(stderr, "%s\n", too_big.error.c_str());
        return fits.error.empty() && fits.imported.size() == 1 && refused && too_big.imported.empty() &&
               read_test_file(mods / "Large" / "0001") == "installed" && !fs::exists(mods / ".import-Large");
    });
    if (code == vosk::testing::kNoSmallVolume) GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(code, 0);
}

}  // namespace
