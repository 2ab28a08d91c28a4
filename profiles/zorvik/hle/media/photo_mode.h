#pragma once

// The free camera's photo mode inside the frame hook: the game is held in
// its flip while the last frame is drawn again and again from its kept
// display lists (the free camera's view in place of the game's), at most 60
// times a second, and the frame-step control lets exactly one more game
// frame run at a time. Emulation thread only.

#include <chrono>
#include <cstdint>
#include <functional>

#include "profiles/zorvik/gpu/ge/ge_state.h"

namespace kestle {
class GuestMemory;
class Runtime;
}  // namespace kestle

namespace zorvik {

namespace gpu {
class VulkanRenderer;
}

// What the hold asks of the free camera, the menu layer, the HUD and the
// renderer's still picture. Those parts install their answers here; an
// answer not installed is the quiet one: no free camera, no photo mode, no
// menu, nothing drawn over the game, the steady clock, a real sleep and the
// renderer's own still picture.
struct PhotoModeServices {
    std::function<bool()> free_camera_active;
    // The free camera's status is its photo mode.
    std::function<bool()> photo_mode;
    std::function<void()> free_camera_leave;
    std::function<gpu::GeState::ViewHook(kestle::GuestMemory&)> free_camera_view_hook;
    std::function<void(kestle::Runtime&)> free_camera_frame_end;
    // One free-camera update of the frame hook.
    std::function<void(kestle::Runtime&, gpu::VulkanRenderer&)> update_free_camera;
    std::function<void()> take_screenshot;
    std::function<void()> toggle_hud;
    std::function<bool()> menu_requested;
    // False when the player quit from the menu.
    std::function<bool()> run_menu;
    std::function<void()> draw_over_game;
    // The renderer shows one still picture: no interpolation while held.
    std::function<void(gpu::VulkanRenderer&, bool)> set_still;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep_for;
};

PhotoModeServices& photo_mode_services();

// Whether the free camera flies (display lists are kept) and whether its
// photo mode is on, as the installed answers say.
bool free_camera_flying();
bool photo_mode_on();

// The press-and-repeat rule of the frame-step control: a step at the press,
// another 400 ms later and then every 100 ms while it is held.
class FrameStepRepeat {
public:
    bool update(bool held, std::uint64_t now_ms);
    void reset() { *this = FrameStepRepeat{}; }

private:
    bool down_ = false;
    std::uint64_t next_ms_ = 0;
};

// Keeps the list about to run in the current frame's record while the free
// camera flies (the GE state with the frame's first list).
void keep_display_list(const gpu::GeState& live, std::uint32_t start, std::uint32_t stall);
// After the present: the current frame's record becomes the last frame's.
void turn_over_frame_lists();

// Draws the last frame again from its kept lists; no guest callback runs.
void replay_frame(kestle::GuestMemory& memory, gpu::VulkanRenderer& renderer);
// The hold loop of the frame hook; false only when the window was closed.
bool hold_photo_frame(kestle::Runtime& runtime, gpu::VulkanRenderer& renderer, std::uint32_t frame_address);
// Ends a hold or a pending step.
void leave_photo_hold(gpu::VulkanRenderer& renderer);
// A frame step was granted and the game is running its one frame.
bool frame_step_pending();

}  // namespace zorvik
