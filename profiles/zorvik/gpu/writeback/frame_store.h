// Conversion of the 480 x 272 write-back picture (RGBA8 words, red in the low
// byte) into a guest frame buffer in one of the GE's four pixel formats, and
// the destination of a processor-drawn frame inside a render target.
#pragma once

#include <cstdint>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu {

// Bytes of a guest frame buffer of `stride` pixels per row: 272 rows of 4
// bytes per pixel in format 3, of 2 in the others.
u64 frame_bytes(u32 stride, u32 format);

// Writes 272 rows of 480 pixels at row steps of `stride` pixels into `frame`
// (which holds frame_bytes(stride, format) bytes); bytes past the 480th pixel
// of a row stay as they were. Each channel keeps its top bits; format 3
// copies, 0 is RGB565, 1 RGBA5551, 2 and anything else RGBA4444; 16-bit
// values are little-endian. `fast` converts whole rows with vector
// instructions; both ways give the same bytes.
void store_frame_pixels(u8* frame, u32 stride, u32 format, const u32* pixels, bool fast);

// Whether the vector conversion is used: not with ZORVIK_NO_FAST_STORE (read
// once) or while the performance statistics switch the "store" path off.
bool fast_frame_store();

// Where a processor-drawn frame goes in a target of width x height.
struct UploadRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool bars = false;  // the rest of the target is cleared to black
};
// The whole target, or in fill aspect (2) the centred 480:272 rectangle
// when the target's shape differs from it by 0.1 % or more.
UploadRect upload_rect(u32 width, u32 height, u32 aspect);

}  // namespace zorvik::gpu
