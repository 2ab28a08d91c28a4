#pragma once

// The performance overlay: a 196 x 72 picture of the last second's figures
// and a graph of the last 192 present intervals, for the window's corner.

#include <cstdint>

#include "profiles/zorvik/game/perf_stats.h"

namespace zorvik::perf {

inline constexpr std::uint32_t overlay_width = 196;
inline constexpr std::uint32_t overlay_height = 72;

// Paints the picture (row-major, red in the low byte) from the figures given.
void draw_overlay(std::uint32_t* pixels, const Summary& summary, const std::array<float, history_size>& history,
                  std::uint64_t cursor);
// From the process's measurement.
void draw_overlay(std::uint32_t* pixels);
// The factor by which the renderer enlarges the picture: one per 360 rows.
std::uint32_t overlay_scale(std::uint32_t screen_height);

}  // namespace zorvik::perf
