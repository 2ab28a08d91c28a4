#pragma once

#include <array>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu::interpolation {

// What frame interpolation keeps of a draw recorded for replay: the key that
// identifies its mesh, where it was drawn, and its matrices. The first six
// fields are the matching key.
struct DrawSummary {
    u32 vertex_address = 0;
    u32 index_address = 0;
    u32 vertex_type = 0;
    u32 texture_address = 0;  // 0 while texturing is off
    u32 vertex_count = 0;
    u8 primitive = 0;
    u32 frame_buffer = 0;
    bool derived = false;  // hash and eye are filled in
    u64 hash = 0;
    std::array<float, 3> eye{};  // model origin in eye space
    bool projected = false;      // perspective 3D draw
    bool eligible = false;
    bool skinned = false;
    Matrix4 world{};
    Matrix4 view{};
    Matrix4 projection{};
};

DrawSummary summarize(const DrawCall& draw);

// Only perspective draws into the presented frame buffer take part in
// matching: off-screen targets, HUD and clears are redrawn as they were.
void mark_eligible(std::vector<DrawSummary>& summaries, u32 frame_buffer);

}  // namespace zorvik::gpu::interpolation
