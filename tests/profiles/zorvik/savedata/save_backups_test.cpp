#include "profiles/zorvik/savedata/save_backups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/atomic_file.h"
#include "profiles/zorvik/savedata/save_store.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SaveBackups : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        set_backup_clock({[this] { return std::chrono::steady_clock::time_point{} + elapsed_; },
                          [this] { return std::chrono::system_clock::from_time_t(1'800'000'000) + elapsed_; }});
    }
    void TearDown() override { set_backup_clock({}); }

    void save_at(std::chrono::seconds when, const std::string& game = "TQRZ04172") {
        elapsed_ = when;
        SaveContents contents;
        contents.data = test::pattern_bytes(64);
        std::string message;
        ASSERT_TRUE(write_save(temp_.path(), SaveFiles{game, "", "DATA.BIN", std::nullopt}, contents, message))
            << message;
    }

    std::vector<std::string> backups(const std::string& game = "TQRZ04172") const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(temp_ / "PSP/SAVEDATA_BACKUP" / game, ec), end; !ec && it != end; ++it) {
            if (it->is_directory()) names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    vosk::testing::TempFolder temp_;
    std::chrono::seconds elapsed_{0};
};

TEST_F(SaveBackups, AtMostOneAMinuteForTheWholeProcess) {
    save_at(0s);
    EXPECT_EQ(backups(), std::vector<std::string>{"2027-01-15_08-00-00"});
    EXPECT_EQ(test::tree_snapshot(temp_ / "PSP/SAVEDATA_BACKUP/TQRZ04172/2027-01-15_08-00-00"),
              test::tree_snapshot(temp_ / "PSP/SAVEDATA/TQRZ04172"));
    save_at(30s);
    save_at(59s, "TQVX18264");  // another save folder shares the one clock
    EXPECT_EQ(backups().size(), 1u);
    EXPECT_TRUE(backups("TQVX18264").empty());
    save_at(60s, "TQVX18264");  // exactly a minute is enough
    EXPECT_EQ(backups("TQVX18264"), std::vector<std::string>{"2027-01-15_08-01-00"});
    save_at(119s);
    save_at(120s);
    EXPECT_EQ(backups(), (std::vector<std::string>{"2027-01-15_08-00-00", "2027-01-15_08-02-00"}));
}

TEST_F(SaveBackups, TwentyNewestAreKeptAndHandPlacedFilesStay) {
    const fs::path parent = temp_ / "PSP/SAVEDATA_BACKUP/TQRZ04172";
    vosk::testing::write_test_file(parent / "0000-notes.txt", "mine");
    // Subfolders are copied; links are not, so a backup never reaches outside the save.
    vosk::testing::write_test_file(temp_ / "PSP/SAVEDATA/TQRZ04172/extra/inner.bin", "inner");
    vosk::testing::write_test_file(temp_ / "outside.txt", "outside");
    fs::create_symlink(temp_ / "outside.txt", temp_ / "PSP/SAVEDATA/TQRZ04172/link.txt");
    for (int i = 0; i < 25; ++i) save_at(std::chrono::minutes(i));
    const auto kept = backups();
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front(), "2027-01-15_08-05-00");
    EXPECT_EQ(kept.back(), "2027-01-15_08-24-00");
    EXPECT_EQ(vosk::testing::read_test_file(parent / "0000-notes.txt"), "mine");
    EXPECT_EQ(vosk::testing::read_test_file(parent / kept.back() / "extra/inner.bin"), "inner");
    EXPECT_FALSE(fs::exists(fs::symlink_status(parent / kept.back() / "link.txt")));
}

TEST_F(SaveBackups, FailedCopyIsLoggedKeepsItsFolderAndDoesNotStartTheClock) {
    const fs::path parent = temp_ / "PSP/SAVEDATA_BACKUP/TQRZ04172";
    // Writes into the backup folder fail; the save's own writes go ahead.
    vosk::platform::set_atomic_write_fault([](std::string_view step, const fs::path& target) {
        return !(step == "write" && target.string().find("SAVEDATA_BACKUP") != std::string::npos);
    });
    testing::internal::CaptureStderr();
    save_at(0s);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[savedata] no backup made in " + (parent / "2027-01-15_08-00-00").string() + ": "),
              std::string::npos)
        << log;
    EXPECT_EQ(backups(), std::vector<std::string>{"2027-01-15_08-00-00"});
    vosk::platform::set_atomic_write_fault({});
    save_at(10s);  // the failure did not count as a backup
    EXPECT_EQ(backups(), (std::vector<std::string>{"2027-01-15_08-00-00", "2027-01-15_08-00-10"}));
}

}  // namespace
}  // namespace zorvik::savedata
