// Host controls that are not game buttons: the free camera, the screenshot,
// frame-step and hide-HUD binds and lock-on. The event pump samples them;
// the game features take each once a frame, which clears what they took.
#include <algorithm>
#include <cmath>
#include <utility>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/layout.h"

namespace zorvik::gpu {
namespace {

// Index of the lock-on action in both the key and the pad layout.
constexpr std::size_t lock_on_action = static_cast<std::size_t>(input::Action::lock_on);

// SDL's range goes down to -32768, which divides to just below -1, hence the clamp. Without a pad
// the axis reads as at rest.
float pad_axis(SDL_Gamepad* pad, SDL_GamepadAxis which) {
    if (!pad) return 0.0f;
    return std::clamp(static_cast<float>(SDL_GetGamepadAxis(pad, which)) / 32767.0f, -1.0f, 1.0f);
}

bool pad_button(SDL_Gamepad* pad, SDL_GamepadButton button) { return pad && SDL_GetGamepadButton(pad, button); }

// The radial dead zone of the free camera's sticks.
void dead_zone(float d, float& x, float& y) {
    const float length = std::sqrt(x * x + y * y);
    // This also catches a stick exactly at rest, whose zero length would otherwise be a divisor
    // below.
    if (length <= d) {
        x = y = 0.0f;
        return;
    }
    // Rescales the rest of the travel so that output grows from 0 at the edge of the zone and its
    // length stays within 1. With d 0.2 and a stick at (0.6, 0), the length becomes 0.4 / 0.8 =
    // 0.5, so x ends at 0.5.
    const float s = std::min(1.0f, (length - d) / (1.0f - d)) / length;
    x *= s;
    y *= s;
}

// Stores the current state on each call, so it has to run on every sample, and with its own flag
// per control, for a held button to give one edge only.
bool rising(bool now, bool& before) {
    const bool edge = now && !before;
    before = now;
    return edge;
}

}  // namespace

// Presses and speed steps gather here until take_free_camera_controls clears them, while axes and
// the fast and slow flags are overwritten by each sample. Several samples may therefore pass
// between two takes without losing a press.
void VulkanRenderer::Impl::sample_free_camera(bool keyboard) {
    const settings::Settings& s = live_settings();
    FreeCameraControls& c = free_camera_controls;
    // Resetting the whole struct also drops presses that have not been taken yet.
    if (!s.free_camera || !game_input) {
        c = {};
        free_camera_edges = {};
        return;
    }
    auto key = [&](SDL_Scancode code) { return key_down(code, keyboard); };
    const bool toggle = key(SDL_SCANCODE_F6) ||
                        (pad_button(gamepad, SDL_GAMEPAD_BUTTON_BACK) && pad_button(gamepad, SDL_GAMEPAD_BUTTON_RIGHT_STICK));
    // This only records the request; free_camera itself changes through set_free_camera.
    if (rising(toggle, free_camera_edges.toggle)) c.toggle = true;
    if (!free_camera) {
        // A key held when the camera turns on counts as a new press then.
        free_camera_edges.photo = free_camera_edges.back = false;
        free_camera_edges.faster = free_camera_edges.slower = false;
        c.strafe = c.forward = c.rise = c.turn_x = c.turn_y = 0.0f;
        c.fast = c.slow = false;
        return;
    }
    if (rising(key(SDL_SCANCODE_P) || pad_button(gamepad, SDL_GAMEPAD_BUTTON_START), free_camera_edges.photo)) {
        c.photo_mode = true;
    }
    if (rising(key(SDL_SCANCODE_R) || pad_button(gamepad, SDL_GAMEPAD_BUTTON_NORTH), free_camera_edges.back)) {
        c.back_to_game_camera = true;
    }
    if (rising(key(SDL_SCANCODE_EQUALS) || key(SDL_SCANCODE_KP_PLUS) || pad_button(gamepad, SDL_GAMEPAD_BUTTON_DPAD_UP),
               free_camera_edges.faster)) {
        // Steps add up between takes: two presses up and one down give +1.
        ++c.speed_steps;
    }
    if (rising(key(SDL_SCANCODE_MINUS) || key(SDL_SCANCODE_KP_MINUS) ||
                   pad_button(gamepad, SDL_GAMEPAD_BUTTON_DPAD_DOWN),
               free_camera_edges.slower)) {
        --c.speed_steps;
    }
    auto held = [&](SDL_Scancode code) { return key(code) ? 1.0f : 0.0f; };
    float lx = pad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFTX);
    float ly = pad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFTY);
    dead_zone(s.dead_zone, lx, ly);
    c.strafe = std::clamp(held(SDL_SCANCODE_D) - held(SDL_SCANCODE_A) + lx, -1.0f, 1.0f);
    // The stick's y grows downwards, so it is subtracted to make pushing up mean forward. Keys and
    // stick add up before the clamp, so W with a full push gives 1, not 2.
    c.forward = std::clamp(held(SDL_SCANCODE_W) - held(SDL_SCANCODE_S) - ly, -1.0f, 1.0f);
    const float shoulders = (pad_button(gamepad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER) ? 1.0f : 0.0f) -
                            (pad_button(gamepad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER) ? 1.0f : 0.0f);
    c.rise = std::clamp(held(SDL_SCANCODE_E) - held(SDL_SCANCODE_Q) + shoulders, -1.0f, 1.0f);
    float rx = pad_axis(gamepad, SDL_GAMEPAD_AXIS_RIGHTX);
    float ry = pad_axis(gamepad, SDL_GAMEPAD_AXIS_RIGHTY);
    dead_zone(s.dead_zone, rx, ry);
    c.turn_x = s.invert_camera_x ? -rx : rx;
    c.turn_y = s.invert_camera_y ? -ry : ry;
    c.fast = key(SDL_SCANCODE_LSHIFT) || pad_axis(gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > s.trigger;
    c.slow = key(SDL_SCANCODE_LCTRL) || pad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > s.trigger;
}

void VulkanRenderer::Impl::sample_host_binds(bool) {
    const bool shot = key_state.screenshot || (gamepad && pad_state.screenshot);
    // The edge is tracked even while game input is off, so a button held since then does not take
    // a screenshot when input returns. rising must stay on the left of the && for that.
    if (rising(shot, screenshot_held) && game_input) screenshot_requested = true;
    // Unlike the screenshot this is a level, true for as long as the bind is held.
    frame_step = game_input && (key_state.frame_step || (gamepad && pad_state.frame_step));
}

void VulkanRenderer::Impl::sample_hide_hud(bool) {
    const bool hide = game_input && (key_state.hide_hud || (gamepad && pad_state.hide_hud));
    // Game input is part of the tested state here, so a bind still held when input returns counts
    // as a new press.
    if (rising(hide, hide_hud_held)) hide_hud_toggle = true;
}

// Keys and pad are judged separately, and both set the same lock_on_press flag, which stays set
// until take_lock_on_press clears it.
void VulkanRenderer::Impl::sample_lock_on(bool keyboard) {
    const settings::Settings& s = live_settings();
    // Forgetting the held states means a chord let go while lock-on is unavailable makes no press.
    if (!game_input || free_camera || !s.lock_on) {
        lock_on_keys_held = lock_on_pad_held = lock_on_pad_spoiled = false;
        return;
    }
    // Keys: the press comes when the chord is let go.
    bool keys_held = false;
    for (const input::Chord& chord : s.layout.keys[lock_on_action]) {
        // An empty chord has no code that could clear all, so it would count as held all the time.
        if (chord.empty()) continue;
        bool all = true;
        for (const std::uint16_t code : chord.held()) {
            // Codes 513 to 517 are mouse buttons, and 513 tests bit 1 of mouse_buttons. They count
            // only while the pointer is captured.
            if (code >= 513 && code <= 517) {
                all = all && pointer_captured && (mouse_buttons >> (code - 512) & 1u) != 0;
            } else {
                all = all && key_down(code, keyboard);
            }
        }
        keys_held = keys_held || all;
    }
    // With several chords bound, the press comes when the last held one is released, since
    // keys_held covers them all.
    if (!keys_held && lock_on_keys_held) lock_on_press = true;
    lock_on_keys_held = keys_held;

    if (!gamepad) {
        lock_on_pad_held = lock_on_pad_spoiled = false;
        return;
    }
    // Pad: a chord used together with other gamepad input (a face button,
    // say) was part of something else and makes no press.
    const PadOptions options = pad_options();
    const input::ChordSlots& chords = s.layout.pad[lock_on_action];
    bool pad_held = false;
    for (const input::Chord& chord : chords) {
        if (chord.empty()) continue;
        bool all = true;
        for (const std::uint16_t code : chord.held()) all = all && gamepad_code_down(gamepad, code, options);
        pad_held = pad_held || all;
    }
    bool other = false;
    // A code that belongs to any of the lock-on chords is not foreign input, so it cannot spoil
    // another of them.
    auto in_lock_on = [&](std::uint16_t code) {
        return std::any_of(chords.begin(), chords.end(), [code](const input::Chord& c) { return c.contains(code); });
    };
    // Looks for one pressed code outside the lock-on chords and stops at the first; 795 to 800 are
    // left out of the scan.
    for (std::uint16_t code = 769; code <= 802 && !other; ++code) {
        if (code > 794 && code < 801) continue;
        other = !in_lock_on(code) && gamepad_code_down(gamepad, code, options);
    }
    // The detector is rebuilt from the stored flags on each sample and its state is written back
    // afterwards, so skipping the write-back would lose a tap in progress.
    input::TapDetector tap{lock_on_pad_held, lock_on_pad_spoiled};
    if (tap.update(pad_held, other)) lock_on_press = true;
    lock_on_pad_held = tap.down;
    lock_on_pad_spoiled = tap.spoiled;
}

bool VulkanRenderer::quit_requested() const { return impl_ && impl_->quit_requested; }

void VulkanRenderer::request_quit() {
    if (impl_) impl_->quit_requested = true;
}

void VulkanRenderer::set_event_hook(std::function<bool(const SDL_Event&)> hook) {
    if (impl_) impl_->event_hook = std::move(hook);
}

// Turning input off releases touch first. The pad resync is requested only on the change from off
// to on, so repeating the same value does not trigger it again.
void VulkanRenderer::set_game_input(bool on) {
    if (!impl_) return;
    if (!on) impl_->release_touch();
    if (on && !impl_->game_input) impl_->pad_resync = true;
    impl_->game_input = on;
}

void VulkanRenderer::set_free_camera(bool on) {
    if (!impl_ || impl_->free_camera == on) return;
    // The resync is wanted on leaving the free camera; the early return above keeps a repeated off
    // from asking again.
    if (!on) impl_->pad_resync = true;
    impl_->free_camera = on;
}

void VulkanRenderer::set_pointer_free(bool on) {
    if (impl_) impl_->pointer_free = on;
}

void VulkanRenderer::set_scripted_input(bool on) {
    if (impl_) impl_->scripted_input = on;
}

void VulkanRenderer::set_scripted_key(int scancode, bool down) {
    // Scancodes outside 1 to 511 are ignored, which keeps the index within the range meant for
    // script_keys.
    if (impl_ && scancode >= 1 && scancode <= 511) impl_->script_keys[static_cast<std::size_t>(scancode)] = down;
}

FreeCameraControls VulkanRenderer::take_free_camera_controls() {
    if (!impl_) return {};
    FreeCameraControls& c = impl_->free_camera_controls;
    const FreeCameraControls taken = c;
    // Only the one-time presses and the steps are cleared. Axes and the fast and slow flags keep
    // their last sampled values, so a take without a new sample in between still sees the stick
    // held.
    c.toggle = c.photo_mode = c.back_to_game_camera = false;
    c.speed_steps = 0;
    return taken;
}

bool VulkanRenderer::take_hide_hud_toggle() {
    return impl_ && std::exchange(impl_->hide_hud_toggle, false);
}

bool VulkanRenderer::take_screenshot_request() {
    return impl_ && std::exchange(impl_->screenshot_requested, false);
}

bool VulkanRenderer::take_lock_on_press() {
    if (!impl_) return false;
    // Both touch schemes' taps are taken whether or not lock-on is on.
    const bool pad_touch = impl_->touch_controls.take_lock_on();
    const bool action_touch = impl_->action_controls.take_lock_on();
    const bool touch = (pad_touch || action_touch) && impl_->live_settings().lock_on;
    // The exchange stands first so that the stored press is cleared even when a touch tap already
    // makes the result true.
    return std::exchange(impl_->lock_on_press, false) || touch;
}

MouseMotion VulkanRenderer::take_mouse_motion() {
    return impl_ ? std::exchange(impl_->mouse_motion, MouseMotion{}) : MouseMotion{};
}

MouseMotion VulkanRenderer::take_touch_motion() {
    return impl_ ? std::exchange(impl_->touch_motion, MouseMotion{}) : MouseMotion{};
}

bool VulkanRenderer::take_touch_menu() {
    if (!impl_) return false;
    // Both results go into locals because a direct || would skip the second call whenever the
    // first returned true.
    const bool pad_touch = impl_->touch_controls.take_menu();
    const bool action_touch = impl_->action_controls.take_menu();
    return pad_touch || action_touch;
}

bool VulkanRenderer::frame_step_held() const { return impl_ && impl_->frame_step; }

// Bit 0 is the left stick and bit 1 the right, so both pressed give 3.
std::uint32_t VulkanRenderer::stick_clicks() const {
    if (!impl_ || !impl_->gamepad) return 0;
    return (pad_button(impl_->gamepad, SDL_GAMEPAD_BUTTON_LEFT_STICK) ? 1u : 0u) |
           (pad_button(impl_->gamepad, SDL_GAMEPAD_BUTTON_RIGHT_STICK) ? 2u : 0u);
}

bool VulkanRenderer::touch_controls_visible() const {
    return impl_ && impl_->touch_active && impl_->game_input && impl_->live_settings().touch_controls;
}

}  // namespace zorvik::gpu
