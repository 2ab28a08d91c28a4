// The dynamic state of one recorded draw and how a draw record gives its
// viewport, scissor, blend constants and full-screen-clear bits at the
// target's internal size. Pure functions; the recording is draw_recording.cpp.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <optional>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"

namespace zorvik::gpu {

struct DrawState {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorSet texture_set = VK_NULL_HANDLE;
    std::array<u32, 3> offsets{};  // set 1: Environment, Object, Raw
    VkViewport viewport{};
    VkRect2D scissor{};
    std::array<float, 4> blend_constants{};
    PushBlock push{};
};

// Viewport and scissor as raw bytes, blend constants as floats (a NaN
// differs from everything), the push block as bytes.
bool same_state(const DrawState& a, const DrawState& b);

// The factors by which the 2D squeeze moved a through-mode draw toward the
// screen centre; unset when it did not.
struct Squeeze {
    bool on = false;
    float sx = 1.0f;
    float sy = 1.0f;
};

VkViewport draw_viewport(const DrawCall& draw, VkExtent2D target);
VkRect2D draw_scissor(const DrawCall& draw, VkExtent2D target, const Squeeze& squeeze);
// (R, G, B) / 255 of a GE colour word, alpha 1.
std::array<float, 4> blend_constants_of(u32 color);

// The cleared bits (1 colour and alpha, 2 depth) a full-screen clear sprite
// opens its pass with; 0 for every other draw.
u32 full_screen_clear_bits(const DrawCall& draw);
// Whether such a clear writes nothing but its cleared bits (no colour without
// its alpha): the pass's own clear then does all of its work.
bool clear_writes_only_its_bits(const DrawCall& draw, u32 bits);

// ZORVIK_TRACE_SPRITES: "N" traces frame N, "N/M" also every M frames after.
struct SpriteTrace {
    u64 first = 0;
    u64 period = 0;
};
std::optional<SpriteTrace> parse_sprite_trace(const char* text);
bool sprite_trace_frame(const std::optional<SpriteTrace>& trace, u64 frame);

}  // namespace zorvik::gpu
