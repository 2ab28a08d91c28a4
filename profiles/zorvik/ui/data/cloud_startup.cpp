// The screen before the game: the start-up check of the cloud file runs as
// a job while the screen polls it once a frame, and when device and cloud
// both changed the user picks which save wins.
#include <optional>

#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

struct StartupScreen {
    std::optional<cloud::Result> last;
    bool done = false;
    bool focus = true;
};

void footer() {
    begin_footer();
    hints({{HintKind::Confirm, "Select"}});
    end_panel();
}

bool cloud_startup_frame(StartupScreen& screen) {
    CloudLink& link = cloud_link();
    if (std::optional<cloud::Result> r = link.poll()) {
        screen.last = std::move(r);
        // Nothing for the user to decide: the game starts in this frame.
        if (screen.last->status >= 0 && screen.last->status <= 2) {
            screen.done = true;
            return false;
        }
    }
    begin_panel("##cloud-startup", "Cloud save", "Before loading your character", false);
    begin_content();
    paragraph(link.status(), data_colours::normal);
    if (link.busy()) {
        paragraph("Checking the shared file. Your local save will be backed up before any replacement.",
                  data_colours::muted);
    } else {
        paragraph("Backups keep the save being replaced. Play on one device at a time and let Drive finish syncing "
                  "before switching devices.",
                  data_colours::muted);
        if (screen.focus) {
            focus_next_row();
            screen.focus = false;
        }
        if (button_row("Play this device's save without syncing", {}, data_colours::normal)) {
            link.pause_session();
            screen.done = true;
        }
        if (screen.last && screen.last->status == 3) {
            const std::string digest = screen.last->cloud_digest;
            if (button_row("Use this device's save for cloud (back up cloud first)", {}, data_colours::normal)) {
                link.begin(true, cloud::Choice::keep_device, digest);
            }
            if (button_row("Use the cloud save here (back up this device first)", {}, data_colours::normal)) {
                link.begin(true, cloud::Choice::use_cloud, digest);
            }
        }
        if (button_row("Try cloud check again", {}, data_colours::normal)) {
            link.begin(true, cloud::Choice::automatic, std::string());
        }
        if (button_row("Quit", {}, data_colours::normal)) {
            footer();
            return false;
        }
    }
    footer();
    return !screen.done;
}

}  // namespace

bool run_cloud_startup() {
    CloudLink& link = cloud_link();
    if (!link.configured()) return true;
    // Without a window no screen could ask and no frame would take a sync's
    // result, so that run plays without syncing.
    if (!link.has_window()) {
        link.pause_session();
        return true;
    }
    link.set_game_input(false);
    Layer::get().set_interactive(true);
    link.begin(true, cloud::Choice::automatic, std::string());
    StartupScreen screen;
    const bool ended_by_screen = link.run([&screen] { return cloud_startup_frame(screen); });
    if (!ended_by_screen) {
        link.pause_session();
        link.finish();
    }
    Layer::get().set_interactive(false);
    link.set_game_input(true);
    return ended_by_screen && screen.done;
}

}  // namespace zorvik::ui
