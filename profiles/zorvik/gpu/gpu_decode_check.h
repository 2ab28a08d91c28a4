// The GPU vertex decoding check: the vertices the raw-decoding shader wrote
// out, compared with the CPU decoder's for the same draws.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu {

// Counters for the whole run.
struct CheckTally {
    std::uint64_t draws = 0, vertices = 0, exact = 0, within = 0, differed = 0;
    double largest = 0.0;  // largest difference within rounding
    std::array<std::array<std::uint64_t, 12>, 2> inexact{};  // unskinned, skinned; per component
    std::uint32_t logged = 0;  // differing vertices logged so far (at most 20)
};

// One draw recorded for the check in a frame slot.
struct CheckedDraw {
    u32 first_row = 0;     // first check-output row of the draw
    u32 first_vertex = 0;  // into the slot's CPU vertex list
    u32 count = 0;
    u32 vertex_type = 0;
};
static_assert(sizeof(CheckedDraw) == 16);

// rows: the check output as floats, four per row, three rows a vertex;
// compare: one byte per CPU vertex, nonzero to compare it.
void compare_decoded_vertices(std::span<const CheckedDraw> draws, std::span<const Vertex> cpu,
                              std::span<const std::uint8_t> compare, std::span<const float> rows, CheckTally& tally);
// The three summary lines, when any draw was checked and the frame counter
// is a multiple of 300.
void report_decode_check(const CheckTally& tally, std::uint64_t frame);

}  // namespace zorvik::gpu
