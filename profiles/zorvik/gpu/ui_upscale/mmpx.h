#pragma once

// MMPX 2x pixel-art magnification (McGuire and Gagiu, 2021): every source
// pixel becomes a 2 x 2 block whose corners follow the edges and slopes of
// its neighbourhood, using only colours the neighbourhood already holds.
// Pure pixel code: no guest memory, no GPU, any thread.

#include <cstdint>
#include <vector>

namespace zorvik::gpu::ui {

// RGBA pixels (red in the low byte, alpha in the high byte), rows top to
// bottom; `out` becomes (2 width) x (2 height). Nothing for an empty image.
void mmpx_2x(const std::uint32_t* pixels, unsigned width, unsigned height, std::vector<std::uint32_t>& out);

}  // namespace zorvik::gpu::ui
