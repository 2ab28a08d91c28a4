/*
 * Exercises the code that turns a draw's GE state into a pipeline key, the key into Vulkan enums,
 * and a list of keys into bytes and back. A key holds GE-style codes rather than Vulkan values, so
 * the mapping functions and pipeline_key_for are checked apart from each other. The reader of the
 * key file and the check of a Vulkan pipeline cache header are fed one damaged field at a time,
 * each starting from input that passes. No state is shared between tests; the two helper functions
 * build fresh draws and files on each call.
 */
#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zorvik::gpu {
namespace {

TEST(PipelineKeyMapping, BlendFactorsOpsAndCompareFunctions) {
    struct Factor {
        u32 code;
        VkBlendFactor src;
        VkBlendFactor dst;
    };
    // Codes 0 and 1 name the colour of the other side, so the same code gives DST_COLOR as a
    // source and SRC_COLOR as a destination. Codes with no factor of their own, such as 11, 15 or
    // 1000, fall back to ONE and ZERO, which writes the source unblended.
    const Factor factors[] = {
        {0, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR},
        {1, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
        {2, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
        {3, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {4, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
        {5, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
        {6, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},  // doubled factors drawn single
        {7, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {8, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
        {9, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
        {10, VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_CONSTANT_COLOR},
        {11, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
        {12, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
        {15, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
        {16, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
        {17, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
        {18, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR},
        {19, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
        {1000, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO},
    };
    for (const Factor& f : factors) {
        EXPECT_EQ(vk_src_factor(f.code), f.src) << f.code;
        EXPECT_EQ(vk_dst_factor(f.code), f.dst) << f.code;
    }
    // Codes 5 and 6 have no entry of their own here and come out as ADD.
    const VkBlendOp ops[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN,
                             VK_BLEND_OP_MAX, VK_BLEND_OP_ADD, VK_BLEND_OP_ADD};
    for (u32 e = 0; e < 7; ++e) EXPECT_EQ(vk_blend_op(e), ops[e]) << e;
    // Codes 8 and 9 must give the same result as 7. Masking the code to three bits would fail
    // here, since 8 would wrap to NEVER and 9 to ALWAYS.
    const VkCompareOp compares[] = {VK_COMPARE_OP_NEVER,         VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_EQUAL,
                                    VK_COMPARE_OP_NOT_EQUAL,     VK_COMPARE_OP_LESS,    VK_COMPARE_OP_LESS_OR_EQUAL,
                                    VK_COMPARE_OP_GREATER,       VK_COMPARE_OP_GREATER_OR_EQUAL,
                                    VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL};
    for (u32 f = 0; f < 10; ++f) EXPECT_EQ(vk_compare_op(f), compares[f]) << f;
}

// Sets the primitive and the blend state alone, so differences between the resulting keys come
// from the factors and the two fixed colours.
DrawCall blended_draw(u32 src, u32 dst, u32 a, u32 b) {
    DrawCall d;
    d.prim = PrimitiveType::Triangles;
    d.blend.enabled = 1;
    d.blend.source = src;
    d.blend.destination = dst;
    d.blend.fixed_a = a;
    d.blend.fixed_b = b;
    return d;
}

TEST(PipelineKeyFromDraw, FixedColoursBecomeOneZeroOrTheComplement) {
    struct Case {
        u32 src, dst, a, b;
        u32 want_src, want_dst;
    };
    // Factor 10 stands for the fixed colour of its own side, but Vulkan has a single blend
    // constant for both. White and black need no constant and become one and zero. Two fixed
    // colours that add up to white share the constant: 0x40 + 0xBF = 0xFF in each channel, so the
    // destination turns into one minus the constant. 0x404040 with 0x101010 matches none of these
    // and keeps 10 on both sides.
    const Case cases[] = {
        {10, 3, 0xFFFFFF, 0, factor_one, 3},
        {10, 3, 0xFF000000, 0, factor_zero, 3},  // only the low 24 bits count
        {2, 10, 0, 0xFFFFFF, 2, factor_one},
        {10, 10, 0x404040, 0xBFBFBF, 10, factor_one_minus_constant},
        {10, 10, 0x404040, 0x101010, 10, 10},
        {4, 10, 0x111111, 0x222222, 4, 10},
    };
    for (const Case& c : cases) {
        const DrawCall d = blended_draw(c.src, c.dst, c.a, c.b);
        const PipelineKey k = pipeline_key_for(d, false, {});
        EXPECT_EQ(k.src_factor, c.want_src);
        EXPECT_EQ(k.dst_factor, c.want_dst);
    }
}

TEST(PipelineKeyFromDraw, ClearsThroughModeCullAndTheAlphaTestEncoding) {
    DrawCall clear;
    clear.clear_mode = 1;
    // Flags 1 and 4 select colour and depth. The key then has write mask 7, depth test and depth
    // write on, and depth function 1 (always) in place of the 4 set below; blending and culling
    // are dropped although the draw enables both.
    clear.clear_flags = 1 | 4;
    clear.blend.enabled = 1;
    clear.depth.function = 4;
    clear.cull_enabled = 1;
    PipelineKey k = pipeline_key_for(clear, false, {});
    EXPECT_EQ(k, (PipelineKey{0, 0, 0, 0, 1, 1, 1, 0, 0, 7, 0, 0}));
    // Flag 2 selects alpha by itself: mask bit 8 and no depth write.
    clear.clear_flags = 2;
    EXPECT_EQ(pipeline_key_for(clear, false, {}).write_mask, 8u);
    EXPECT_EQ(pipeline_key_for(clear, false, {}).depth_write, 0);

    DrawCall d;
    d.prim = PrimitiveType::Triangles;
    d.depth.test_enabled = 1;
    d.depth.function = 5;
    d.cull_enabled = 1;
    d.cull_face = 1;
    k = pipeline_key_for(d, true, {});
    EXPECT_EQ(k.depth_test, 1);
    EXPECT_EQ(k.depth_func, 5u);
    EXPECT_EQ(k.cull, 1);
    EXPECT_EQ(k.front_cw, 1);
    EXPECT_EQ(k.gpu_decode, 1);
    // The options override the draw: the same state that gave cull 1 above gives 0 here, and
    // likewise for the depth test.
    EXPECT_EQ(pipeline_key_for(d, false, {.no_cull = true}).cull, 0);
    EXPECT_EQ(pipeline_key_for(d, false, {.no_depth = true}).depth_test, 0);
    // Through mode drops the depth test and culling even though both are still enabled in the
    // draw.
    d.through = 1;
    k = pipeline_key_for(d, false, {});
    EXPECT_EQ(k.depth_test, 0);
    EXPECT_EQ(k.cull, 0);
    d.through = 0;
    // Sprites are built from two corner vertices, so their winding depends on the order of the
    // corners and must not decide whether they are drawn.
    d.prim = PrimitiveType::Sprites;
    EXPECT_EQ(pipeline_key_for(d, false, {}).cull, 0);

    // GE alpha functions: 0 never (must be tested), 1 always (needs no test).
    struct Alpha {
        u8 enabled;
        u32 function;
        u8 want;
    };
    for (const Alpha& a : {Alpha{0, 0, 0}, Alpha{1, 1, 0}, Alpha{1, 0, 1}, Alpha{1, 4, 1}, Alpha{1, 7, 1}}) {
        DrawCall t;
        t.alpha_test.enabled = a.enabled;
        t.alpha_test.function = a.function;
        EXPECT_EQ(pipeline_key_for(t, false, {}).alpha_test, a.want) << a.function;
        // With all_alpha_variants the field is 1 even for the draw whose alpha test is disabled.
        EXPECT_EQ(pipeline_key_for(t, false, {.all_alpha_variants = true}).alpha_test, 1);
    }
}

TEST(PipelineKeyOrder, FieldsCompareInDeclarationOrder) {
    PipelineKey a, b;
    a.blend = 0;
    b.blend = 1;
    a.src_factor = 18;
    EXPECT_LT(a, b);  // blend decides before the factors
    a = b;
    // Everything before gpu_decode is equal now, so this last field has to take part in both the
    // order and the equality.
    a.gpu_decode = 1;
    EXPECT_LT(b, a);
    EXPECT_NE(a, b);
}

// Builds an encoded file of count keys that differ in src_factor. A nonzero magic_fix overwrites
// the first byte of the header; 0 leaves the file intact.
std::vector<std::uint8_t> key_file(u32 count, u32 magic_fix = 0) {
    std::vector<PipelineKey> keys(count);
    for (u32 i = 0; i < count; ++i) keys[i].src_factor = i;
    auto bytes = encode_pipeline_keys(keys);
    if (magic_fix) bytes[0] = static_cast<std::uint8_t>(magic_fix);
    return bytes;
}

TEST(PipelineKeyFile, RoundTripAndEveryRuleOfTheReader) {
    PipelineKey k{1, 10, 18, 2, 1, 0, 7, 1, 1, 0xB, 1, 1};
    const std::vector<PipelineKey> keys = {k, PipelineKey{}};
    const auto bytes = encode_pipeline_keys(keys);
    // A 16-byte header, then 12 words of 4 bytes per key: 16 + 2 * 48 = 112 bytes.
    ASSERT_EQ(bytes.size(), 16u + 2 * 48);
    // Four little-endian fields of 4 bytes: the magic, version 1, 12 words per key, and 2 keys.
    EXPECT_EQ(std::memcmp(bytes.data(), "QVPK\x01\0\0\0\x0C\0\0\0\x02\0\0\0", 16), 0);
    auto back = decode_pipeline_keys(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, keys);

    // Booleans read as nonzero, the mask as its low four bits.
    auto wide = bytes;
    wide[16] = 7;       // blend word
    // Word 9 of the first key starts 9 * 4 = 36 bytes after the header. 0xFF there must read back
    // as 0xF.
    wide[16 + 36] = 0xFF;  // write mask word
    back = decode_pipeline_keys(wide);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].blend, 1);
    EXPECT_EQ((*back)[0].write_mask, 0xFu);

    // A header without keys is still a valid file.
    EXPECT_TRUE(decode_pipeline_keys(key_file(0)));
    const auto full = key_file(4096);
    EXPECT_EQ(full.size(), 196624u);
    EXPECT_TRUE(decode_pipeline_keys(full));
    // The size is raised along with the count, 0x1001 = 4097, so the two agree and it is the limit
    // of 4096 that refuses the file.
    auto over = key_file(4096);
    over.resize(over.size() + 48);
    over[12] = 0x01;  // count 4097
    over[13] = 0x10;
    EXPECT_FALSE(decode_pipeline_keys(over));
    EXPECT_EQ(encode_pipeline_keys(std::vector<PipelineKey>(5000)).size(), 196624u);  // the writer stops at 4096

    EXPECT_FALSE(decode_pipeline_keys(std::vector<std::uint8_t>(12)));  // short
    EXPECT_FALSE(decode_pipeline_keys(key_file(1, 'X')));               // magic
    auto version = key_file(1);
    version[4] = 2;
    EXPECT_FALSE(decode_pipeline_keys(version));
    auto words = key_file(1);
    words[8] = 11;
    EXPECT_FALSE(decode_pipeline_keys(words));
    // The count claims 3 keys while the bytes hold 2.
    auto count = key_file(2);
    count[12] = 3;
    EXPECT_FALSE(decode_pipeline_keys(count));
    // One trailing byte is enough to refuse: the size must match the count exactly, not merely
    // reach it.
    auto ragged = key_file(1);
    ragged.push_back(0);
    EXPECT_FALSE(decode_pipeline_keys(ragged));
}

TEST(PipelineCacheHeader, ShortForeignAndUsable) {
    std::uint8_t uuid[VK_UUID_SIZE];
    for (unsigned i = 0; i < VK_UUID_SIZE; ++i) uuid[i] = static_cast<std::uint8_t>(i + 1);
    // 32 bytes of header and 8 of payload. The fields follow Vulkan's version one layout: header
    // length, header version, vendor ID and device ID in 4 bytes each, then the 16-byte cache
    // UUID.
    std::vector<std::uint8_t> header(40, 0);
    auto put = [&](std::size_t at, u32 value) { std::memcpy(header.data() + at, &value, 4); };
    put(0, 32);
    put(4, 1);
    put(8, 0x10005);
    put(12, 7);
    std::memcpy(header.data() + 16, uuid, VK_UUID_SIZE);
    EXPECT_EQ(check_pipeline_cache_header(header, 0x10005, 7, uuid), CacheHeaderCheck::usable);
    // One byte less than the header is too_short, even though the fields that are there match.
    EXPECT_EQ(check_pipeline_cache_header(std::span(header).first(31), 0x10005, 7, uuid), CacheHeaderCheck::too_short);
    EXPECT_EQ(check_pipeline_cache_header(header, 0x10005, 8, uuid), CacheHeaderCheck::foreign);
    EXPECT_EQ(check_pipeline_cache_header(header, 0x1002, 7, uuid), CacheHeaderCheck::foreign);
    auto other = header;
    // Byte 31 is the last one of the UUID, so a comparison that stops early would let this pass.
    other[31] ^= 1;
    EXPECT_EQ(check_pipeline_cache_header(other, 0x10005, 7, uuid), CacheHeaderCheck::foreign);
    other = header;
    other[4] = 2;
    EXPECT_EQ(check_pipeline_cache_header(other, 0x10005, 7, uuid), CacheHeaderCheck::foreign);
    other = header;
    // A header length of 16 would end before the UUID.
    other[0] = 16;
    EXPECT_EQ(check_pipeline_cache_header(other, 0x10005, 7, uuid), CacheHeaderCheck::foreign);
}

TEST(PipelineKeyResults, CheckResultNamesTheCall) {
    std::string error;
    EXPECT_TRUE(check_result(VK_SUCCESS, "vkCreateThing", error));
    EXPECT_TRUE(error.empty());
    // VK_ERROR_OUT_OF_DEVICE_MEMORY is -2; the message carries the number and the name passed in
    // by the caller.
    EXPECT_FALSE(check_result(VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkCreateSwapchainKHR", error));
    EXPECT_EQ(error, "vkCreateSwapchainKHR failed with VkResult -2");
}

}  // namespace
}  // namespace zorvik::gpu
