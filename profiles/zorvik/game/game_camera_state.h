#pragma once

// The analog camera's process-wide state, shared by the yaw and tilt paths
// and the rotation hook.

#include <array>
#include <cstdint>

#include "profiles/zorvik/game/game_camera.h"

namespace zorvik::camera::detail {

struct YawState {
    bool pending = false;
    std::uint16_t written = 0;
    int expected_step = 0;
    int excess = 0;
    bool sense = false;
    std::uint32_t button = 0;           // shown to the game this frame
    std::uint32_t previous_button = 0;  // shown last frame
    float carry = 0.0f;                 // yaw units below one
};

struct PitchState {
    std::array<Preset, 5> saved{};  // index 0 holds slot 5
    bool saved_valid = false;
    std::uint32_t table = 0;
    std::uint32_t saved_index = 0;
    bool modified = false;
    float angle = 0.0f;
};

struct AimField {
    std::int32_t last = 0;   // the value after the last update
    float carry = 0.0f;      // units below one, or past the limit
};

struct HookState {
    bool prepared = false;
    bool registered = false;
    kestle::RecompiledFunction helper = nullptr;
    std::uint64_t frame = 0;
    // 0: never ran (frames are counted from 1).
    std::uint64_t hook_frame = 0;
    std::uint32_t camera_seen = 0;
    bool driving = false;
    bool aiming = false;
    bool anchored = false;
    float anchored_angle = 0.0f;
    float yaw_carry = 0.0f;
    float pointer_x = 0.0f, pointer_y = 0.0f;
    int pointer_x_idle = 0, pointer_y_idle = 0;
    // Facing, then the three aim axes.
    std::array<AimField, 4> fields{};
    bool shown_aim = false;
};

struct CameraState {
    YawState yaw;
    PitchState pitch;
    HookState hook;
};

CameraState& camera_state();

bool analog_active();
bool hook_ran_recently(const HookState& hook);
void clear_hook_motion(HookState& hook);
void camera_rotation_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

}  // namespace zorvik::camera::detail
