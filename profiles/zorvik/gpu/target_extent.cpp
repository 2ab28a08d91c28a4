/*
 * Works out the render-target size from the picture rectangle, the internal scale and the aspect
 * setting, without keeping any state.
 */
#include "profiles/zorvik/gpu/target_extent.h"

#include <algorithm>
#include <cmath>

namespace zorvik::gpu {

Extent target_extent_for(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t internal_scale,
                         std::uint32_t aspect) {
    const double w = picture_width, h = picture_height;
    if (aspect == 2) {
        const double ratio = std::clamp(w / std::max(1.0, h), 0.25, 8.0);
        double rows = internal_scale ? internal_scale * 272.0 : std::clamp(h, 272.0, 1632.0);
        // Limits the rows so that the width stays within 8192 at the same ratio: a ratio of 8
        // allows at most 1024 rows.
        rows = std::min(8192.0 / ratio, rows);
        const double width = std::clamp(std::round(rows * ratio), 1.0, 8192.0);
        const double height = std::max(1.0, std::round(rows));
        return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
    std::uint32_t scale = internal_scale;
    if (scale == 0) {
        const double by_height = h / 272.0, by_width = w / 480.0;
        const double fit = aspect == 1 ? std::max(by_height, by_width) : std::min(by_height, by_width);
        // The 0.01 forgives a few stray pixels: a fit of 4.007 stays at 4 instead of becoming 5. A
        // 1920 x 1080 picture at the original aspect fits 3.97 times, which gives scale 4 and a
        // 1920 x 1088 target.
        scale = static_cast<std::uint32_t>(std::clamp(std::ceil(fit - 0.01), 1.0, 6.0));
    }
    return {scale * 480, scale * 272};
}

std::uint32_t window_scale_factor(std::uint32_t setting) { return std::clamp<std::uint32_t>(setting, 1, 4); }

}  // namespace zorvik::gpu
