#pragma once
// What the renderer's input side hands out: the pad the game reads and the
// host controls the game features take once a frame. No SDL or Vulkan here.

#include <cstdint>

namespace zorvik::gpu {

// The pad the game reads; 128 is a stick at rest, y grows downwards.
struct PadState {
    std::uint32_t buttons = 0;
    std::uint8_t lx = 128;
    std::uint8_t ly = 128;
    std::uint8_t rx = 128;
    std::uint8_t ry = 128;
    bool fast_forward = false;

    friend bool operator==(const PadState&, const PadState&) = default;
};

struct MouseMotion {
    float dx = 0.0f;
    float dy = 0.0f;
};

struct FreeCameraControls {
    bool toggle = false;
    bool photo_mode = false;
    bool back_to_game_camera = false;
    std::int32_t speed_steps = 0;  // + faster, - slower
    float strafe = 0.0f;           // each axis -1..1
    float forward = 0.0f;
    float rise = 0.0f;
    float turn_x = 0.0f;
    float turn_y = 0.0f;
    bool fast = false;
    bool slow = false;
};

// Read from the settings at every use.
struct PadOptions {
    float dead_zone = 0.15f;
    float trigger = 0.25f;
    float right_stick_zone = 0.5f;
    std::uint32_t right_stick = 0;  // 0 camera, 1 D-pad, 2 off
    bool invert_camera_x = false;
    bool invert_camera_y = false;
    bool confirm_south = false;
    bool move_stick = false;  // the right stick moves, the left one is the camera
    bool trace = false;
};

}  // namespace zorvik::gpu
