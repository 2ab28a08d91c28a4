/*
 * Joins the renderer's input to the camera modules in two halves per flip. install_camera_features
 * hands both halves to the frame hook's probes and gives the pad shaping and photo mode their
 * callbacks. The event half updates the free camera first, then either throws pointer motion away
 * during flight or adds it for the game camera. The present half sets the stick's rate, runs the
 * game camera and finally integrates the elapsed time. Without an active renderer both halves do
 * nothing.
 */
#include "profiles/zorvik/game/camera_frame.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "profiles/zorvik/game/wide_view.h"
#include "profiles/zorvik/game/camera_motion.h"
#include "profiles/zorvik/game/game_camera.h"
#include "profiles/zorvik/game/lock_on.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "profiles/zorvik/hle/media/controller_module.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/hle/media/photo_mode.h"
#include "profiles/zorvik/input/lead_in.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::camera {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since the previous call on this clock; none the first time.
float seconds_since(std::optional<Clock::time_point>& previous) {
    const Clock::time_point now = Clock::now();
    const float seconds = previous ? std::chrono::duration<float>(now - *previous).count() : 0.0f;
    previous = now;
    return seconds;
}

void add_pointer_motion(gpu::VulkanRenderer& renderer) {
    const settings::Settings& s = settings::current();
    // The pointer is scaled by how much the game camera's current speed differs from the setting:
    // 180 degrees per second with a setting of 90 gives 2. The lower bound of 1 prevents a
    // division by zero.
    const float scale = game_camera_degrees_per_second() / std::max(s.camera_speed, 1.0f);
    const gpu::MouseMotion touch = renderer.take_touch_motion();
    if (touch.dx != 0.0f || touch.dy != 0.0f) {
        const float k = scale * s.touch_camera_speed;
        // Touch and mouse go in as separate sources, so either can be read or taken without the
        // other.
        add_motion(3, k * touch.dx, k * touch.dy);
    }
    const gpu::MouseMotion mouse = renderer.take_mouse_motion();
    if (mouse.dx != 0.0f || mouse.dy != 0.0f) {
        const input::MouseTurn turn =
            input::mouse_turn(mouse.dx, mouse.dy, s.mouse_sensitivity, s.invert_mouse_x, s.invert_mouse_y, scale);
        add_motion(2, turn.x, turn.y);
    }
}

}  // namespace

FreeCameraRequest free_camera_request(const gpu::FreeCameraControls& controls, bool active, float seconds,
                                      gpu::MouseMotion mouse) {
    FreeCameraRequest r;
    r.toggle = controls.toggle;
    if (!active) return r;
    const settings::Settings& s = settings::current();
    r.photo = controls.photo_mode;
    r.reset = controls.back_to_game_camera;
    r.speed_steps = controls.speed_steps;
    r.fast = controls.fast;
    r.slow = controls.slow;
    r.fly.side = controls.strafe;
    r.fly.forward = controls.forward;
    r.fly.up = controls.rise;
    const input::MouseTurn turn =
        input::mouse_turn(mouse.dx, mouse.dy, s.mouse_sensitivity, s.invert_mouse_x, s.invert_mouse_y, 1.0f);
    // The controls give a rate, so they are multiplied by speed and time: 0.5 at speed 120 over
    // 1/60 s adds 1. The mouse turn is already this frame's whole amount and must not be scaled by
    // time.
    r.fly.yaw_turn = controls.turn_x * s.camera_speed * seconds + turn.x;
    r.fly.pitch_turn = controls.turn_y * s.camera_speed * seconds + turn.y;
    return r;
}

void update_free_camera(kestle::Runtime& runtime, gpu::VulkanRenderer& renderer) {
    static std::optional<Clock::time_point> previous;
    // The cap keeps a long stall from turning into one huge step of flight. The clock is also read
    // while the camera is off, so the first frame of flight doesn't count the time before it.
    const float seconds = std::min(seconds_since(previous), 0.25f);
    const gpu::FreeCameraControls controls = renderer.take_free_camera_controls();
    // This is read before the update, so the frame that switches the camera on carries nothing but
    // the toggle.
    const bool active = free_camera_active();
    gpu::MouseMotion mouse;
    if (active) {
        // Mouse motion is taken here only in flight; otherwise it is left for add_pointer_motion
        // later in the same frame.
        mouse = renderer.take_mouse_motion();
        (void)renderer.take_touch_motion();  // touch drags do not steer the flight
    }
    free_camera_update(runtime, free_camera_request(controls, active, seconds, mouse), seconds);
}

void camera_frame_presented(kestle::Runtime& runtime) {
    gpu::VulkanRenderer* renderer = active_renderer();
    if (renderer == nullptr) return;
    static std::optional<Clock::time_point> previous;
    const float seconds = seconds_since(previous);
    free_camera_frame_end(runtime);
    const gpu::PadState pad = renderer->pad();
    // 128 is rest and 255 gives 1. A value of 0 gives about -1.008, which set_rate clamps to -1.
    set_rate(0, (static_cast<float>(pad.rx) - 128.0f) / 127.0f, (static_cast<float>(pad.ry) - 128.0f) / 127.0f);
    if (renderer->take_lock_on_press()) lock_on_tap();
    game_camera_frame(runtime);
    game_aspect_frame(runtime, renderer->game_aspect());
    // The time is integrated after the new rate is set, so it counts at the stick position just
    // read. No cap is needed here because advance applies its own.
    advance(seconds, game_camera_degrees_per_second());
}

void camera_frame_events(kestle::Runtime& runtime) {
    gpu::VulkanRenderer* renderer = active_renderer();
    if (renderer == nullptr) return;
    update_free_camera(runtime, *renderer);
    // This is asked again after the update, so a toggle takes effect in the same frame.
    const bool flying = free_camera_active();
    renderer->set_free_camera(flying);
    lock_on_suspend(flying);
    if (flying) {
        // The stick's rate goes on being integrated during flight, so the sum is cleared every
        // frame. Otherwise the game camera would swing by all of it when the flight ends.
        discard();
        return;
    }
    add_pointer_motion(*renderer);
    game_camera_anticipate_aim(runtime);
}

void install_camera_features() {
    PadShaping& pad = pad_shaping();
    pad.turn_buttons = zorvik_turn_buttons;
    pad.game_camera_driving = game_camera_driving;
    pad.game_camera_aim_boost = game_camera_aim_boost;
    // An empty answer stays empty, which keeps "no mouse aim" distinct from a direction of zero.
    pad.game_camera_mouse_aim = []() -> std::optional<std::pair<float, float>> {
        const std::optional<StickDirection> d = game_camera_mouse_aim();
        if (!d) return std::nullopt;
        return std::pair{d->x, d->y};
    };
    pad.game_camera_mouse_stock_turn = game_camera_mouse_stock_turn;
    pad.free_camera_active = free_camera_active;

    PhotoModeServices& photo = photo_mode_services();
    photo.free_camera_active = free_camera_active;
    photo.photo_mode = [] { return free_camera_status().photo_mode; };
    photo.free_camera_leave = free_camera_leave;
    photo.free_camera_view_hook = [](kestle::GuestMemory& memory) { return free_camera_view_hook(memory); };
    photo.free_camera_frame_end = free_camera_frame_end;
    photo.update_free_camera = update_free_camera;

    service_probes().game_frame_presented = camera_frame_presented;
    service_probes().game_frame_events = camera_frame_events;
}

}  // namespace zorvik::camera
