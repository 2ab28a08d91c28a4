/*
 * Decides for each shown game frame which overlays are due, and begins an interface frame only if
 * something is to be drawn. draw_over_game copies the renderer's state into a view, and
 * draw_over_game_with works out the conditions first and then draws in a fixed order, with the
 * menu last. A text input open without the menu takes the frame for itself. Most overlays give way
 * while the menu is open.
 */
#include "profiles/zorvik/ui/menu/over_game.h"

#include <chrono>
#include <optional>

#include "profiles/zorvik/game/conveniences/capture_markers.h"
#include "profiles/zorvik/game/conveniences/hud_hiding.h"
#include "profiles/zorvik/game/free_camera.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/kernel/fast_forward.h"
#include "profiles/zorvik/input/input_script.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/overlays.h"
#include "profiles/zorvik/ui/text_input.h"

namespace zorvik::ui {

namespace {

// The hint's twelve seconds count from the first frame that asked for it.
double hint_seconds_left() {
    std::optional<std::chrono::steady_clock::time_point>& start = menu_screens().services.hint_shown_from;
    if (!start) start = menu_now();
    // Reaches zero and then goes negative, which the caller takes as no hint. The start is not
    // reset here, so the time runs on in frames that do not draw the hint.
    return 12.0 - std::chrono::duration<double>(menu_now() - *start).count();
}

}  // namespace

void draw_over_game() {
    Layer& layer = Layer::get();
    if (!layer.attached()) return;
    gpu::VulkanRenderer& r = layer.renderer();
    OverGameView view;
    view.picture = r.game_picture();
    view.gpu_problem = r.gpu_problem();
    view.touch_controls = r.touch_controls_visible();
    view.capture_pending = r.window_capture_pending();
    draw_over_game_with(view);
}

bool draw_over_game_with(const OverGameView& view) {
    Layer& layer = Layer::get();
    // Comes before every return, so it runs once per call even when nothing is drawn.
    script::tick();
    const bool over = menu_over_game();
    if (text_input_open() && !over) {
        layer.begin_frame();
        text_input_frame();
        layer.end_frame();
        return true;
    }
    // The conditions are tested before the call because hint_seconds_left starts the clock; -1
    // stands for no hint.
    const double hint = !text_input_open() && !over && !settings::current().menu_hint_seen ? hint_seconds_left() : -1;
    const bool network = network_overlay_shown();
    const bool touch = !over && view.touch_controls;
    const std::string problem = !over && !gpu_problem_seen() ? view.gpu_problem : std::string();
    const camera::FreeCameraStatus camera = camera::free_camera_status();
    const bool banner = camera.active && !over && !view.capture_pending;
    const bool badge = !over && fast_forward::active();
    const NoteState& note = current_note();
    const bool note_shown = !note.text.empty() && menu_now() < note.until && !view.capture_pending;
    const std::optional<std::array<float, 2>> marker = over ? std::nullopt : lock_on_marker();
    const bool prompts = !over && !view.capture_pending && !current_prompts().empty();
    const bool chat = chat_frame();
    const double hud_note = over || view.capture_pending ? 0 : gpu::hud::note_seconds_left();
    const std::span<const game::CaptureMarker> markers = game::capture_markers();
    const bool capture_icons = !over && settings::current().capture_skull && !gpu::hud::hidden() && !markers.empty();
    // The input was still closed at the first test, so one of the calls since then has opened it.
    // This frame goes without overlays, and the next call takes the text input branch above.
    if (text_input_open() && !over) return false;
    // Must name every overlay drawn below: one left out here would not appear unless another was
    // due as well.
    if (hint <= 0 && !network && !over && !touch && problem.empty() && !banner && !badge && !note_shown && !marker &&
        !chat && !prompts && hud_note <= 0 && !capture_icons) {
        return false;
    }
    layer.begin_frame();
    const OverlayFrame frame = overlay_frame(view.picture);
    if (marker) draw_lock_on_marker(frame, *marker);
    if (capture_icons) draw_capture_markers(frame, markers);
    if (prompts) draw_prompts(frame, current_prompts());
    if (note_shown) draw_note(frame, note);
    if (banner) draw_free_camera_banner(frame, camera);
    if (touch) draw_touch_controls_overlay();
    if (hint > 0) draw_hint(frame, hint);
    if (!problem.empty()) draw_gpu_problem(frame, problem);
    if (network) draw_network_overlay();
    // Called in every frame begun here, whatever chat_frame returned, and told whether the menu is
    // open.
    draw_chat_overlay(over);
    if (badge) draw_fast_forward_badge(frame, fast_forward::speed());
    if (hud_note > 0) {
        draw_hud_note(frame, hud_note, banner, gpu::hud::note_text(), bindings_summary(input::Action::hide_hud));
    }
    if (over) menu_over_game_frame();
    layer.end_frame();
    return true;
}

}  // namespace zorvik::ui
