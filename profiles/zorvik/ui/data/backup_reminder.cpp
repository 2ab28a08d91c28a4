/*
 * Decides whether this start should pause for a backup prompt, runs the prompt and records the
 * release once it is dealt with. The decision lives in the shared data-screens state and goes from
 * undecided to due or done. backup_reminder_due makes it and can be polled; run_backup_reminder
 * marks it done, takes input away from the game and hands reminder_frame to the layer.
 * reminder_screen draws the question itself and leads on to the backup or closes.
 */
#include "profiles/zorvik/ui/data/backup_reminder.h"

#include <imgui.h>

#include <iostream>

#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_text.h"
#include "profiles/zorvik/savedata/save_transfer.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

#ifndef VOSK_BUILD_ID
#define VOSK_BUILD_ID "development build"
#endif

namespace zorvik::ui {

namespace {

ReminderState& reminder_state() {
    return data_screens().reminder;
}

bool set_and_not_empty(const char* name) {
    const auto value = environment_utf8(name);
    return value && !value->empty();
}

bool reminder_frame() {
    Layer& layer = Layer::get();
    // Cancel is whichever of the two face buttons does not confirm.
    const ImGuiKey cancel = layer.confirm_south() ? ImGuiKey_GamepadFaceRight : ImGuiKey_GamepadFaceDown;
    const bool back = layer.take_back() || ImGui::IsKeyPressed(cancel, false);
    begin_panel("##backup", "Project Vosk", "Paused", true);
    begin_content();
    // The save stage is drawn only when the cloud screen returns false, so one back press is not
    // handled by both.
    const bool more = cloud_screen(back) || draw_save_stage(back);
    begin_footer();
    hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Continue"}});
    end_panel();
    return more;
}

}  // namespace

std::string backup_release() { return savedata::release_of(VOSK_BUILD_ID); }

ReminderState decide_backup_reminder() {
    // A non-empty value overrides every check below: 0 suppresses the reminder, while any other
    // text, even "off", makes it due.
    if (const auto forced = environment_utf8("ZORVIK_BACKUP_REMINDER"); forced && !forced->empty()) {
        return *forced == "0" ? ReminderState::done : ReminderState::due;
    }
    for (const char* name : {"ZORVIK_INPUT_SCRIPT", "ZORVIK_INPUT_LIVE", "ZORVIK_AUTO_CONFIRM"}) {
        if (set_and_not_empty(name)) return ReminderState::done;
    }
    settings::Settings& s = settings::current();
    // Tested before the release is recorded, so a start with the reminder turned off does not use
    // up this release's reminder.
    if (!s.backup_reminder) return ReminderState::done;
    const std::string release = backup_release();
    if (s.backup_reminded == release) return ReminderState::done;
    // Due leaves the release unrecorded; run_backup_reminder does that after the prompt, so a run
    // that ends earlier asks again at the next start.
    if (!savedata::saves_to_back_up(savedata::memory_stick()).empty()) return ReminderState::due;
    // No save yet: this release is settled, saves made later bring no reminder.
    s.backup_reminded = release;
    settings::save_in_background();
    return ReminderState::done;
}

bool reminder_may_show(ReminderState state, std::optional<std::uint64_t> frames_presented) {
    // No frame count means no attached renderer, and the reminder waits. The limit itself is
    // enough: it may show at exactly kReminderFrames.
    return state == ReminderState::due && frames_presented && *frames_presented >= kReminderFrames;
}

bool backup_reminder_due() {
    ReminderState& state = reminder_state();
    // Without a memory stick path the state stays undecided and the next call tries again. Once
    // decided, the result is written through the reference and later calls skip the checks.
    if (state == ReminderState::undecided && !savedata::memory_stick().empty()) state = decide_backup_reminder();
    if (state != ReminderState::due) return false;
    Layer& layer = Layer::get();
    return reminder_may_show(state, layer.attached() ? std::optional(layer.renderer().frames_presented())
                                                     : std::nullopt);
}

bool run_backup_reminder() {
    // Set before the prompt runs, so backup_reminder_due answers false from here on and the prompt
    // cannot start twice in one run.
    reminder_state() = ReminderState::done;
    const std::string release = backup_release();
    std::cout << "[saves] reminding to back up the saves at the first start of " << release << "\n" << std::flush;
    SaveScreenState& state = save_screen_state();
    state.reminder_running = true;
    set_stage(Stage::reminder);
    Layer& layer = Layer::get();
    // The game must not react to the presses that drive the prompt. Its input comes back only
    // after the layer has stopped being interactive.
    if (layer.attached()) layer.renderer().set_game_input(false);
    layer.set_interactive(true);
    const bool result = layer.run(reminder_frame, true);
    layer.set_interactive(false);
    if (layer.attached()) layer.renderer().set_game_input(true);
    state.reminder_running = false;
    state.focus_rows = false;
    // A false result leaves the release unrecorded, so the next start can ask again.
    if (result) {
        settings::current().backup_reminded = release;
        settings::save_in_background();
    }
    std::cout << "[saves] reminder closed" << (state.backup_result.ok ? "" : " without a backup") << "\n"
              << std::flush;
    return result;
}

void reminder_screen(bool back) {
    if (back) {
        close_save_screen();
        return;
    }
    // Looked up again on every frame drawn, so the rows follow the folder's present contents.
    const std::vector<std::string> saves = savedata::saves_to_back_up(savedata::memory_stick());
    section("Back up your saves");
    indented_paragraph("This is the first start of Project Vosk " + backup_release() +
                           ". Before you play, make a copy of your saves: a new version, an import or a crash while "
                           "saving could damage them, and a backup is the only way to get them back.",
                       data_colours::normal);
    info_row("Saves", saves.empty() ? std::string("None yet") : join_save_labels(saves));
    info_row("Saves folder", shown_path(saves_folder()));
    closing_gap();
    save_screen_state().focus_screen.focus_here();
    if (button_row("Back up now",
                   help_row("Copies your saves to a new folder in " + shown_path(backups_folder()) +
                                ", named by the date and time. Nothing is moved or deleted.",
                            saves.empty()),
                   data_colours::accent)) {
        // The callback switches to the result stage. Returning here keeps the rest of this page
        // from being drawn after the backup was requested.
        back_up_now([] { set_stage(Stage::back_up_result); });
        return;
    }
    // Takes the same way out as back: the screen closes and no backup is made.
    if (button_row("Continue without a backup",
                   help_row("Start the game. You can back up at any time in the menu: System, Back up saves."))) {
        close_save_screen();
        return;
    }
    indented_paragraph("This reminder shows once after each update. Turn it off in the menu: System, Saves.");
}

}  // namespace zorvik::ui
