// SDL's event queue, drained once per game frame (and in the menu's and the
// photo mode's loops): quit and close requests, gamepads that come and go,
// window changes, the captured mouse, the menu's hook and F3; then the pad
// and the host controls are sampled.
#include <string>

#include "profiles/zorvik/input/host/input_script_host.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/input/devices.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::gpu {
namespace {

// The input script's mouse (its motion and clicks count while it drives).
constexpr SDL_MouseID script_mouse = 0xFFFFFF00u;

}  // namespace

void VulkanRenderer::Impl::update_pointer(bool focused) {
    const bool minimised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
    const bool want = live_settings().mouse && game_input && !pointer_free && !minimised && (focused || scripted_input);
    if (want == pointer_captured) return;
    pointer_captured = want;
    if (!scripted_input) SDL_SetWindowRelativeMouseMode(window, want);
    if (pad_options().trace) log_line(std::string("[pad] pointer ") + (want ? "captured" : "free"));
    mouse_buttons = 0;
    mouse_motion = {};
    if (want) pad_resync = true;
}

bool VulkanRenderer::pump_events() {
    if (!impl_ || !impl_->window) return false;
    Impl& r = *impl_;
    // The pump starts the input script, and ticks it until the menu layer
    // attaches and ticks it itself.
    drive_input_script(*this);
    if (!r.gamepads_scanned) r.scan_gamepads();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_EVENT_QUIT:
            case SDL_EVENT_WINDOW_CLOSE_REQUESTED: r.quit_requested = true; break;
            case SDL_EVENT_GAMEPAD_ADDED: r.open_gamepad(event.gdevice.which); break;
            case SDL_EVENT_GAMEPAD_REMOVED: r.close_gamepad(event.gdevice.which); break;
            case SDL_EVENT_GAMEPAD_BUTTON_DOWN: r.follow_gamepad(event.gbutton.which); break;
            case SDL_EVENT_JOYSTICK_ADDED: input::devices::added(event.jdevice.which); break;
            case SDL_EVENT_JOYSTICK_REMOVED: input::devices::removed(event.jdevice.which); break;
            case SDL_EVENT_WINDOW_DISPLAY_CHANGED: r.update_display_info(); break;
            case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
            case SDL_EVENT_WINDOW_RESIZED: r.window_resized = true; break;
            case SDL_EVENT_DISPLAY_ORIENTATION: r.surface_suboptimal = true; break;
            case SDL_EVENT_WINDOW_SAFE_AREA_CHANGED: {
                int w = 0;
                int h = 0;
                SDL_GetWindowSizeInPixels(r.window, &w, &h);
                r.content_rect = VkRect2D{{0, 0}, {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
                r.insets = {};
                r.update_picture_rect();
                r.resize_now = true;
                break;
            }
            default: break;
        }
        r.handle_touch(event);
        // Mouse input turns the game's camera only from a real mouse while
        // the pointer is captured: a touch screen's mouse copy never does.
        switch (event.type) {
            case SDL_EVENT_MOUSE_MOTION:
                if (r.pointer_captured && event.motion.which != SDL_TOUCH_MOUSEID &&
                    (!r.scripted_input || event.motion.which == script_mouse)) {
                    r.mouse_motion.dx += event.motion.xrel;
                    r.mouse_motion.dy += event.motion.yrel;
                }
                break;
            case SDL_EVENT_MOUSE_BUTTON_DOWN:
                if (r.pointer_captured && event.button.which != SDL_TOUCH_MOUSEID &&
                    (!r.scripted_input || event.button.which == script_mouse) && event.button.button < 32) {
                    r.mouse_buttons |= 1u << event.button.button;
                }
                break;
            case SDL_EVENT_MOUSE_BUTTON_UP:
                if (event.button.button < 32) r.mouse_buttons &= ~(1u << event.button.button);
                break;
            case SDL_EVENT_MOUSE_WHEEL:
                if (r.pointer_captured && event.wheel.which != SDL_TOUCH_MOUSEID && r.free_camera &&
                    event.wheel.y != 0.0f) {
                    r.free_camera_controls.speed_steps += event.wheel.y > 0.0f ? 1 : -1;
                }
                break;
            default: break;
        }
        const bool consumed = r.event_hook && r.event_hook(event);
        if (!consumed && event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_F3 && !event.key.repeat &&
            r.overlay_ready) {
            r.overlay_shown = !r.overlay_shown;
        }
    }

    const bool focused = (SDL_GetWindowFlags(r.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    r.update_pointer(focused);
    r.sample_pad(focused);
    r.sample_free_camera(focused);
    r.sample_host_binds(focused);
    r.sample_hide_hud(focused);
    r.sample_lock_on(focused);
    return !r.quit_requested;
}

}  // namespace zorvik::gpu
