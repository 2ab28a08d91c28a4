/*
 * Reduces a recorded draw to the fields matching and blending need, then picks which draws take
 * part. Summaries start ineligible; a later pass over the list sets the flag once the presented
 * frame buffer is known.
 */
#include "profiles/zorvik/gpu/frames/draw_summary.h"

#include "profiles/zorvik/gpu/frames/draw_matcher.h"
#include "profiles/zorvik/gpu/frames/motion_blend.h"

namespace zorvik::gpu::interpolation {

DrawSummary summarize(const DrawCall& draw) {
    DrawSummary s;
    s.vertex_address = draw.vertex_address;
    s.index_address = draw.index_address;
    s.vertex_type = draw.vertex_type;
    // An address left over while texturing is off would otherwise give two untextured draws of one
    // mesh different keys.
    s.texture_address = draw.texture.enabled ? draw.texture.address : 0;
    s.vertex_count = draw.count;
    s.primitive = static_cast<u8>(draw.prim);
    s.frame_buffer = draw.target.fb_address;
    s.world = draw.world;
    s.view = draw.view;
    s.projection = draw.projection;
    s.projected = !draw.through && !draw.clear_mode && !is_orthographic(draw.projection);
    // Weights are only applied by the transform pipeline, never in through mode.
    s.skinned = (draw.vertex_type & 0x600) != 0 && !draw.through;
    // Both calls receive s itself, so the key fields and matrices have to be assigned first.
    s.hash = Matcher::hash_of(s);
    s.eye = Matcher::eye_translation_of(s);
    s.derived = true;
    s.eligible = false;
    return s;
}

void mark_eligible(std::vector<DrawSummary>& summaries, u32 frame_buffer) {
    for (DrawSummary& s : summaries) s.eligible = s.projected && s.frame_buffer == frame_buffer;
}

}  // namespace zorvik::gpu::interpolation
