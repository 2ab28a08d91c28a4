// A texture pack copy and installation killed or failing at any step:
// after the next start (the renderer settles the textures root before it
// opens the pack) the old pack or the new one is installed, whole, and no
// staging folder or journal is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "platform/atomic_file.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_copy.h"
#include "tests/support/killed_runs.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;
using vosk::testing::ChildEnd;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

const std::string game = "TQRZ04172";

// The tag goes into both images, so a pack mixed from two sources shows two tags. The second image
// lies two folders down, so the copy has to create nested folders as well.
void make_pack(const fs::path& folder, const std::string& tag) {
    write_test_file(folder / "textures.ini",
                    "[options]\nhash = xxh64\n[hashes]\n0000000000000101000000a1 = a.png\n"
                    "0000000000000101000000a2 = deep/er/b.png\n");
    write_test_file(folder / "a.png", "image a " + tag);
    write_test_file(folder / "deep" / "er" / "b.png", "image b " + tag);
}

class PackInstall : public ::testing::Test {
protected:
    void SetUp() override { make_pack(temp / "download", "new"); }
    void TearDown() override { vosk::platform::set_atomic_write_fault(nullptr); }

    void install_old() {
        // Clears the whole root, .backup included. The loops call this before each attempt, and a
        // backup kept from the previous attempt would satisfy the backup check of the next one.
        fs::remove_all(root);
        make_pack(root / game, "old");
    }
    // The page's order: copy, then install; a failed install discards.
    bool copy_and_install() {
        TexturePackCopy copy;
        copy.start(check_texture_pack(temp / "download", game), root);
        copy.join();
        // A copy that ends in another state returns without a discard. after_next_start still
        // demands that no staging folder remains.
        if (copy.state() != TexturePackCopy::State::done) return false;
        fs::path moved_to;
        std::string error;
        const fs::path backup = root / ".backup" / "2026-12-29_02-00-00";
        if (install_staged_texture_pack(copy.staging, root, game, backup, moved_to, error)) return true;
        discard_staged_texture_pack(copy.staging);
        return false;
    }

    // Settles the root as a start would, then derives the installed pack from its first image and
    // holds everything else to that answer.
    std::string after_next_start() {
        settle_texture_pack_installs(root);
        // "image a " has 8 characters, so "image a new" gives "new". A shorter text makes substr
        // throw, which also fails the test.
        const std::string state = read_test_file(root / game / "a.png").substr(8);
        EXPECT_TRUE(state == "old" || state == "new") << state;
        EXPECT_EQ(read_test_file(root / game / "deep/er/b.png"), "image b " + state);
        EXPECT_EQ(read_test_file(root / game / "textures.ini").substr(0, 9), "[options]");
        // Once the new pack is in place, the old one must have been moved to the backup, not
        // deleted.
        if (state == "new") {
            EXPECT_EQ(read_test_file(root / ".backup/2026-12-29_02-00-00" / game / "a.png"), "image a old");
        }
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == game || name == ".backup") << name << " left behind";
        }
        return state;
    }

    TempFolder temp;
    fs::path root = temp / "textures";
};

// Raises the step by one per round until the child finishes unharmed, so each step gets its own
// kill on a fresh old pack.
TEST_F(PackInstall, AKillAtEveryStepLeavesTheOldOrTheNewPackAfterTheNextStart) {
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        install_old();
        ::testing::internal::CaptureStdout();
        const ChildEnd end = vosk::testing::run_killed_at_step(step, [&] { copy_and_install(); });
        ASSERT_NE(end, ChildEnd::failed);
        const std::string state = after_next_start();
        ::testing::internal::GetCapturedStdout();
        if (end == ChildEnd::finished) {
            EXPECT_EQ(state, "new");
            break;
        }
    }
    // Guards against a loop that ends early because few steps were seen: finishing at step 16
    // means 15 rounds ended in a kill.
    EXPECT_GT(step, 15);
}

TEST_F(PackInstall, AKillAtRandomInstantsLeavesTheOldOrTheNewPack) {
    // The fixed seed repeats the same delays in each run, although where a kill lands still
    // depends on the machine's speed.
    std::mt19937 random(97);
    std::uniform_int_distribution<int> delay(0, 6000);
    ::testing::internal::CaptureStdout();
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        install_old();
        ASSERT_NE(vosk::testing::run_killed_after(std::chrono::microseconds(delay(random)), [&] { copy_and_install(); }),
                  ChildEnd::failed);
        after_next_start();
    }
    ::testing::internal::GetCapturedStdout();
}

TEST_F(PackInstall, AFailureAtEveryStepLeavesTheOldOrTheNewPack) {
    ::testing::internal::CaptureStdout();
    for (int step = 1;; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        install_old();
        bool installed = false;
        // The lambda sets a local of this test, and its value is used below, so the result of the
        // attempt is known here, unlike in the kill tests.
        const bool failed_a_step = vosk::testing::run_failing_at_step(step, [&] { installed = copy_and_install(); });
        // A reported success must already be true before anything is settled. A failed step may
        // still end in success, so this does not look at failed_a_step.
        if (installed) {
            EXPECT_EQ(read_test_file(root / game / "a.png"), "image a new");
        }
        after_next_start();
        // No step was left to fail: this round was the undisturbed run and the last one.
        if (!failed_a_step) break;
    }
    ::testing::internal::GetCapturedStdout();
}

// A 1 GiB file (sparse) in a pack is copied in bounded memory, with
// progress that moves inside the file, not only after it.
TEST_F(PackInstall, AGibibyteFileIsCopiedInBoundedMemoryWithProgressWithinIt) {
    constexpr off_t gib = off_t(1) << 30;
    {
        const int fd = ::open((temp / "download" / "big.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, gib), 0);
        ::close(fd);
    }
    install_old();
    TexturePackCopy copy;
    std::vector<u64> seen;
    ::testing::internal::CaptureStdout();
    const long growth = vosk::testing::peak_growth_kib([&] {
        copy.start(check_texture_pack(temp / "download", game), root);
        // The page reads one snapshot per frame; here as often as it changes.
        while (copy.state() == TexturePackCopy::State::copying) {
            const u64 done = copy.progress().bytes_done;
            // Stores a value only when it changes, so the list holds distinct steps of progress
            // and not one entry per poll.
            if (seen.empty() || seen.back() != done) seen.push_back(done);
        }
        copy.join();
    });
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(copy.state(), TexturePackCopy::State::done) << copy.error();
    // 64 * 1024 KiB is 64 MiB, a sixteenth of the file, so holding the file in memory fails here.
    EXPECT_LT(growth, 64 * 1024) << "KiB";
    EXPECT_EQ(fs::file_size(copy.staging / "big.png"), std::uintmax_t(gib));
    std::size_t inside = 0;
    // Counts only values strictly between nothing and 1 GiB; a jump from 0 to the full size adds
    // none.
    for (const u64 done : seen) inside += done > 0 && done < u64(gib);
    EXPECT_GT(inside, 2u) << "progress moved only per file";
}

}  // namespace
}  // namespace zorvik::gpu
