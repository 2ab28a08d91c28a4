#pragma once

// Lock-on: the game's field camera keeps turning toward one monster; taps
// move on to the next one until every monster has had its turn. It steers
// through the analog camera's yaw path. Emulation thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace zorvik::camera {

struct LockMonster {
    std::uint32_t address = 0;
    std::uint32_t slot = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool preferred = false;
};

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// What the yaw path hands in each frame.
struct LockOnCamera {
    std::uint32_t camera = 0;
    std::uint16_t yaw = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float turn = 0.0f;     // the player's turn this frame, degrees
    bool command = false;  // the game's own turn buttons were pressed
    float pitch = 0.0f;
    bool fixed_pitch = false;
};

struct LockOnAim {
    std::uint16_t yaw = 0;
    float pitch = 0.0f;
    bool has_pitch = false;
};

struct LockOnStatus {
    bool locked = false;
    std::uint32_t monster = 0;
};

struct MarkerPosition {
    float x = 0.0f;  // 0..1, to the right
    float y = 0.0f;  // 0..1, downward
};

inline constexpr std::uint32_t monster_table_address = 0x09C0D3C0;
inline constexpr std::uint32_t monster_slots = 20;
inline constexpr std::uint32_t monster_object_size = 744;
inline constexpr std::uint32_t game_view_matrix_address = 0x09995630;
inline constexpr std::uint32_t game_projection_matrix_address = 0x09995670;

void lock_on_tap();
bool lock_on_wanted();
std::optional<LockOnAim> lock_on_update(const kestle::GuestMemory& memory, const LockOnCamera& camera);
void lock_on_frame(const kestle::GuestMemory& memory);
// Null or empty: no note.
void lock_on_release(const char* note);
void lock_on_reset();
LockOnStatus lock_on_status();
void lock_on_suspend(bool suspended);
std::string lock_on_take_note();
std::optional<MarkerPosition> lock_on_marker(const kestle::GuestMemory& memory);

std::vector<LockMonster> lock_on_monsters(const kestle::GuestMemory& memory);
std::optional<std::uint32_t> lock_on_pick(const std::vector<LockMonster>& list, Vec3 position, std::uint16_t yaw,
                                          std::optional<std::uint32_t> current,
                                          const std::vector<std::uint32_t>& visited);
std::uint16_t lock_on_ease_yaw(std::uint16_t from, std::uint16_t to, float weight, int previous_direction);
std::uint16_t yaw_towards(Vec3 from, Vec3 to);
// b - a as a signed 16-bit difference.
std::int16_t yaw_difference(std::uint16_t a, std::uint16_t b);

}  // namespace zorvik::camera
