#pragma once

// The "sceCtrl" module: the game reads its pad here. A read samples the host
// input, lets the game features reshape it, writes the pad records and parks
// the calling thread until the next VBlank, which paces the game's input loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace zorvik {

class HleRegistrar;

// What the game features (camera, lock-on, free camera, motion map) add to
// the pad. Each empty function leaves the pad as it is; the features fill
// them in when they are installed.
struct PadShaping {
    // The game's own turn buttons that the camera code presses.
    std::function<std::uint32_t()> turn_buttons;
    // The analog camera or lock-on turns the game's camera this frame.
    std::function<bool()> game_camera_driving;
    // Aiming with the analog camera: the aim moves at full deflection.
    std::function<bool()> game_camera_aim_boost;
    // The mouse's aim direction (unit length) while aiming.
    std::function<std::optional<std::pair<float, float>>()> game_camera_mouse_aim;
    // -1, 0 or 1: the mouse drives the game's own fixed-speed turn.
    std::function<int()> game_camera_mouse_stock_turn;
    std::function<bool()> free_camera_active;
    std::function<std::uint32_t(std::uint32_t)> motion_map_pad;
    std::function<std::uint32_t()> motion_map_buttons;
    std::function<void(std::uint8_t& x, std::uint8_t& y)> motion_map_stick;
};

PadShaping& pad_shaping();

void register_controller(HleRegistrar& registrar);

// Records one read writes: at least one, at most 64.
std::uint32_t pad_record_count(std::uint32_t requested);

// The right stick as the game is to see it; `camera_mode` is the right-stick
// setting "camera".
void shape_right_stick(const PadShaping& shaping, bool camera_mode, std::uint8_t& x, std::uint8_t& y);

}  // namespace zorvik
