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

// The game's own aim step for a push straight in one direction, learned
// while the pointer aimed; axis -1: none yet.
struct LearnedStep {
    int axis = -1;       // the facing: 0; the vertical axes: 0..2
    float units = 0.0f;  // signed
};

// One frame's pre-applied aim steps. `served`: the hook's update has since
// replaced them by the turn, and the bases are what it left; otherwise the
// bases are where the pre-applied steps put the fields.
struct Anticipation {
    bool facing = false;
    int facing_step = 0;
    std::uint16_t facing_base = 0;
    int axis = -1;
    int axis_step = 0;
    std::int32_t axis_base = 0;
    bool served = false;
    bool any() const { return facing || axis >= 0; }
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
    // The pointer's direction shown to the game as its stick, and when.
    StickDirection shown{};
    std::uint64_t shown_frame = 0;
    std::uint32_t hunter_seen = 0;
    // By direction: [0] left or up (negative), [1] right or down.
    std::array<LearnedStep, 2> learned_facing{};
    std::array<LearnedStep, 2> learned_axis{};
    Anticipation anticipation;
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
// Ends last frame's anticipation: the aim fields are set where the turn
// should have left them, unless the game moved them further than its step.
void settle_aim_anticipation(kestle::GuestMemory& memory);

}  // namespace zorvik::camera::detail
