#pragma once

// A full-screen clear as the game clears its frame: a through-mode sprite in
// clear mode over colour, stencil and depth, into a 512-wide frame buffer of
// 32-bit pixels.
#include <cstdint>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace vosk::testing {

inline zorvik::gpu::DrawCall clear_draw(std::uint32_t frame_address, std::uint32_t colour) {
    zorvik::gpu::DrawCall draw;
    draw.prim = zorvik::gpu::PrimitiveType::Sprites;
    draw.through = 1;
    draw.has_color = 1;
    draw.clear_mode = 1;
    draw.clear_flags = 1 | 2 | 4;
    draw.target.fb_address = frame_address;
    draw.target.fb_width = 512;
    draw.target.pixel_format = 3;
    zorvik::gpu::Vertex a, b;
    a.color = b.color = colour;
    b.x = 480;
    b.y = 272;
    draw.vertices = {a, b};
    draw.count = 2;
    return draw;
}

}  // namespace vosk::testing
