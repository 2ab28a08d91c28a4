// The fixed-function state a graphics pipeline bakes in, how a draw builds
// it, how it maps to Vulkan, and the two pipeline files kept between runs.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu {

// Compared field by field in declaration order, each as unsigned; this is
// the order of the pipeline maps and of the key file.
struct PipelineKey {
    u8 blend = 0;
    u32 src_factor = 0;  // GE factor code, or 16 ONE, 17 ZERO, 18 ONE_MINUS_CONSTANT
    u32 dst_factor = 0;
    u32 equation = 0;  // 1 subtract, 2 reverse subtract, 3 min, 4 max, else add
    u8 depth_test = 0;
    u8 depth_write = 0;
    u32 depth_func = 0;  // GE function 0-7
    u8 cull = 0;
    u8 front_cw = 0;
    u32 write_mask = 15;  // bit 0 red .. bit 3 alpha
    u8 alpha_test = 0;
    u8 gpu_decode = 0;

    auto operator<=>(const PipelineKey&) const = default;
};

// The shaders a pipeline runs beside its key's state. A software rasteriser
// runs every branch of the full draw shaders (their steering values are kept
// from being folded), so draws that need less get shaders cut down to it.
enum class VertexShading : u8 { full, unlit, through };
enum class FragmentShading : u8 { full, untextured, clear };  // clear: the vertex colour alone
struct ShaderChoice {
    VertexShading vertex = VertexShading::full;
    FragmentShading fragment = FragmentShading::full;
    auto operator<=>(const ShaderChoice&) const = default;
};

inline constexpr u32 factor_one = 16;
inline constexpr u32 factor_zero = 17;
inline constexpr u32 factor_one_minus_constant = 18;

// Development switches that change how keys are built (read once per process
// by key_switches()).
struct KeySwitches {
    bool all_alpha_variants = false;  // ZORVIK_NO_ALPHA_VARIANTS or the "alpha" fast path off
    bool no_cull = false;             // ZORVIK_NO_CULL
    bool no_depth = false;            // ZORVIK_NO_DEPTH
};
KeySwitches key_switches();

PipelineKey pipeline_key_for(const DrawCall& draw, bool gpu_decode, const KeySwitches& switches);

VkBlendFactor vk_src_factor(u32 code);
VkBlendFactor vk_dst_factor(u32 code);
VkBlendOp vk_blend_op(u32 equation);
VkCompareOp vk_compare_op(u32 ge_function);

// pipeline_keys.bin: "QVPK", version 1, 12 words a key, a count, the keys.
inline constexpr u32 key_file_words_per_key = 12;
inline constexpr std::size_t key_file_max_keys = 4096;
std::vector<std::uint8_t> encode_pipeline_keys(std::span<const PipelineKey> keys);
// Nothing when the file breaks any of its rules.
std::optional<std::vector<PipelineKey>> decode_pipeline_keys(std::span<const std::uint8_t> bytes);

// The driver's 32-byte header in front of pipeline_cache.bin.
enum class CacheHeaderCheck { usable, too_short, foreign };
CacheHeaderCheck check_pipeline_cache_header(std::span<const std::uint8_t> bytes, std::uint32_t vendor_id,
                                             std::uint32_t device_id, const std::uint8_t (&uuid)[VK_UUID_SIZE]);

// "... failed with VkResult <n>" into error; true for VK_SUCCESS.
bool check_result(VkResult result, const char* call, std::string& error);

}  // namespace zorvik::gpu
