#include "profiles/zorvik/cloud/device_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "profiles/zorvik/cloud/folder_moves.h"
#include "profiles/zorvik/cloud/save_file_routines.h"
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
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = read_test_file(entry.path());
    return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Fails the renames with the given numbers (1 = the first rename).
class MoveFaults {
public:
    explicit MoveFaults(std::set<int> failing) : failing_(std::move(failing)) {
        set_move_fault([this](const fs::path&, const fs::path&) {
            return failing_.count(++count_) ? std::make_error_code(std::errc::io_error) : std::error_code();
        });
    }
    ~MoveFaults() { set_move_fault(nullptr); }
    int count() const { return count_; }

private:
    std::set<int> failing_;
    int count_ = 0;
};

struct Fixture {
    TempFolder stick;
    TempFolder data;
    fs::path savedata() const { return stick / "PSP" / "SAVEDATA"; }
    fs::path backups() const { return data / "state" / "cloud-backups"; }
};

TEST(CloudReplace, SwapsInTheCloudFoldersAndBacksUpEveryDeviceFolderWhole) {
    Fixture f;
    put_save(f.stick.path(), "TQRZ04172", "device main", {{"OTHER.BIN", "kept in the backup"}});
    put_save(f.stick.path(), "TQVX18264", "device only");
    write_test_file(f.savedata() / "ULUS99999" / "DATA.BIN", "another game");
    const Snapshot device = capture(f.stick.path());
    Snapshot cloud = test::save_snapshot("cloud main");
    const Snapshot europe = test::save_snapshot("cloud europe", "TQPL27936");
    cloud.files.insert(cloud.files.end(), europe.files.begin(), europe.files.end());

    replace_device_save(f.stick.path(), f.data / "state", cloud, device);

    EXPECT_EQ(names_in(f.savedata()), (std::vector<std::string>{"TQPL27936", "TQRZ04172", "ULUS99999"}));
    EXPECT_EQ(tree(save_dir(f.stick.path(), "TQRZ04172")),
              (std::map<std::string, std::string>{{"KORVELD.BIN", "cloud main"}, {"PARAM.SFO", test::sfo_text()}}));
    EXPECT_EQ(read_test_file(save_dir(f.stick.path(), "TQPL27936") / "KORVELD.BIN"), "cloud europe");
    EXPECT_EQ(read_test_file(f.savedata() / "ULUS99999" / "DATA.BIN"), "another game");

    const std::vector<std::string> made = names_in(f.backups());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("before-download-", 0), 0u);
    EXPECT_EQ(made[0].substr(made[0].size() - 2), "-0");
    const fs::path backup = f.backups() / made[0];
    EXPECT_EQ(names_in(backup), (std::vector<std::string>{"PSP", "device.vosk-snapshot", "original-TQRZ04172",
                                                          "original-TQVX18264"}));
    EXPECT_EQ(decode(read_save_file(backup / "device.vosk-snapshot")).files, device.files);
    EXPECT_EQ(read_test_file(backup / "PSP" / "SAVEDATA" / "TQVX18264" / "KORVELD.BIN"), "device only");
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
            MoveFaults faults({failing});
            try {
                replace_device_save(f.stick.path(), f.data / "state", cloud, capture(f.stick.path()));
            } catch (const std::exception& e) {
                message = e.what();
            }
        }
        EXPECT_NE(message.find("rename"), std::string::npos) << failing << ": " << message;
        EXPECT_EQ(message.find("back failed"), std::string::npos) << failing << ": " << message;
        std::map<std::string, std::string> device_now;
        for (const auto& [path, bytes] : tree(f.savedata()))
            if (path.rfind(".cloud-stage-", 0) != 0) device_now[path] = bytes;
        EXPECT_EQ(device_now, before) << failing;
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
        EXPECT_EQ(faults.count(), 3);
    }
    EXPECT_NE(message.find("Putting the device save back failed as well"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(save_dir(f.stick.path(), "TQRZ04172")));

    recover_interrupted_swaps(f.stick.path(), f.data / "recovered");
    EXPECT_EQ(names_in(f.savedata()), (std::vector<std::string>{"TQRZ04172"}));
    EXPECT_EQ(read_test_file(save_dir(f.stick.path(), "TQRZ04172") / "KORVELD.BIN"), "device main");
    const std::vector<std::string> moved = names_in(f.data / "recovered");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].rfind("recovered-cloud-stage-", 0), 0u);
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
    EXPECT_EQ(read_test_file(f.data / "recovered" / "recovered-cloud-stage-1-0-0" / "stage" / "old-TQRZ04172" /
                             "KORVELD.BIN"),
              "device main");
}

}  // namespace
}  // namespace zorvik::cloud
