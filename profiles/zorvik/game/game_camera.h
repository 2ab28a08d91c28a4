#pragma once

// The analog camera: the gathered camera motion turns the game's field
// camera (its target yaw, with a D-pad turn button shown to the game so its
// own turn logic agrees) and tilts it (the current preset rewritten so the
// eye orbits the look-at point). A replaced rotation helper adds smooth
// turning and ranged aim once it is prepared. Emulation thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "profiles/zorvik/game/code_check.h"
#include "runtime/runtime.h"

namespace zorvik::camera {

inline constexpr std::uint32_t game_camera_address = 0x09994BC0;
inline constexpr std::uint32_t preset_table_field = game_camera_address + 0x6C;
inline constexpr std::uint32_t preset_in_use_field = game_camera_address + 0x70;
inline constexpr std::uint32_t target_yaw_field = game_camera_address + 0x80;
inline constexpr std::uint32_t filtered_yaw_field = game_camera_address + 0x82;
inline constexpr std::uint32_t camera_buttons_field = game_camera_address + 0x84;
inline constexpr std::uint32_t preset_index_address = 0x09994A84;
inline constexpr std::uint32_t rotation_helper_address = 0x08878B70;

inline constexpr std::uint32_t button_left = 0x80;
inline constexpr std::uint32_t button_right = 0x20;

using Preset = std::array<float, 8>;

struct StickDirection {
    float x = 0.0f;
    float y = 0.0f;
};

// Per flip, from the frame hook.
void game_camera_frame(kestle::Runtime& runtime);
float game_camera_degrees_per_second();
// The turn button the game should see in this frame's pad: LEFT, RIGHT or 0.
std::uint32_t zorvik_turn_buttons();
int game_camera_mouse_stock_turn();
bool game_camera_driving();
bool game_camera_aim_boost();
std::optional<StickDirection> game_camera_mouse_aim();
void game_camera_anticipate_aim(kestle::Runtime& runtime);

// Presets and tilt.
bool zorvik_follow_camera(const kestle::GuestMemory& memory);
std::uint32_t zorvik_preset_address(std::uint32_t table, std::uint32_t index);
Preset zorvik_read_preset(const kestle::GuestMemory& memory, std::uint32_t address);
void zorvik_write_preset(kestle::GuestMemory& memory, std::uint32_t address, const Preset& preset);
float zorvik_preset_angle(const Preset& preset);
void zorvik_pitch_frame(kestle::GuestMemory& memory, float dy);
std::int16_t zorvik_angle_difference(std::uint16_t a, std::uint16_t b);

// Forgets the yaw, tilt and hook state (a new guest; tests).
void game_camera_reset();

// The rotation hook.
bool prepare_game_camera(kestle::Runtime& runtime, kestle::RecompiledFunction helper);
std::span<const CodeWord> game_code_signature();

}  // namespace zorvik::camera
