/*
 * Checks the background job that runs a sync for the game: begin() and save_committed() start it,
 * poll() hands over its result, and finish() waits it out. One job runs at a time, and saves made
 * meanwhile share a single queued snapshot. The job state is global to the process, so each test
 * has to call configure() and collect its jobs before the next one. Tests with JobFixture use a
 * fake cloud whose reads can be held; the others leave the transport factory unset.
 */
#include "profiles/zorvik/cloud/sync_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "profiles/zorvik/cloud/container.h"
#include "profiles/zorvik/cloud/save_committed.h"
#include "runtime/sha256.h"
#include "tests/profiles/zorvik/cloud/cloud_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::cloud {
namespace {

namespace fs = std::filesystem;
using test::FakeCloud;
using test::put_save;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;

constexpr const char* kUploaded = "Cloud save uploaded and verified. Previous progress was backed up.";

// Expected name of the state folder: the first 16 hex characters of the hash of the cloud file's
// text. Each cloud file thus has its own baseline and backups.
std::string state_name(const std::string& text) {
    return kestle::sha256_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        .substr(0, 16);
}

// The result of the running job, once it has finished.
Result next_result() {
    // Needs a started job. poll() also starts a queued save, so busy() may still be true after
    // this returns, and a second call then collects that job.
    state().job.wait();
    std::optional<Result> r = poll();
    EXPECT_TRUE(r.has_value());
    return r.value_or(Result{});
}

Bytes current_of(const Bytes& file) { return read_container(file).current; }

struct JobFixture {
    TempFolder stick;
    TempFolder data;
    FakeCloud cloud;
    // The factory captures this and ignores the path it is given, so the cloud file only has to be
    // a text that is not empty.
    JobFixture() {
        set_transport_factory([this](const fs::path&) { return cloud.transport(); });
        configure(stick.path(), data.path(), "/cloud/vosk.save");
    }
    // The order matters. A held read would make finish() wait forever, so it is released first;
    // pausing drops the queued save; and the job has to end before the factory and then the fake
    // cloud it uses go away.
    ~JobFixture() {
        cloud.release();
        pause_session();
        finish();
        set_transport_factory(nullptr);
    }
};

// The first checks expect that nothing was configured yet, so this test has to come before the
// others when they share a process.
TEST(CloudJob, DoesNothingUntilConfiguredWithACloudFile) {
    EXPECT_EQ(status(), "Cloud save is not connected.");
    EXPECT_FALSE(configured());
    TempFolder stick, data;
    put_save(stick.path(), "TQRZ04172", "a");
    begin(true, Choice::automatic, "");
    save_committed();
    EXPECT_FALSE(busy());
    EXPECT_FALSE(poll().has_value());

    configure(stick.path(), data.path(), "");
    EXPECT_FALSE(configured());
    EXPECT_EQ(status(), "Cloud save is not connected.");
    EXPECT_EQ(backups(), data / "cloud-sync" / state_name("") / "cloud-backups");
    save_committed();
    EXPECT_FALSE(busy());

    configure(stick.path(), data.path(), "D:/Dropbox/vosk.save");
    EXPECT_TRUE(configured());
    EXPECT_EQ(status(), "Connected. Cloud progress is checked before the game starts.");
    EXPECT_EQ(backups(), data / "cloud-sync" / state_name("D:/Dropbox/vosk.save") / "cloud-backups");
    // The text is hashed as it was typed. Two spellings of one path get separate state folders and
    // so do not share a baseline.
    EXPECT_NE(state_name("D:/Dropbox/vosk.save"), state_name("D:\\Dropbox\\vosk.save"));
}

// The first job is held at its cloud read while two more saves arrive. They share one slot, so
// "third" replaces "second", and finish() runs the queued job too: two writes, not three.
TEST(CloudJob, TwoSavesDuringOneJobSyncOnlyTheSecond) {
    JobFixture f;
    f.cloud.hold();
    put_save(f.stick.path(), "TQRZ04172", "first");
    save_committed();
    EXPECT_TRUE(busy());
    EXPECT_EQ(status(), "Checking cloud save...");
    f.cloud.wait_until_read_held();
    put_save(f.stick.path(), "TQRZ04172", "second");
    save_committed();
    put_save(f.stick.path(), "TQRZ04172", "third");
    save_committed();
    EXPECT_FALSE(poll().has_value());
    EXPECT_EQ(state().pending->files[0].bytes, test::bytes_of("third"));

    f.cloud.release();
    finish();
    EXPECT_FALSE(busy());
    const std::vector<Bytes> writes = f.cloud.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(current_of(writes[0]), encode(test::save_snapshot("first")));
    EXPECT_EQ(current_of(writes[1]), encode(test::save_snapshot("third")));
    EXPECT_EQ(status(), kUploaded);
}

// A job started by a save may not replace device files, because the game is running. With only the
// cloud changed it ends in status 4, and so does the queued one.
TEST(CloudJob, JobsStartedBySavesNeverDownload) {
    JobFixture f;
    put_save(f.stick.path(), "TQRZ04172", "played here");
    begin(true, Choice::automatic, "");
    ASSERT_EQ(next_result().status, 1);
    // Another device moves the cloud on; this one saves the same progress
    // again, so only the cloud changed and a download would be due.
    f.cloud.content = write_container(encode(test::save_snapshot("played elsewhere")), {});
    const auto stick_before = read_test_file(test::save_dir(f.stick.path(), "TQRZ04172") / "KORVELD.BIN");

    f.cloud.hold();
    save_committed();
    f.cloud.wait_until_read_held();
    save_committed();
    save_committed();
    ASSERT_TRUE(state().pending.has_value());
    f.cloud.release();

    const Result from_save = next_result();
    EXPECT_EQ(from_save.status, 4);
    EXPECT_EQ(from_save.message, "Cloud progress changed. Restart Vosk to review it before playing further.");
    ASSERT_TRUE(busy());  // the queued save
    const Result from_queue = next_result();
    EXPECT_EQ(from_queue.status, 4);
    EXPECT_FALSE(busy());

    EXPECT_EQ(read_test_file(test::save_dir(f.stick.path(), "TQRZ04172") / "KORVELD.BIN"), stick_before);
    std::vector<std::string> save_area;
    for (const auto& entry : fs::directory_iterator(f.stick / "PSP" / "SAVEDATA"))
        save_area.push_back(entry.path().filename().string());
    // The save folder stands alone, so no staging folder of a begun download was left next to it.
    EXPECT_EQ(save_area, (std::vector<std::string>{"TQRZ04172"}));
    for (const auto& entry : fs::directory_iterator(backups()))
        EXPECT_EQ(entry.path().filename().string().rfind("before-download-", 0), std::string::npos);
    EXPECT_EQ(f.cloud.writes().size(), 1u);
}

// A finished job counts as busy until poll() takes its result. A save in that gap is queued, and
// the first result is not lost to a new job.
TEST(CloudJob, AnUntakenResultStillQueuesTheNextSave) {
    JobFixture f;
    put_save(f.stick.path(), "TQRZ04172", "first");
    save_committed();
    state().job.wait();
    EXPECT_TRUE(busy());
    put_save(f.stick.path(), "TQRZ04172", "second");
    save_committed();
    EXPECT_TRUE(state().pending.has_value());

    const Result first = *poll();
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(busy());  // the queued save started at once
    EXPECT_FALSE(state().pending.has_value());
    EXPECT_EQ(next_result().status, 1);
    EXPECT_EQ(current_of(*f.cloud.content), encode(test::save_snapshot("second")));
}

TEST(CloudJob, APausedSessionFinishesItsJobButSyncsNothingMoreUntilConfigured) {
    JobFixture f;
    f.cloud.hold();
    put_save(f.stick.path(), "TQRZ04172", "first");
    save_committed();
    put_save(f.stick.path(), "TQRZ04172", "second");
    save_committed();
    // Pausing empties the queue but lets the held job go on, so "second" reaches the cloud only
    // after configure() and another save.
    pause_session();
    EXPECT_FALSE(state().pending.has_value());
    f.cloud.release();
    EXPECT_EQ(next_result().message, kUploaded);
    EXPECT_FALSE(busy());
    save_committed();
    EXPECT_FALSE(busy());
    EXPECT_EQ(f.cloud.writes().size(), 1u);

    configure(f.stick.path(), f.data.path(), "/cloud/vosk.save");
    save_committed();
    EXPECT_TRUE(busy());
    EXPECT_EQ(next_result().status, 1);
    EXPECT_EQ(f.cloud.writes().size(), 2u);
}

TEST(CloudJob, FailuresBecomeTheStatusAndNeverReachTheCaller) {
    TempFolder stick, data, elsewhere;
    // A cloud file text that is not UTF-8 fails inside the job.
    configure(stick.path(), data.path(), "\xff\xfe");
    put_save(stick.path(), "TQRZ04172", "a");
    begin(true, Choice::automatic, "");
    const Result r = next_result();
    EXPECT_EQ(r.status, 5);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(status(), r.message);

    // A capture that fails on the emulation thread starts nothing.
    configure(elsewhere.path(), data.path(), (data / "cloud.save").string());
    fs::create_directories(elsewhere / "PSP");
    // The link leads to a folder with a real save, so the refusal is about the link and not about
    // an empty stick.
    fs::create_directory_symlink(stick / "PSP" / "SAVEDATA", elsewhere / "PSP" / "SAVEDATA");
    save_committed();
    EXPECT_FALSE(busy());
    EXPECT_EQ(status(), "Refusing a symbolic save directory.");
    begin(true, Choice::automatic, "");
    EXPECT_FALSE(busy());
}

TEST(CloudJob, TwoDevicesMeetThroughTheCloudFile) {
    TempFolder folder;
    // Nothing creates "synced" beforehand. Without a baseline the missing folder is no error, and
    // the first upload makes it.
    const std::string cloud_file = (folder / "synced" / "vosk.save").string();
    TempFolder stick1, data1, stick2, data2;
    put_save(stick1.path(), "TQRZ04172", "made on the first device");

    configure(stick1.path(), data1.path(), cloud_file);
    begin(true, Choice::automatic, "");
    EXPECT_EQ(next_result().message, kUploaded);

    // The second device has its own data folder and so no baseline. Its stick is empty, which
    // leads to a download instead of a question.
    configure(stick2.path(), data2.path(), cloud_file);
    begin(true, Choice::automatic, "");
    const Result r = next_result();
    EXPECT_EQ(r.message, "Cloud save loaded. The replaced device save was backed up.");
    EXPECT_EQ(read_test_file(test::save_dir(stick2.path(), "TQRZ04172") / "KORVELD.BIN"), "made on the first device");
    EXPECT_TRUE(fs::exists(backups()));
}

// The download stopped after the device's save had moved to "old-TQRZ04172" and before the cloud's
// save took its place. The device's copy wins. The cloud file text is empty here, so the repair
// does not depend on a connected cloud.
TEST(CloudJob, ConfiguringPutsBackWhatAnInterruptedDownloadSetAside) {
    TempFolder stick, data;
    const fs::path stage = stick / "PSP" / "SAVEDATA" / ".cloud-stage-7-0";
    vosk::testing::write_test_file(stage / "old-TQRZ04172" / "KORVELD.BIN", "device");
    vosk::testing::write_test_file(stage / "TQRZ04172" / "KORVELD.BIN", "cloud");
    configure(stick.path(), data.path(), "");
    EXPECT_EQ(read_test_file(test::save_dir(stick.path(), "TQRZ04172") / "KORVELD.BIN"), "device");
    EXPECT_FALSE(fs::exists(stage));
}

}  // namespace
}  // namespace zorvik::cloud
