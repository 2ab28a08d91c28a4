/*
 * Turns a draw record into the values Vulkan takes as dynamic state, scaled from the 480 by 272
 * screen to the target's size, and answers the questions that let draws share work. Equal states
 * allow a draw to join a group. A clear sprite can become the pass's own clear:
 * full_screen_clear_bits gives the bits, and clear_writes_only_its_bits then tells whether the
 * sprite can be left out. The last two functions choose the frames whose sprites are traced.
 */
#include "profiles/zorvik/gpu/draw_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zorvik::gpu {
namespace {

// Halves away from zero.
std::int64_t round_half_away(float v) { return static_cast<std::int64_t>(std::llround(static_cast<double>(v))); }

// Negative values are caught before the cast, which would turn them into huge unsigned ones.
u32 clamp_to(std::int64_t v, u32 limit) {
    if (v < 0) return 0;
    return v > static_cast<std::int64_t>(limit) ? limit : static_cast<u32>(v);
}

}  // namespace

bool same_state(const DrawState& a, const DrawState& b) {
    if (a.pipeline != b.pipeline || a.texture_set != b.texture_set || a.offsets != b.offsets) return false;
    if (std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) != 0) return false;
    if (std::memcmp(&a.scissor, &b.scissor, sizeof a.scissor) != 0) return false;
    for (int i = 0; i < 4; ++i) {
        if (!(a.blend_constants[i] == b.blend_constants[i])) return false;
    }
    return std::memcmp(&a.push, &b.push, sizeof a.push) == 0;
}

VkViewport draw_viewport(const DrawCall& draw, VkExtent2D target) {
    const float w = static_cast<float>(target.width), h = static_cast<float>(target.height);
    VkViewport v{0.0f, 0.0f, w, h, 0.0f, 1.0f};
    const ViewportState& s = draw.viewport;
    if (draw.through || s.x_scale == 0.0f || s.y_scale == 0.0f) return v;
    const float sx = w / 480.0f, sy = h / 272.0f;
    // With centre 2048, offset 1808 and scale 240 the left edge is 0 and the width 480 times sx. A
    // negative y scale gives a negative height, which Vulkan takes as a vertical flip.
    v.x = (s.x_center - s.offset_x - s.x_scale) * sx;
    v.y = (s.y_center - s.offset_y - s.y_scale) * sy;
    v.width = 2.0f * s.x_scale * sx;
    v.height = 2.0f * s.y_scale * sy;
    if (v.width < 0.0f) {
        // Vulkan takes no negative width: the same span, not mirrored.
        v.x += v.width;
        v.width = -v.width;
    }
    if (s.z_scale != 0.0f) {
        v.minDepth = std::clamp((s.z_center - s.z_scale) / 65535.0f, 0.0f, 1.0f);
        v.maxDepth = std::clamp((s.z_center + s.z_scale) / 65535.0f, 0.0f, 1.0f);
    }
    return v;
}

VkRect2D draw_scissor(const DrawCall& draw, VkExtent2D target, const Squeeze& squeeze) {
    const ViewportState& s = draw.viewport;
    const u32 x1 = std::min<u32>(s.scissor_left, 479);
    const u32 y1 = std::min<u32>(s.scissor_top, 271);
    const u32 x2 = std::max(s.scissor_right, x1);
    const u32 y2 = std::max(s.scissor_bottom, y1);
    float left = static_cast<float>(x1), top = static_cast<float>(y1);
    // The record's right and bottom are inclusive, so one is added to get an exclusive edge: 479
    // becomes 480.
    float right = static_cast<float>(std::min<u32>(x2 + 1, 480));
    float bottom = static_cast<float>(std::min<u32>(y2 + 1, 272));
    // Same mapping about (240, 136) as submit applies to the vertices, so the scissor still cuts
    // the sprite at the same place. With sx 0.75 the edges 0 and 480 become 60 and 420.
    if (squeeze.on) {
        left = (left - 240.0f) * squeeze.sx + 240.0f;
        right = (right - 240.0f) * squeeze.sx + 240.0f;
        top = (top - 136.0f) * squeeze.sy + 136.0f;
        bottom = (bottom - 136.0f) * squeeze.sy + 136.0f;
    }
    const float sx = static_cast<float>(target.width) / 480.0f, sy = static_cast<float>(target.height) / 272.0f;
    // Edges are rounded, not sizes, so two rectangles that share an edge still meet after scaling.
    const u32 l = clamp_to(round_half_away(left * sx), target.width);
    const u32 t = clamp_to(round_half_away(top * sy), target.height);
    const u32 r = clamp_to(round_half_away(right * sx), target.width);
    const u32 b = clamp_to(round_half_away(bottom * sy), target.height);
    return VkRect2D{{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t)}, {std::max(r, l) - l, std::max(b, t) - t}};
}

std::array<float, 4> blend_constants_of(u32 color) {
    return {static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
            static_cast<float>((color >> 16) & 0xFF) / 255.0f, 1.0f};
}

u32 full_screen_clear_bits(const DrawCall& draw) {
    if (!draw.clear_mode || !draw.through || draw.prim != PrimitiveType::Sprites) return 0;
    if (draw.vertices.size() != 2 || !draw.indices.empty() || !draw.wide_indices.empty()) return 0;
    const ViewportState& s = draw.viewport;
    if (s.scissor_left != 0 || s.scissor_top != 0 || s.scissor_right < 479 || s.scissor_bottom < 271) return 0;
    const Vertex& a = draw.vertices[0];
    const Vertex& b = draw.vertices[1];
    // Written as a negation so that a NaN coordinate is rejected too.
    if (!(std::min(a.x, b.x) <= 0.0f && std::max(a.x, b.x) >= 480.0f)) return 0;
    if (!(std::min(a.y, b.y) <= 0.0f && std::max(a.y, b.y) >= 272.0f)) return 0;
    u32 bits = 0;
    // Colour counts only with its alpha: flags 7 give 3, while flags 5 give just the depth bit.
    if ((draw.clear_flags & 3) == 3) bits |= 1;
    if (draw.clear_flags & 4) bits |= 2;
    return bits;
}

bool clear_writes_only_its_bits(const DrawCall& draw, u32 bits) {
    const u32 colour = draw.clear_flags & 3;
    if (bits == 0 || colour == 1 || colour == 2) return false;
    const u32 written = (colour == 3 ? 1u : 0u) | ((draw.clear_flags & 4) ? 2u : 0u);
    return written == bits;
}

std::optional<SpriteTrace> parse_sprite_trace(const char* text) {
    if (!text) return std::nullopt;
    char* end = nullptr;
    SpriteTrace t;
    // "120/30" gives first 120 and period 30; "120" leaves the period 0. Text without a leading
    // number gives no trace.
    t.first = std::strtoull(text, &end, 10);
    if (end == text) return std::nullopt;
    if (*end == '/') t.period = std::strtoull(end + 1, nullptr, 10);
    return t;
}

bool sprite_trace_frame(const std::optional<SpriteTrace>& trace, u64 frame) {
    if (!trace || frame < trace->first) return false;
    if (frame == trace->first) return true;
    // The zero test also guards the modulo. With 120/30 the frames are 120, 150, 180 and so on.
    return trace->period != 0 && (frame - trace->first) % trace->period == 0;
}

}  // namespace zorvik::gpu
