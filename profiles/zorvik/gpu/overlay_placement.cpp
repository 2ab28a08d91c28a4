/*
 * Sizes and positions the overlay by a whole-number scale, and copies its picture into a host
 * frame pixel by pixel. The painter relies on a successful placement to keep its writes inside the
 * frame.
 */
#include "profiles/zorvik/gpu/overlay_placement.h"

#include <algorithm>
#include <cstring>

namespace zorvik::gpu {

std::uint32_t overlay_scale(std::uint32_t screen_height) { return std::max<std::uint32_t>(1, screen_height / 360); }

bool overlay_place(std::uint32_t width, std::uint32_t height, OverlayPlace& place) {
    const std::uint32_t s = overlay_scale(height);
    if (width < 200 * s || height < 76 * s) return false;
    // At 1080 lines the scale is 3: x runs from 12 to 600 and y from 12 to 228, which is 588 x
    // 216, or 196 x 72 times 3.
    place = {s, 4 * s, 4 * s, 200 * s, 76 * s};
    return true;
}

void paint_overlay(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const std::uint32_t* picture) {
    OverlayPlace at;
    if (!rgba || !picture || !overlay_place(width, height, at)) return;
    for (std::uint32_t y = at.y0; y < at.y1; ++y) {
        const std::uint32_t* row = picture + std::size_t{(y - at.y0) / at.scale} * overlay_picture_width;
        std::uint8_t* out = rgba + (std::size_t{y} * width + at.x0) * 4;
        for (std::uint32_t x = at.x0; x < at.x1; ++x, out += 4) {
            const std::uint32_t word = row[(x - at.x0) / at.scale];
            const std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                           std::uint8_t(word >> 24)};
            // Shifting the bytes out keeps red first on hosts of either byte order.
            std::memcpy(out, bytes, 4);
        }
    }
}

}  // namespace zorvik::gpu
