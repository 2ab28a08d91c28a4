// The cloud rows, the cloud file chooser and the start-up screen on headless
// frames, against a scripted sync job: which results close the screen, when
// the choice rows show, what each row starts, and what start-up is told.
#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;

struct Begun {
    bool may_replace;
    cloud::Choice choice;
    std::string digest;
    bool operator==(const Begun&) const = default;
};

// A job that ends on the fourth poll after it began with the next scripted
// result, whose message then becomes the status text, as the real one does.
struct ScriptedJob {
    std::deque<cloud::Result> results;
    std::vector<Begun> begun;
    int polls_left = -1;  // -1: no job
    std::string status = "Connected. Cloud progress is checked before the game starts.";
    int pauses = 0, finishes = 0;
    std::vector<bool> game_input;

    void install() {
        CloudLink& link = cloud_link();
        link.configured = [] { return true; };
        link.busy = [this] { return polls_left >= 0; };
        link.begin = [this](bool may_replace, cloud::Choice choice, const std::string& digest) {
            if (polls_left >= 0) return;
            begun.push_back({may_replace, choice, digest});
            polls_left = 3;
        };
        link.poll = [this]() -> std::optional<cloud::Result> {
            if (polls_left < 0 || polls_left-- > 0 || results.empty()) return std::nullopt;
            polls_left = -1;
            cloud::Result r = results.front();
            results.pop_front();
            status = r.message;
            return r;
        };
        link.status = [this] { return status; };
        link.pause_session = [this] { ++pauses; };
        link.finish = [this] { ++finishes; };
        link.has_window = [] { return true; };
        link.set_game_input = [this](bool on) { game_input.push_back(on); };
    }
};

constexpr const char* play_row = "Play this device's save without syncing";
constexpr const char* keep_row = "Use this device's save for cloud (back up cloud first)";
constexpr const char* cloud_row = "Use the cloud save here (back up this device first)";
constexpr const char* again_row = "Try cloud check again";

class CloudStartupTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        job_.install();
        // The modal loop, headless: a frame, what it drew, then the keys
        // the test queued for the next frame.
        cloud_link().run = [this](const std::function<bool()>& body) {
            for (int i = 0; i < 60; ++i) {
                if (close_at_ == i) return false;
                if (i < static_cast<int>(keys_.size()) && keys_[i] != ImGuiKey_None) {
                    ImGui::SetNavCursorVisible(true);
                    ImGui::GetIO().AddKeyEvent(keys_[i], true);
                }
                layer().begin_frame();
                const bool more = body();
                layer().end_frame();
                drawn_.push_back(squeezed(drawn_text()));
                if (i < static_cast<int>(keys_.size()) && keys_[i] != ImGuiKey_None) {
                    ImGui::GetIO().AddKeyEvent(keys_[i], false);
                }
                if (!more) return true;
                if (on_frame_) on_frame_(i);
            }
            ADD_FAILURE() << "the start-up screen never closed";
            return true;
        };
    }
    void TearDown() override {
        reset_cloud_link();
        WidgetTest::TearDown();
    }
    // Keys from frame `at` on, one every other frame (down, then a frame up).
    void keys_from(int at, std::initializer_list<ImGuiKey> keys) {
        for (ImGuiKey k : keys) {
            if (static_cast<int>(keys_.size()) < at + 1) keys_.resize(at + 1, ImGuiKey_None);
            keys_[at] = k;
            at += 2;
        }
    }
    bool shows(int frame, const char* text) const { return drawn_.at(frame).find(squeezed(text)) != std::string::npos; }

    ScriptedJob job_;
    std::vector<ImGuiKey> keys_;
    std::vector<std::string> drawn_;
    std::function<void(int)> on_frame_;
    int close_at_ = -1;
};

TEST_F(CloudStartupTest, ANothingToDoAnUploadOrADownloadClosesTheScreenInTheFrameItArrivesWithoutDrawing) {
    for (int status : {0, 1, 2}) {
        SCOPED_TRACE(status);
        job_ = ScriptedJob{};
        job_.install();
        drawn_.clear();
        job_.results = {cloud::Result{status, "done", "d"}};
        EXPECT_TRUE(run_cloud_startup());
        // The check may replace the device save and lets the job decide.
        EXPECT_EQ(job_.begun, (std::vector<Begun>{{true, cloud::Choice::automatic, ""}}));
        ASSERT_EQ(drawn_.size(), 4u);
        for (int f = 0; f < 3; ++f) {
            EXPECT_TRUE(shows(f, "Checking the shared file."));
            EXPECT_FALSE(shows(f, play_row));
        }
        EXPECT_EQ(drawn_.back(), "");
        // The game's input is off for the loop and back on afterwards.
        EXPECT_EQ(job_.game_input, (std::vector<bool>{false, true}));
        EXPECT_FALSE(layer().interactive());
        EXPECT_EQ(job_.pauses, 0);
    }
}

TEST_F(CloudStartupTest, BothChangedShowsTheChoiceRowsAndAChoiceStartsAJobWithThatCloudDigest) {
    job_.results = {cloud::Result{3, "Device and cloud both changed.", "cloud-7"},
                    cloud::Result{2, "Downloaded.", "cloud-7"}};
    // Frame 3 draws the choice; Down, Down, Enter picks the third row.
    keys_from(4, {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_Enter});
    EXPECT_TRUE(run_cloud_startup());
    EXPECT_FALSE(shows(2, keep_row));
    EXPECT_TRUE(shows(3, "Device and cloud both changed."));
    for (const char* row : {play_row, keep_row, cloud_row, again_row, "Quit"}) EXPECT_TRUE(shows(3, row)) << row;
    EXPECT_EQ(job_.begun, (std::vector<Begun>{{true, cloud::Choice::automatic, ""},
                                              {true, cloud::Choice::use_cloud, "cloud-7"}}));
    EXPECT_EQ(drawn_.back(), "");
}

TEST_F(CloudStartupTest, TheChoiceRowsStayUntilALaterResultReplacesTheConflict) {
    job_.results = {cloud::Result{3, "Both changed.", "cloud-1"}, cloud::Result{5, "The cloud file is locked.", ""}};
    // "Try cloud check again" is the fourth row; then the job fails.
    keys_from(4, {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_Enter});
    close_at_ = 24;
    EXPECT_FALSE(run_cloud_startup());
    ASSERT_EQ(job_.begun.size(), 2u);
    EXPECT_EQ(job_.begun[1], (Begun{true, cloud::Choice::automatic, ""}));
    // Until the try, the choice rows; while it runs, none; after the failure
    // its message and the three rows, without the choice.
    EXPECT_TRUE(shows(9, keep_row));
    EXPECT_TRUE(shows(12, "Checking the shared file."));
    EXPECT_FALSE(shows(12, keep_row));
    const std::string& last = drawn_.back();
    EXPECT_NE(last.find(squeezed("The cloud file is locked.")), std::string::npos) << last;
    for (const char* row : {play_row, again_row, "Quit"}) EXPECT_NE(last.find(squeezed(row)), std::string::npos) << row;
    for (const char* row : {keep_row, cloud_row}) EXPECT_EQ(last.find(squeezed(row)), std::string::npos) << row;
}

TEST_F(CloudStartupTest, QuitAndAClosedWindowStopTheGamePlayingWithoutSyncingStartsIt) {
    struct Case {
        const char* what;
        std::initializer_list<ImGuiKey> keys;
        int close_at;
        bool game_starts;
        int pauses, finishes;
    };
    const Case cases[] = {
        {"Quit", {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_Enter}, -1, false, 0, 0},
        {"window closed", {}, 5, false, 1, 1},
        {"play without syncing", {ImGuiKey_Enter}, -1, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job_ = ScriptedJob{};
        job_.install();
        keys_.clear();
        drawn_.clear();
        job_.results = {cloud::Result{4, "A download is needed.", "c"}};
        keys_from(4, c.keys);
        close_at_ = c.close_at;
        EXPECT_EQ(run_cloud_startup(), c.game_starts);
        EXPECT_EQ(job_.pauses, c.pauses);
        EXPECT_EQ(job_.finishes, c.finishes);
        EXPECT_EQ(job_.game_input, (std::vector<bool>{false, true}));
        EXPECT_FALSE(layer().interactive());
    }
}

TEST_F(CloudStartupTest, WithoutACloudFileOrWithoutAWindowNothingIsShown) {
    bool ran = false;
    cloud_link().run = [&](const std::function<bool()>&) { return ran = true; };
    cloud_link().configured = [] { return false; };
    EXPECT_TRUE(run_cloud_startup());
    EXPECT_EQ(job_.pauses, 0);
    cloud_link().configured = [] { return true; };
    cloud_link().has_window = [] { return false; };
    EXPECT_TRUE(run_cloud_startup());
    // No frame could take a sync's result: this run does not sync.
    EXPECT_EQ(job_.pauses, 1);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(job_.begun.empty());
    EXPECT_TRUE(job_.game_input.empty());
}

// The rows and the chooser in the menu's frame.
class CloudRowsTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        job_.install();
        cloud_link().show_note = [this](const std::string& text) { notes_.push_back(text); };
        cloud_link().backups = [this] { return backups_; };
        saved_ = settings::current();
        ::setenv("USERPROFILE", home_.path().c_str(), 1);
    }
    void TearDown() override {
        while (cloud_screen_open()) frame([] { cloud_screen(true); });
        settings::current() = saved_;
        ::unsetenv("USERPROFILE");
        reset_cloud_link();
        WidgetTest::TearDown();
    }
    // Both frames draw the chooser while it is open, else the rows.
    void press(ImGuiKey key) {
        ImGui::SetNavCursorVisible(true);
        press_key(key, [] {
            if (!cloud_screen(false)) cloud_rows();
        });
    }
    void show() {
        frame([] {
            if (!cloud_screen(false)) cloud_rows();
        });
    }
    std::string settings_text() const {
        settings::wait_for_saves();
        std::ifstream in(install::user_data_directory() / "settings.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScriptedJob job_;
    std::vector<std::string> notes_;
    settings::Settings saved_;
    vosk::testing::TempFolder home_{"vosk-cloud-home"};
    fs::path backups_ = home_.path() / "state" / "cloud-backups";
};

TEST_F(CloudRowsTest, AutomaticCloudSavesCannotBeToggledBeforeAFileIsConnected) {
    settings::current().cloud_file.clear();
    settings::current().cloud_auto = false;
    show();
    EXPECT_NE(squeezed(drawn_text()).find(squeezed("Automatic cloud saves")), std::string::npos);
    // The first row has the focus; Enter and Right leave it off.
    frame([] {
        focus_next_row();
        cloud_rows();
    });
    press(ImGuiKey_Enter);
    press(ImGuiKey_RightArrow);
    EXPECT_FALSE(settings::current().cloud_auto);

    settings::current().cloud_file = (home_.path() / "x.vosk-save").string();
    settings::current().cloud_auto = true;
    frame([] {
        focus_next_row();
        cloud_rows();
    });
    press(ImGuiKey_Enter);
    // Turning it off stops this run's uploads at once and is stored.
    EXPECT_FALSE(settings::current().cloud_auto);
    EXPECT_EQ(job_.pauses, 1);
    EXPECT_NE(settings_text().find("saves.cloud_auto=0"), std::string::npos) << settings_text();
}

TEST_F(CloudRowsTest, ChoosingAFolderStoresItsSharedFileAndChoosingAFileStoresTheFile) {
    const fs::path drive = home_.path() / "Drive";
    fs::create_directories(drive);
    std::ofstream(drive / "phone.vosk-save") << "x";
    struct Case {
        const char* what;
        int downs;  // from the chooser's first row, its choose-folder row
        fs::path stored;
    };
    const Case cases[] = {{"folder", 0, drive / cloud_file_name}, {"file", 2, drive / "phone.vosk-save"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes_.clear();
        // The chooser opens where the connected file lies.
        settings::current().cloud_file = (drive / "old.vosk-save").string();
        settings::current().cloud_auto = false;
        frame([] {
            focus_next_row();
            cloud_rows();
        });
        press(ImGuiKey_DownArrow);
        press(ImGuiKey_Enter);
        ASSERT_TRUE(cloud_screen_open());
        show();
        for (int i = 0; i < c.downs; ++i) press(ImGuiKey_DownArrow);
        press(ImGuiKey_Enter);
        EXPECT_FALSE(cloud_screen_open());
        EXPECT_EQ(settings::current().cloud_file, c.stored.string());
        EXPECT_TRUE(settings::current().cloud_auto);
        EXPECT_EQ(notes_,
                  (std::vector<std::string>{"Cloud file connected. Restart Vosk to compare saves and start syncing."}));
        EXPECT_NE(settings_text().find("saves.cloud_file=" + c.stored.string()), std::string::npos) << settings_text();
    }
}

TEST_F(CloudRowsTest, ConnectingAndTheRecoveryBackupsWaitForTheJobAndTheBackupsForAConfiguredFile) {
    settings::current().cloud_file = (home_.path() / "x.vosk-save").string();
    // The recovery folder cannot be made: a file is where its parent goes.
    std::ofstream(home_.path() / "state") << "in the way";
    struct Case {
        const char* what;
        bool configured, busy;
        bool chooser_opens;
        std::vector<std::string> notes;  // from choosing the recovery row
    };
    const Case cases[] = {
        {"a job runs", true, true, false, {}},
        {"no cloud file in this run", false, false, true, {}},
        {"configured and idle", true, false, true, {"Cannot create " + backups_.string() + ": Not a directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes_.clear();
        cloud_link().configured = [&] { return c.configured; };
        cloud_link().busy = [&] { return c.busy; };
        // Rows: Automatic cloud saves, Connect, the status and connection
        // lines, Open cloud recovery backups.
        const auto choose_row = [&](int downs) {
            frame([] {
                focus_next_row();
                cloud_rows();
            });
            for (int i = 0; i < downs; ++i) press(ImGuiKey_DownArrow);
            press(ImGuiKey_Enter);
        };
        choose_row(4);
        EXPECT_EQ(notes_, c.notes);
        choose_row(1);
        EXPECT_EQ(cloud_screen_open(), c.chooser_opens);
        while (cloud_screen_open()) frame([] { cloud_screen(true); });
    }
}

}  // namespace
}  // namespace zorvik::ui::testing
