// Where the performance overlay goes on a screen of a given size, and its
// picture painted into a frame read back to the host.
#pragma once

#include <cstdint>

namespace zorvik::gpu {

inline constexpr std::uint32_t overlay_picture_width = 196;
inline constexpr std::uint32_t overlay_picture_height = 72;

// The whole-number enlargement for a screen height: height / 360, at least 1.
std::uint32_t overlay_scale(std::uint32_t screen_height);

// The overlay's rectangle, 4 scaled pixels in from the top-left corner;
// false when the screen is narrower than 200 or lower than 76 scaled pixels.
struct OverlayPlace {
    std::uint32_t scale = 1;
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the last pixel
};
bool overlay_place(std::uint32_t width, std::uint32_t height, OverlayPlace& place);

// Paints the 196 x 72 picture (RGBA8 words, red low) enlarged with nearest
// sampling into RGBA8 bytes of width x height; nothing when it does not fit.
void paint_overlay(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const std::uint32_t* picture);

}  // namespace zorvik::gpu
