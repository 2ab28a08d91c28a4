/*
 * Binds the cloud screens to the running program: sync calls go straight to the cloud job, window
 * calls to the menu layer as it is when the call is made. The link lives in the data screens'
 * owner in use.
 */
#include "profiles/zorvik/ui/data/cloud_screens.h"

#include "profiles/zorvik/cloud/sync_job.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/layer.h"

namespace zorvik::ui {

CloudLink real_cloud_link() {
    CloudLink link;
    link.configured = cloud::configured;
    link.busy = cloud::busy;
    link.begin = cloud::begin;
    link.poll = cloud::poll;
    link.status = cloud::status;
    link.pause_session = cloud::pause_session;
    link.finish = cloud::finish;
    link.backups = cloud::backups;
    link.has_window = [] { return Layer::get().attached(); };
    link.set_game_input = [](bool on) {
        Layer& layer = Layer::get();
        // Ignored while no window is attached.
        if (layer.attached()) layer.renderer().set_game_input(on);
    };
    link.run = [](const std::function<bool()>& frame) { return Layer::get().run(frame, false); };
    // Start-up points this at the menu's notes: the menu sits above these
    // screens.
    link.show_note = [](const std::string&) {};
    return link;
}

CloudLink& cloud_link() { return data_screens().cloud_link; }

// Replaces every member, so a show_note installed at start-up falls back to the silent one.
void reset_cloud_link() { cloud_link() = real_cloud_link(); }

}  // namespace zorvik::ui
