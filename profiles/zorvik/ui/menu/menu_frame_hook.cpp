/*
 * Work done on the emulation side after a shown game frame: the game features' notes, prompts and
 * marker are taken and handed to the menu services, then screenshot, menu, backup reminder and
 * quit are handled in that order. The installer puts a chaining function into the frame-events
 * probe and lends the same menu functions to photo mode. A paused menu and the reminder both block
 * inside the hook, so sound, interpolation and real time are held and resumed around them.
 */
#include "profiles/zorvik/ui/menu/menu_frame_hook.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "profiles/zorvik/game/conveniences/convenience_frame.h"
#include "profiles/zorvik/game/lock_on.h"
#include "profiles/zorvik/game/motion_map.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "profiles/zorvik/hle/media/audio_sink.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/hle/media/photo_mode.h"
#include "profiles/zorvik/ui/data/backup_reminder.h"
#include "profiles/zorvik/ui/menu/loadouts_screen.h"
#include "profiles/zorvik/ui/menu/over_game.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "runtime/runtime.h"

namespace zorvik::ui {

namespace {

// Stays null when no probe was set before the install; the chain then runs the menu part alone.
void (*earlier_frame_events)(kestle::Runtime&) = nullptr;

void chained_frame_events(kestle::Runtime& runtime) {
    if (earlier_frame_events != nullptr) earlier_frame_events(runtime);
    menu_frame_events(runtime);
}

}  // namespace

void show_item_box(const std::vector<game::ItemBoxPrompt>& prompts, bool open_loadouts) {
    std::vector<Prompt> shown;
    shown.reserve(prompts.size());
    for (const game::ItemBoxPrompt& p : prompts) shown.push_back({p.button, p.label});
    set_prompts(std::move(shown));
    // Before the menu request below, which the screen's opening makes.
    if (open_loadouts) open_loadouts_screen();
}

void menu_frame_events(kestle::Runtime& runtime) {
    gpu::VulkanRenderer* renderer = active_renderer();
    // Leaving here takes nothing, so notes and requests are not consumed without a renderer.
    if (renderer == nullptr) return;
    // The notes the game features left for the screen, and the lock-on
    // marker, shown from the next frame on.
    for (std::string note : {game::motion_map_take_note(), camera::lock_on_take_note(),
                             game::take_convenience_note().value_or(std::string())}) {
        // There is one note slot: if several arrive in the same frame, the last in the list, the
        // convenience note, is the one that stays.
        if (!note.empty()) show_note(std::move(note));
    }
    show_item_box(game::item_box_prompts(), game::take_loadouts_screen_request());
    std::optional<std::array<float, 2>> marker;
    if (settings::current().lock_on_marker) {
        if (const auto m = camera::lock_on_marker(runtime.memory())) marker = std::array<float, 2>{m->x, m->y};
    }
    // Set every frame, also when empty, so switching the setting off or losing the target clears
    // the old marker.
    set_lock_on_marker(marker);
    if (renderer->take_screenshot_request()) take_screenshot();
    // With the menu already open over the game, the short circuit keeps this line from consuming a
    // request.
    if (!menu_over_game() && menu_requested()) {
        if (menu_pauses()) {
            renderer->pause_interpolation();
            audio::AudioSink& sink = audio::AudioSink::instance();
            sink.set_paused(true);
            const bool go_on = run_menu();
            sink.set_paused(false);
            // The paused time is not the game's to catch up on.
            kernel().resync_real_time();
            if (!go_on) {
                runtime.end_normally("quit from the menu");
                return;
            }
        } else {
            open_menu_over_game();
        }
    }
    // Asked again because the branch above may just have opened the menu over the game.
    if (!menu_over_game() && backup_reminder_due()) {
        renderer->pause_interpolation();
        audio::AudioSink& sink = audio::AudioSink::instance();
        sink.set_paused(true);
        const bool go_on = run_backup_reminder();
        sink.set_paused(false);
        kernel().resync_real_time();
        if (!go_on) {
            runtime.end_normally("window closed");
            return;
        }
    }
    // Quitting from the over-game menu arrives here as a stored request; the paused menu reports
    // it through its return value instead.
    if (take_quit_request()) runtime.end_normally("quit from the menu");
}

void install_menu_frame_hook() {
    // Photo mode holds the game in a loop of its own that asks for the menu too.
    PhotoModeServices& photo = photo_mode_services();
    photo.menu_requested = menu_requested;
    photo.run_menu = run_menu;
    photo.take_screenshot = [] { take_screenshot(); };
    photo.draw_over_game = draw_over_game;
    ServiceProbes& probes = service_probes();
    // A second install must stop here: saving the chained function as its own predecessor would
    // make it call itself without end.
    if (probes.game_frame_events == chained_frame_events) return;
    earlier_frame_events = probes.game_frame_events;
    probes.game_frame_events = chained_frame_events;
}

}  // namespace zorvik::ui
