#pragma once

// Aspect fill: the game's own aspect constant, its culling depth factor and
// its live camera follow the shape at which the picture is shown, so a wide
// window shows more of the world instead of a stretched PSP picture.

#include <cstdint>
#include <optional>
#include <span>

#include "profiles/zorvik/game/code_check.h"
#include "runtime/runtime.h"

namespace zorvik::camera {

inline constexpr std::uint32_t aspect_constant_address = 0x08969F74;
inline constexpr std::uint32_t culling_constant_address = 0x08969ED4;
inline constexpr std::uint32_t projection_pointer_address = 0x08A2F958;
inline constexpr std::uint32_t projection_record_size = 4560;
inline constexpr std::uint32_t psp_aspect_bits = 0x3FE1E1E2;  // 480 / 272
inline constexpr std::uint32_t psp_culling_bits = 0xBFC00000;  // -1.5

std::span<const CodeWord> game_aspect_signature();

// The address of the game camera's projection record when the pointer at
// 0x08A2F958 names a readable record with plausible near, far, aspect and
// field of view; none in menus and while loading.
std::optional<std::uint32_t> game_camera_object(const kestle::GuestMemory& memory);

// Checks the game's code and constants; arms the writer when both hold.
bool prepare_game_aspect(kestle::Runtime& runtime);
// Once per flip with the shown picture's width-to-height ratio.
void game_aspect_frame(kestle::Runtime& runtime, float aspect);

}  // namespace zorvik::camera
