/*
 * Reduces a draw call's state to a compact pipeline key, translates the key's codes into Vulkan
 * enums, and stores keys as bytes between runs. States that would render alike are folded into one
 * key where possible, which keeps the number of pipelines down. The encoder and decoder share a
 * fixed layout, a 16-byte header and twelve 32-bit words per key, so a change to the key's fields
 * has to be made in both. A separate check decides whether saved driver cache data fits the
 * current device.
 */
#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"

namespace zorvik::gpu {
namespace {

// Presence alone counts: a variable set to 0 still switches the option on.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Writes the lowest byte first, so the file is the same on hosts of either byte order.
void put_u32(std::vector<std::uint8_t>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check: callers must make sure that four bytes exist from the offset on.
u32 get_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<u32>(bytes[offset]) | (static_cast<u32>(bytes[offset + 1]) << 8) |
           (static_cast<u32>(bytes[offset + 2]) << 16) | (static_cast<u32>(bytes[offset + 3]) << 24);
}

// A fixed colour of all ones or all zeros is just ONE or ZERO.
u32 resolve_fixed(u32 code, u32 fixed) {
    // Code 10 selects the fixed colour, of which only the low 24 bits count. 0xFFFFFF becomes
    // factor_one, while 0x808080 stays 10 and needs the blend constant.
    if (code != 10) return code;
    if ((fixed & 0xFFFFFF) == 0xFFFFFF) return factor_one;
    if ((fixed & 0xFFFFFF) == 0) return factor_zero;
    return code;
}

}  // namespace

KeySwitches key_switches() {
    // The environment is read once per process, on the first call; the perf switch below may be
    // asked again on later calls.
    static const bool no_alpha_variants = env_set("ZORVIK_NO_ALPHA_VARIANTS");
    static const bool no_cull = env_set("ZORVIK_NO_CULL");
    static const bool no_depth = env_set("ZORVIK_NO_DEPTH");
    KeySwitches s;
    s.all_alpha_variants = no_alpha_variants || perf::alternate_off(perf::NewPath::alpha);
    s.no_cull = no_cull;
    s.no_depth = no_depth;
    return s;
}

PipelineKey pipeline_key_for(const DrawCall& draw, bool gpu_decode, const KeySwitches& switches) {
    PipelineKey k;
    k.gpu_decode = gpu_decode ? 1 : 0;
    // A clear takes nothing from the draw's blend, depth or cull state; its flags alone choose
    // what is written.
    if (draw.clear_mode) {
        k.blend = 0;
        k.src_factor = 0;
        k.dst_factor = 0;
        k.equation = 0;
        // Vulkan writes depth only while the depth test is enabled, so the test stays on with
        // function 1, which always passes.
        k.depth_test = 1;
        k.depth_write = (draw.clear_flags & 4) ? 1 : 0;
        k.depth_func = 1;
        k.cull = 0;
        k.front_cw = 0;
        // Flag 1 opens red, green and blue (7) and flag 2 opens alpha (8): both give 15, and flag
        // 4 alone gives 0, a depth-only clear.
        k.write_mask = ((draw.clear_flags & 1) ? 7u : 0u) + ((draw.clear_flags & 2) ? 8u : 0u);
        k.alpha_test = switches.all_alpha_variants ? 1 : 0;
        return k;
    }
    const bool through = draw.through != 0;
    k.blend = draw.blend.enabled ? 1 : 0;
    k.src_factor = resolve_fixed(draw.blend.source, draw.blend.fixed_a);
    k.dst_factor = resolve_fixed(draw.blend.destination, draw.blend.fixed_b);
    // Vulkan has one blend constant, so two fixed colours work together when they are complements:
    // 0x404040 and 0xBFBFBF add up to 0xFFFFFF, and the destination becomes one minus the
    // constant. No channel can carry into the next, as two bytes never add up to 0x1FF.
    if (k.src_factor == 10 && k.dst_factor == 10 &&
        ((draw.blend.fixed_a + draw.blend.fixed_b) & 0xFFFFFF) == 0xFFFFFF) {
        k.dst_factor = factor_one_minus_constant;
    }
    k.equation = draw.blend.equation;
    k.depth_test = (draw.depth.test_enabled && !through && !switches.no_depth) ? 1 : 0;
    k.depth_write = draw.depth.write_enabled ? 1 : 0;
    k.depth_func = draw.depth.function;
    k.cull = (draw.cull_enabled && !through && draw.prim != PrimitiveType::Sprites && !switches.no_cull) ? 1 : 0;
    k.front_cw = draw.cull_face ? 1 : 0;
    k.write_mask = 15;
    // GE function 1 passes everything: such a draw needs no test at all.
    const bool tested = draw.alpha_test.enabled && draw.alpha_test.function != 1;
    k.alpha_test = (switches.all_alpha_variants || tested) ? 1 : 0;
    return k;
}

VkBlendFactor vk_src_factor(u32 code) {
    switch (code) {
    case 0: return VK_BLEND_FACTOR_DST_COLOR;
    case 1: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 2: case 6: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 3: case 7: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 4: case 8: return VK_BLEND_FACTOR_DST_ALPHA;
    case 5: case 9: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 10: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case factor_one: return VK_BLEND_FACTOR_ONE;
    case factor_zero: return VK_BLEND_FACTOR_ZERO;
    case factor_one_minus_constant: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    default: return VK_BLEND_FACTOR_ONE;
    }
}

// Codes 0 and 1 name the opposite side's colour, so they differ from the source table; the other
// known codes are shared with it. Unknown codes above the range become ZERO here, but ONE for a
// source.
VkBlendFactor vk_dst_factor(u32 code) {
    switch (code) {
    case 0: return VK_BLEND_FACTOR_SRC_COLOR;
    case 1: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 11: case 12: case 13: case 14: case 15: return VK_BLEND_FACTOR_ZERO;
    default:
        return code > factor_one_minus_constant ? VK_BLEND_FACTOR_ZERO : vk_src_factor(code);
    }
}

VkBlendOp vk_blend_op(u32 equation) {
    switch (equation) {
    case 1: return VK_BLEND_OP_SUBTRACT;
    case 2: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 3: return VK_BLEND_OP_MIN;
    case 4: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

VkCompareOp vk_compare_op(u32 f) {
    switch (f) {
    case 0: return VK_COMPARE_OP_NEVER;
    case 1: return VK_COMPARE_OP_ALWAYS;
    case 2: return VK_COMPARE_OP_EQUAL;
    case 3: return VK_COMPARE_OP_NOT_EQUAL;
    case 4: return VK_COMPARE_OP_LESS;
    case 5: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case 6: return VK_COMPARE_OP_GREATER;
    // Covers code 7 and any value outside the range.
    default: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    }
}

std::vector<std::uint8_t> encode_pipeline_keys(std::span<const PipelineKey> keys) {
    const std::size_t count = std::min(keys.size(), key_file_max_keys);
    std::vector<std::uint8_t> out;
    // Two keys take 16 + 2 * 48 = 112 bytes. Keys beyond the maximum are left out.
    out.reserve(16 + count * 48);
    out.insert(out.end(), {'Q', 'V', 'P', 'K'});
    put_u32(out, 1);
    put_u32(out, key_file_words_per_key);
    put_u32(out, static_cast<u32>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const PipelineKey& k = keys[i];
        // This order is the file format: word n here is word(n) in the decoder.
        for (u32 w : {u32(k.blend), k.src_factor, k.dst_factor, k.equation, u32(k.depth_test), u32(k.depth_write),
                      k.depth_func, u32(k.cull), u32(k.front_cw), k.write_mask, u32(k.alpha_test),
                      u32(k.gpu_decode)}) {
            put_u32(out, w);
        }
    }
    return out;
}

std::optional<std::vector<PipelineKey>> decode_pipeline_keys(std::span<const std::uint8_t> bytes) {
    // The lower bound makes the header reads below valid, and the upper one limits how much a
    // damaged file can demand.
    if (bytes.size() < 16 || bytes.size() > 16 + key_file_max_keys * 48 || bytes.size() % 4 != 0) return {};
    if (std::memcmp(bytes.data(), "QVPK", 4) != 0 || get_u32(bytes, 4) != 1 ||
        get_u32(bytes, 8) != key_file_words_per_key) {
        return {};
    }
    const u64 count = get_u32(bytes, 12);
    // The count must match the length exactly: for 112 bytes, 28 words equal 2 * 12 + 4. Checking
    // in 64 bits avoids wrap-around, and doing it before the vector is made stops a false count
    // from reserving memory.
    if (bytes.size() / 4 != count * key_file_words_per_key + 4) return {};
    std::vector<PipelineKey> keys(count);
    for (u64 i = 0; i < count; ++i) {
        const std::size_t at = 16 + i * 48;
        auto word = [&](int n) { return get_u32(bytes, at + 4 * n); };
        PipelineKey& k = keys[i];
        k.blend = word(0) != 0;
        k.src_factor = word(1);
        k.dst_factor = word(2);
        k.equation = word(3);
        k.depth_test = word(4) != 0;
        k.depth_write = word(5) != 0;
        k.depth_func = word(6);
        k.cull = word(7) != 0;
        k.front_cw = word(8) != 0;
        // Only the four channel bits are kept. Factor, equation and compare codes are taken as
        // they are, since the mapping functions have a default for unknown values.
        k.write_mask = word(9) & 0xF;
        k.alpha_test = word(10) != 0;
        k.gpu_decode = word(11) != 0;
    }
    return keys;
}

CacheHeaderCheck check_pipeline_cache_header(std::span<const std::uint8_t> bytes, std::uint32_t vendor_id,
                                             std::uint32_t device_id, const std::uint8_t (&uuid)[VK_UUID_SIZE]) {
    // The last field read, the UUID, ends at byte 32, so this covers every read below.
    if (bytes.size() < 32) return CacheHeaderCheck::too_short;
    if (get_u32(bytes, 0) < 32 || get_u32(bytes, 4) != 1 || get_u32(bytes, 8) != vendor_id ||
        get_u32(bytes, 12) != device_id || std::memcmp(bytes.data() + 16, uuid, VK_UUID_SIZE) != 0) {
        return CacheHeaderCheck::foreign;
    }
    return CacheHeaderCheck::usable;
}

// Any code but VK_SUCCESS counts as failure, including positive ones such as VK_INCOMPLETE. On
// success the error text is left untouched.
bool check_result(VkResult result, const char* call, std::string& error) {
    if (result == VK_SUCCESS) return true;
    error = std::string(call) + " failed with VkResult " + std::to_string(static_cast<int>(result));
    return false;
}

}  // namespace zorvik::gpu
