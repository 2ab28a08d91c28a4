// Settings written off the caller's thread: copies coalesce and keep their
// order, a change marked in the menu is written once when it settles, and a
// stop writes what is still pending.

#include "profiles/zorvik/settings/writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/settings_file.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "tests/profiles/zorvik/settings/life_cycle_fixture.h"

namespace zorvik::settings {
namespace {

using testing::Capture;
using testing::ini;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// What a writer was asked to write, and on which thread; the first write
// can be held until the test lets it go.
class Recorder {
public:
    Writer::Write write() {
        return [this](const Settings& s) {
            std::unique_lock lock(mutex_);
            volumes_.push_back(s.volume);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
        };
    }
    void hold() { held_ = true; }
    void let_go() {
        const std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void wait_for(std::size_t writes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return volumes_.size() >= writes; });
    }
    std::vector<std::uint32_t> volumes() {
        const std::lock_guard lock(mutex_);
        return volumes_;
    }
    std::vector<std::thread::id> threads() {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<std::uint32_t> volumes_;
    std::vector<std::thread::id> threads_;
};

Settings with_volume(std::uint32_t volume) {
    Settings s;
    s.volume = volume;
    return s;
}

TEST(SettingsWriter, ACopyNotYetWrittenIsReplacedByANewerOneAndWritesKeepTheirOrder) {
    Recorder recorder;
    recorder.hold();
    Writer writer(recorder.write());
    writer.request(with_volume(10));
    recorder.wait_for(1);  // 10 is being written and held there
    writer.request(with_volume(20));
    writer.request(with_volume(30));
    recorder.let_go();
    writer.wait();
    EXPECT_EQ(recorder.volumes(), (std::vector<std::uint32_t>{10, 30}));
    for (const std::thread::id id : recorder.threads()) EXPECT_NE(id, std::this_thread::get_id());
    // Nothing handed over: nothing more to wait for, nothing written.
    writer.wait();
    EXPECT_EQ(recorder.volumes().size(), 2u);
}

TEST(SettingsWriter, FinishWritesWhatIsPendingThenLaterCopiesOnTheCallersThread) {
    Recorder recorder;
    recorder.hold();
    Writer writer(recorder.write());
    writer.request(with_volume(10));
    recorder.wait_for(1);
    writer.request(with_volume(20));
    std::thread finishing([&] { writer.finish(); });
    recorder.let_go();
    finishing.join();
    EXPECT_EQ(recorder.volumes(), (std::vector<std::uint32_t>{10, 20}));
    const std::thread::id thread = recorder.threads().at(1);
    EXPECT_NE(thread, std::this_thread::get_id());

    writer.request(with_volume(40));
    EXPECT_EQ(recorder.volumes(), (std::vector<std::uint32_t>{10, 20, 40}));
    EXPECT_EQ(recorder.threads().at(2), std::this_thread::get_id());
    writer.wait();
    writer.finish();  // a second time: nothing happens
}

// The live record of this process, from the test's folder; the writes of
// its writer counted with the thread each ran on.
class SettingsSaving : public ::testing::Test {
protected:
    void SetUp() override {
        install::set_data_directory_override(folder.path());
        if (install::user_data_directory() != folder.path()) {
            GTEST_SKIP() << "the data folder of this process was chosen by an earlier test";
        }
        set_write_hook([this] {
            const std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        });
    }
    void TearDown() override {
        wait_for_saves();
        set_write_hook({});
    }
    std::vector<std::thread::id> writes() {
        wait_for_saves();
        const std::lock_guard lock(mutex);
        return threads;
    }
    std::string file() {
        wait_for_saves();
        return read_file(ini(folder));
    }

    testing::Environment environment;
    TempFolder folder;
    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

TEST_F(SettingsSaving, AMarkedChangeIsWrittenOnceWhenItSettlesByAnotherThread) {
    Settings& live = current();
    save_if_changed();
    EXPECT_TRUE(writes().empty()) << "nothing was changed";
    for (std::uint32_t volume = 0; volume <= 100; volume += 5) {
        live.volume = volume;
        mark_changed();
    }
    EXPECT_TRUE(writes().empty()) << "written before the row settled";
    save_if_changed();
    save_if_changed();
    const std::vector<std::thread::id> seen = writes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0], std::this_thread::get_id());
    EXPECT_NE(file().find("\naudio.volume=100\n"), std::string::npos) << file();

    // A mark made before the record was read again belongs to the old record.
    live.volume = 10;
    mark_changed();
    reload();
    save_if_changed();
    EXPECT_EQ(writes().size(), 1u) << "a reload keeps no earlier mark";
    EXPECT_NE(file().find("\naudio.volume=100\n"), std::string::npos) << file();

    // save() waits for its write; two in a row give the same file.
    live.volume = 35;
    save();
    const std::string first = read_file(ini(folder));
    EXPECT_NE(first.find("\naudio.volume=35\n"), std::string::npos) << first;
    save();
    EXPECT_EQ(read_file(ini(folder)), first);
    EXPECT_EQ(writes().size(), 3u);
}

TEST_F(SettingsSaving, AStopWritesAChangeStillPendingAndLaterSavesStillWork) {
    Settings& live = current();
    live.volume = 40;
    mark_changed();
    finish_saving();
    std::vector<std::thread::id> seen = writes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0], std::this_thread::get_id());
    EXPECT_NE(file().find("\naudio.volume=40\n"), std::string::npos) << file();

    finish_saving();  // nothing pending: nothing written
    EXPECT_EQ(writes().size(), 1u);
    live.volume = 45;
    save();
    seen = writes();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::this_thread::get_id());
    EXPECT_NE(file().find("\naudio.volume=45\n"), std::string::npos) << file();
}

TEST_F(SettingsSaving, AWriteThatFailsOnTheWritersThreadKeepsTheOldFile) {
    Settings& live = current();
    live.volume = 60;
    save();
    const std::string kept = file();
    // The temporary file cannot be made while a folder holds its name.
    std::filesystem::create_directory(folder.path() / "settings.ini.part");
    live.volume = 70;
    {
        Capture err(std::cerr);
        save_in_background();
        wait_for_saves();
        EXPECT_NE(err.text().find("[settings] cannot write settings.ini: "), std::string::npos) << err.text();
    }
    EXPECT_EQ(file(), kept);
    // The record keeps the new value, and the next write that can succeed
    // takes it.
    std::filesystem::remove(folder.path() / "settings.ini.part");
    save_in_background();
    EXPECT_NE(file().find("\naudio.volume=70\n"), std::string::npos) << file();
    EXPECT_EQ(writes().size(), 3u);
}

// The disc image recorded by the setup task while the writer writes: the
// two read-change-write steps never overlap, so neither loses the other's.
TEST_F(SettingsSaving, TheDiscImageRecordedMeanwhileSurvivesTheSettingsWrites) {
    Settings& live = current();
    std::thread setup([&] {
        for (int i = 0; i < 50; ++i) install::save_settings(folder.path(), {"game" + std::to_string(i) + ".iso"});
    });
    for (std::uint32_t volume = 0; volume < 50; ++volume) {
        live.volume = volume;
        save_in_background();
    }
    setup.join();
    live.volume = 99;
    save();
    const Entries saved = install::read_settings_file(folder.path());
    EXPECT_EQ(saved.at("disc_image"), "game49.iso");
    EXPECT_EQ(saved.at("audio.volume"), "99");
}

}  // namespace
}  // namespace zorvik::settings
