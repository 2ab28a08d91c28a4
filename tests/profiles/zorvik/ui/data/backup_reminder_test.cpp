// The backup reminder: its once-per-run decision, the frame gate, and the
// reminder run in the menu layer's own loop (headless, on the layer's
// injected clock).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/backup_reminder.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "tests/profiles/zorvik/ui/data/saves_harness.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;

// Environment variables that take part in the decision. Like settings::current() and
// save_screen_state(), they outlive a single test, so each test sets up what it relies on. Tests
// that call run_backup_reminder queue their input first, because the call keeps its own loop until
// the reminder ends; the others set the stage themselves and step through single frames.
constexpr const char* kSwitches[] = {"ZORVIK_BACKUP_REMINDER", "ZORVIK_INPUT_SCRIPT", "ZORVIK_INPUT_LIVE",
                                     "ZORVIK_AUTO_CONFIRM"};

class BackupReminder : public SavesPageTest {
protected:
    // The switches are cleared before the base set-up runs, so a value from the surrounding shell
    // cannot sway a test.
    void SetUp() override {
        for (const char* name : kSwitches) ::unsetenv(name);
        SavesPageTest::SetUp();
    }
    // Cleared again here, so that a switch set by one test does not reach tests outside this
    // fixture.
    void TearDown() override {
        for (const char* name : kSwitches) ::unsetenv(name);
        SavesPageTest::TearDown();
    }
};

TEST_F(BackupReminder, TheDecisionFollowsTheSwitchesTheSettingsAndTheSaves) {
    const std::string release = backup_release();
    // Each row names at most one switch. A null variable leaves all of them unset, while an empty
    // value really sets the variable to an empty string.
    const struct {
        const char* variable;  // set to `value` for this case
        const char* value;
        bool remind;              // saves.backup_reminder
        bool reminded_this_release;
        bool saves;
        ReminderState expected;
    } cases[] = {
        {nullptr, nullptr, true, false, true, ReminderState::due},
        {nullptr, nullptr, true, true, true, ReminderState::done},
        {nullptr, nullptr, false, false, true, ReminderState::done},
        {"ZORVIK_BACKUP_REMINDER", "0", true, false, true, ReminderState::done},
        // Asked for: every start, without saves and with the setting off.
        {"ZORVIK_BACKUP_REMINDER", "1", false, true, false, ReminderState::due},
        {"ZORVIK_BACKUP_REMINDER", "yes", false, false, false, ReminderState::due},
        // Empty counts as unset.
        {"ZORVIK_BACKUP_REMINDER", "", true, false, true, ReminderState::due},
        {"ZORVIK_INPUT_SCRIPT", "3:key Escape", true, false, true, ReminderState::done},
        {"ZORVIK_INPUT_LIVE", "live.txt", true, false, true, ReminderState::done},
        {"ZORVIK_AUTO_CONFIRM", "1", true, false, true, ReminderState::done},
        {"ZORVIK_AUTO_CONFIRM", "", true, false, true, ReminderState::due},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "no switch") + "=" + (c.value ? c.value : ""));
        for (const char* name : kSwitches) ::unsetenv(name);
        if (c.variable) ::setenv(c.variable, c.value, 1);
        settings::Settings& s = settings::current();
        s.backup_reminder = c.remind;
        // Written anew for each case, since the decision itself can store the current release when
        // it finds no saves, as the next test shows.
        s.backup_reminded = c.reminded_this_release ? release : "an older release";
        // The folder is emptied so that a save written for the previous case does not count in
        // this one.
        fs::remove_all(saves());
        fs::create_directories(saves());
        if (c.saves) write_game_save("TQRZ04172");
        EXPECT_EQ(decide_backup_reminder(), c.expected);
    }
    // The script switch gives way to an explicit request.
    ::setenv("ZORVIK_INPUT_SCRIPT", "1:key Escape", 1);
    ::setenv("ZORVIK_BACKUP_REMINDER", "1", 1);
    // The same kind of script switch alone gave done in the table; with the request beside it the
    // answer is due.
    EXPECT_EQ(decide_backup_reminder(), ReminderState::due);
}

TEST_F(BackupReminder, AFirstStartWithoutSavesSettlesTheRelease) {
    settings::current().backup_reminded = "an older release";
    EXPECT_EQ(decide_backup_reminder(), ReminderState::done);
    EXPECT_EQ(settings::current().backup_reminded, backup_release());
    // Read back from the file, because the release must still be settled at the next start and not
    // only in this process.
    EXPECT_NE(file_text(data_.path() / "settings.ini").find("saves.backup_reminded=" + backup_release()),
              std::string::npos);
    // A save made later in the release brings no reminder.
    write_game_save("TQRZ04172");
    // Without the stored release this save would make the reminder due, as in the first row of the
    // table above.
    EXPECT_EQ(decide_backup_reminder(), ReminderState::done);
}

// The gate takes both inputs as arguments, so it needs no fixture. The limit is inclusive: 29
// frames are too few and 30 are enough. A missing count never passes, and neither does any state
// but due, even at 500 frames.
TEST(BackupReminderGate, ADueReminderWaitsFor30PresentedFrames) {
    const struct {
        ReminderState state;
        std::optional<std::uint64_t> frames;
        bool shows;
    } cases[] = {
        {ReminderState::due, std::nullopt, false}, {ReminderState::due, 0, false},
        {ReminderState::due, 29, false},          {ReminderState::due, 30, true},
        {ReminderState::due, 500, true},          {ReminderState::done, 500, false},
        {ReminderState::undecided, 500, false},
    };
    for (const auto& c : cases) EXPECT_EQ(reminder_may_show(c.state, c.frames), c.shows);
}

TEST_F(BackupReminder, WithoutARendererItNeverShowsAndWithoutAStickItWaits) {
    ::setenv("ZORVIK_BACKUP_REMINDER", "1", 1);
    // An empty path stands for no memory stick; even the explicit request does not make the
    // reminder due then.
    savedata::set_memory_stick({});
    EXPECT_FALSE(backup_reminder_due());
    savedata::set_memory_stick(stick());
    // Due now, but no renderer has presented anything.
    EXPECT_EQ(decide_backup_reminder(), ReminderState::due);
    // The decision alone is not enough, as presented frames are needed too. Asking a second time
    // must not change the answer.
    EXPECT_FALSE(backup_reminder_due());
    EXPECT_FALSE(backup_reminder_due());
}

TEST_F(BackupReminder, BackContinuesWithoutABackupAndSettlesTheRelease) {
    write_game_save("TQRZ04172");
    settings::current().backup_reminded = "an older release";
    layer().set_interactive(true);
    // Both key events are queued before the run, since nothing can send them once
    // run_backup_reminder is looping.
    send(key(true, SDL_SCANCODE_ESCAPE));
    send(key(false, SDL_SCANCODE_ESCAPE));
    ::testing::internal::CaptureStdout();
    const bool result = run_backup_reminder();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // True tells the caller to go on to the game, even though no backup was made; a closed window
    // gives false in the next test.
    EXPECT_TRUE(result);
    EXPECT_NE(out.find("[saves] reminding to back up the saves at the first start of " + backup_release() + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[saves] reminder closed without a backup\n"), std::string::npos) << out;
    EXPECT_EQ(settings::current().backup_reminded, backup_release());
    EXPECT_FALSE(save_screen_open());
    // The run must leave no trace in the shared screen state or the layer, which the menu uses
    // afterwards.
    EXPECT_FALSE(save_screen_state().reminder_running);
    EXPECT_FALSE(save_screen_state().focus_rows);
    EXPECT_FALSE(layer().interactive());
}

TEST_F(BackupReminder, AClosedWindowLeavesTheReleaseUnsettled) {
    write_game_save("TQRZ04172");
    settings::current().backup_reminded = "an older release";
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    send(quit);
    EXPECT_FALSE(run_backup_reminder());
    // With the old release kept, the next start finds the reminder due again.
    EXPECT_EQ(settings::current().backup_reminded, "an older release");
}

TEST_F(BackupReminder, BackUpNowLeadsToTheResultScreenWhoseContinueEndsTheReminder) {
    write_game_save("TQRZ04172");
    write_game_save("TQPL27936");
    SaveScreenState& state = save_screen_state();
    // Set by hand in place of run_backup_reminder, so that the test can stop between frames and
    // look at each screen.
    state.reminder_running = true;
    set_stage(Stage::reminder);
    std::string shown = show();
    // The drawn text is compared with its blanks squeezed out, which is why the expected strings
    // have none.
    EXPECT_NE(shown.find("Backupyoursaves"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ThisisthefirststartofProjectVosk" + squeezed(backup_release()) + "."), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("SavesGamedataandGamedata(Europe)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Thisremindershowsonceaftereachupdate."), std::string::npos) << shown;
    EXPECT_FALSE(vertices_of(data_colours::accent).empty());
    // The focus is on "Back up now".
    ASSERT_EQ(layer().description(), "Copies your saves to a new folder in " + shown_path(backups_folder()) +
                                         ", named by the date and time. Nothing is moved or deleted.");
    // A small backup is finished by the time press returns, so the result can be checked at once;
    // the large one below needs the copy gate.
    press(ImGuiKey_Enter);
    ASSERT_EQ(state.stage, Stage::back_up_result);
    ASSERT_TRUE(state.backup_result.ok) << state.backup_result.message;
    EXPECT_TRUE(fs::exists(state.backup_result.folder / "TQPL27936" / "PARAM.SFO"));
    shown = show();
    // While reminder_running is set, the closing row of the result screen reads Continue instead
    // of Done.
    EXPECT_NE(shown.find("Continue"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Done"), std::string::npos) << shown;
    ASSERT_TRUE(choose("Start the game."));
    EXPECT_FALSE(save_screen_open());
    // In the reminder the menu's rows do not take the focus afterwards.
    EXPECT_FALSE(state.focus_rows);

    // The closing line has nothing after it once the backup succeeded.
    state.reminder_running = false;
    layer().set_interactive(true);
    send(key(true, SDL_SCANCODE_ESCAPE));
    ::testing::internal::CaptureStdout();
    // This run makes no backup itself; it starts with the successful result still held in the
    // shared state.
    EXPECT_TRUE(run_backup_reminder());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The line break matters: without it, the search would also match "reminder closed without a
    // backup".
    EXPECT_NE(out.find("[saves] reminder closed\n"), std::string::npos) << out;
}

// A save holding a stray 1 GiB file: "Back up now" copies off the frame and
// then shows the result screen, whose "Continue" still ends the reminder.
TEST_F(BackupReminder, ALargeBackUpNowCopiesOffTheFrameThenShowsTheResult) {
    write_game_save("TQRZ04172");
    // The file has the full length of 1 GiB but, being sparse, takes up hardly any disk space.
    vosk::testing::make_sparse_file(saves() / "TQRZ04172" / "STRAY.BIN", off_t(1) << 30);
    SaveScreenState& state = save_screen_state();
    state.reminder_running = true;
    set_stage(Stage::reminder);
    show();
    // The gate has to exist before Enter starts the copy, so that the frames drawn during it can
    // be observed.
    vosk::testing::CopyGate gate;
    press(ImGuiKey_Enter);
    const std::string during = draw_through_copy(gate);
    EXPECT_NE(during.find("Copyingsaves"), std::string::npos) << during;
    ASSERT_EQ(state.stage, Stage::back_up_result);
    ASSERT_TRUE(state.backup_result.ok) << state.backup_result.message;
    // The copy must have the whole length, 1073741824 bytes, and not just exist.
    EXPECT_EQ(fs::file_size(state.backup_result.folder / "TQRZ04172" / "STRAY.BIN"), std::uintmax_t(1) << 30);
    const std::string shown = show();
    EXPECT_NE(shown.find("BackedupGamedata"), std::string::npos) << shown;
    ASSERT_TRUE(choose("Start the game."));
    EXPECT_FALSE(save_screen_open());
}

TEST_F(BackupReminder, WithoutSavesBackUpNowIsDisabled) {
    save_screen_state().reminder_running = true;
    set_stage(Stage::reminder);
    const std::string shown = show();
    EXPECT_NE(shown.find("SavesNoneyet"), std::string::npos) << shown;
    press(ImGuiKey_Enter);
    // With saves present, the same key led to back_up_result; here the stage must not move.
    EXPECT_EQ(save_screen_state().stage, Stage::reminder);
    // Back continues without a backup.
    frame([&] { page(true); });
    EXPECT_FALSE(save_screen_open());
}

}  // namespace
}  // namespace zorvik::ui::testing
