/*
 * Checks how source prefixes rewrite operand lanes and how the destination prefix clamps or masks
 * a result, comparing bit patterns so that NaN payloads and zero signs count. Source prefixes are
 * first applied in place to a plain array, through the S and the T register in turn, then through
 * a prefixed register read. Destination cases fill a register with a known old value, arm a
 * prefix, write a result and read the register back. The two sides differ in one rule: applying a
 * source prefix leaves it armed, while the destination write resets all three prefixes to neutral.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/cpu_context.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using test::bits;
using test::from_bits;
using test::Lanes;
using test::lanes_of;
using test::lanes_of_bits;

constexpr std::uint32_t one = 0x3F800000, two = 0x40000000, three = 0x40400000, four = 0x40800000;

// Lane i of a prefix word: swizzle s, absolute a, constant c, negate g.
constexpr std::uint32_t lane(std::uint32_t i, std::uint32_t s, bool a = false, bool c = false, bool g = false) {
    // The reversing prefix, for example, is 3 | 2 << 2 | 1 << 4 | 0 << 6 = 0x1B. With c set, s no
    // longer names a lane but one of the constants 0, 1, 2, 1/2, and a switches to the second set
    // 3, 1/3, 1/4, 1/6.
    return (s << (2 * i)) | (a ? 1u << (8 + i) : 0u) | (c ? 1u << (12 + i) : 0u) | (g ? 1u << (16 + i) : 0u);
}

TEST(VfpuPrefixes, SourcePrefixForms) {
    struct Case {
        const char* what;
        std::uint32_t prefix;
        std::uint32_t n;
        Lanes in;
        Lanes expected;
    };
    // A signalling NaN, -0, a negative quiet NaN with a payload and the smallest subnormal.
    // Arithmetic could quiet or alter such values, so they show whether lanes are moved and
    // sign-changed purely as bits.
    const Lanes payloads = lanes_of_bits({0x7F812345, 0x80000000, 0xFFC0BEEF, 0x00000001});
    const Case cases[] = {
        {"neutral is bit-identical", 0xE4, 4, payloads, payloads},
        {"negate lane 0 only", 0x100E4, 4, payloads, lanes_of_bits({0xFF812345, 0x80000000, 0xFFC0BEEF, 0x00000001})},
        {"zero broadcasts lane 0", 0, 4, lanes_of_bits({one, two, three, four}), lanes_of_bits({one, one, one, one})},
        {"reverse", lane(0, 3) | lane(1, 2) | lane(2, 1) | lane(3, 0), 4, lanes_of_bits({one, two, three, four}),
         lanes_of_bits({four, three, two, one})},
        {"pair swizzle past its lanes reads 0", lane(0, 2) | lane(1, 3), 2, lanes_of_bits({one, two}),
         lanes_of_bits({0, 0})},
        {"triple lane 3 reads 0", lane(0, 3) | lane(1, 1) | lane(2, 2), 3, lanes_of_bits({one, two, three}),
         lanes_of_bits({0, two, three})},
        {"absolute clears the sign, NaN too", lane(0, 0, true) | lane(1, 1, true) | lane(2, 2) | lane(3, 3, true), 4,
         payloads, lanes_of_bits({0x7F812345, 0x00000000, 0xFFC0BEEF, 0x00000001})},
        {"constants 0, 1, 2, 1/2", lane(0, 0, false, true) | lane(1, 1, false, true) | lane(2, 2, false, true) |
                                       lane(3, 3, false, true),
         4, payloads, lanes_of_bits({0x00000000, 0x3F800000, 0x40000000, 0x3F000000})},
        {"constants 3, 1/3, 1/4, 1/6", lane(0, 0, true, true) | lane(1, 1, true, true) | lane(2, 2, true, true) |
                                           lane(3, 3, true, true),
         4, payloads, lanes_of_bits({0x40400000, 0x3EAAAAAB, 0x3E800000, 0x3E2AAAAB})},
        {"negated 1/3", lane(0, 1, true, true, true) | lane(1, 1), 2, lanes_of_bits({one, two}),
         lanes_of_bits({0xBEAAAAAB, two})},
        {"negated constant 0 is -0", lane(0, 0, false, true, true), 1, lanes_of_bits({one}), lanes_of_bits({0x80000000})},
        {"negate flips NaN sign", lane(0, 0, false, false, true) | lane(1, 1), 2,
         lanes_of_bits({0x7FC00000, one}), lanes_of_bits({0xFFC00000, one})},
        {"single uses lane 0 only", lane(0, 0, false, false, true) | 0xE4u, 1, lanes_of_bits({two}),
         lanes_of_bits({0xC0000000})},
    };
    for (const Case& k : cases) {
        // S (0) and T (1) must decode a prefix word alike, so every case runs through both
        // registers.
        for (std::uint32_t which = 0; which < 2; ++which) {
            AllegrexContext c = test::neutral_context();
            c.vfpu_ctrl[which] = k.prefix;
            float v[4];
            for (int i = 0; i < 4; ++i) v[i] = from_bits(k.in.v[i]);
            // Saved before the call, because the prefix is applied in place and the first lane
            // past the size must come out unchanged.
            const std::uint32_t above = k.n < 4 ? k.in.v[k.n] : 0;
            c.apply_vfpu_source_prefix(v, k.n, which);
            Lanes got;
            // Only the n active lanes are copied; the rest of got stays 0, as in the expected
            // value.
            for (std::uint32_t i = 0; i < k.n; ++i) got.v[i] = bits(v[i]);
            EXPECT_EQ(got, k.expected) << k.what << " which " << which;
            if (k.n < 4) {
                EXPECT_EQ(bits(v[k.n]), above) << k.what << ": lanes at and above n untouched";
            }
            // The prefix stays armed: applying does not consume it.
            EXPECT_EQ(c.vfpu_ctrl[which], k.prefix);
        }
    }
}

TEST(VfpuPrefixes, SourcePrefixSelectsItsRegisterAndIgnoresBadArguments) {
    AllegrexContext c = test::neutral_context();
    c.vfpu_ctrl[0] = 0;                         // S broadcasts lane 0
    c.vfpu_ctrl[1] = lane(0, 0, false, false, true) | lane(1, 1) | lane(2, 2) | lane(3, 3);  // T negates lane 0
    float v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Selecting T gives -1 in lane 0 only. Had S been used, its zero prefix would have produced 1
    // in all four lanes.
    c.apply_vfpu_source_prefix(v, 4, 1);
    EXPECT_EQ(test::lanes_of({v[0], v[1], v[2], v[3]}), lanes_of({-1.0f, 2.0f, 3.0f, 4.0f}));
    // Index 2 is the destination prefix, not a source, and the next call has no lanes. Both must
    // leave the array as the first call made it.
    c.apply_vfpu_source_prefix(v, 4, 2);
    c.apply_vfpu_source_prefix(v, 0, 0);
    EXPECT_EQ(test::lanes_of({v[0], v[1], v[2], v[3]}), lanes_of({-1.0f, 2.0f, 3.0f, 4.0f}));

    // Reading through a prefix: a row quad, then S swaps pairs.
    test::set_vector(c, 0x60, 4, {10.0f, 20.0f, 30.0f, 40.0f});
    // The word is 1 | 0 << 2 | 3 << 4 | 2 << 6 = 0xB1, so lanes 0 and 1 trade places, and so do
    // lanes 2 and 3.
    c.vfpu_ctrl[0] = lane(0, 1) | lane(1, 0) | lane(2, 3) | lane(3, 2);
    float out[4] = {};
    c.read_vfpu_vector_with_source_prefix(out, 0x60, 4, 0);
    EXPECT_EQ(test::lanes_of({out[0], out[1], out[2], out[3]}), lanes_of({20.0f, 10.0f, 40.0f, 30.0f}));
}

TEST(VfpuPrefixes, DestinationSaturationAndMask) {
    const std::uint32_t nan = 0x7FC00000, neg_nan = 0xFFC00001;
    struct Case {
        const char* what;
        // Bits 0-7 hold a two-bit saturation field per lane and bits 8-11 one mask bit per lane:
        // 0x500 masks lanes 0 and 2, and 0x04 sets saturation 1 on lane 1.
        std::uint32_t dprefix;
        std::uint32_t n;
        Lanes result;
        Lanes expected;  // old register value is 99.0 (0x42C60000) in every lane
    };
    // 99 lies outside both clamp ranges, so a lane that was kept cannot be mistaken for one that
    // was clamped.
    const std::uint32_t old = 0x42C60000;
    const Case cases[] = {
        {"neutral stores bits", 0, 4, lanes_of_bits({0x7F812345, 0x80000000, neg_nan, 1}),
         lanes_of_bits({0x7F812345, 0x80000000, neg_nan, 1})},
        {"saturation 1 clamps to [0,1], NaN to 0", 0x55, 4, lanes_of({-0.5f, 1.5f, 0.25f, test::from_bits(nan)}),
         lanes_of({0.0f, 1.0f, 0.25f, 0.0f})},
        {"saturation 3 clamps to [-1,1], NaN to -1", 0xFF, 4,
         lanes_of({-1.5f, 1.5f, -0.25f, test::from_bits(neg_nan)}), lanes_of({-1.0f, 1.0f, -0.25f, -1.0f})},
        // The host's fmax quiets a signalling NaN instead of dropping it, so
        // every NaN form of both signs goes through each clamp.
        {"saturation 1 maps quiet and signalling NaNs of both signs to 0", 0x55, 4,
         lanes_of_bits({0x7FC00000, 0xFFC00000, 0x7F800001, 0xFFBFFFFF}), lanes_of({0.0f, 0.0f, 0.0f, 0.0f})},
        {"saturation 3 maps quiet and signalling NaNs of both signs to -1", 0xFF, 4,
         lanes_of_bits({0x7FC00000, 0xFFC00000, 0x7F800001, 0xFFBFFFFF}), lanes_of({-1.0f, -1.0f, -1.0f, -1.0f})},
        {"scalar saturation of a signalling NaN", 0x001, 1, lanes_of_bits({0x7FA00000}), lanes_of({0.0f})},
        {"saturation 2 does nothing", 0xAA, 4, lanes_of({7.0f, -7.0f, 0.5f, 2.0f}), lanes_of({7.0f, -7.0f, 0.5f, 2.0f})},
        {"mask keeps old lanes", 0x500, 4, lanes_of({1.0f, 2.0f, 3.0f, 4.0f}), lanes_of_bits({old, two, old, four})},
        {"all masked writes nothing", 0xF00, 4, lanes_of({1.0f, 2.0f, 3.0f, 4.0f}), lanes_of_bits({old, old, old, old})},
        {"scalar uses bits 0-1 and 8 only", 0xEFC, 1, lanes_of({-3.0f}), lanes_of({-3.0f})},
        {"scalar saturation", 0x001, 1, lanes_of({-3.0f}), lanes_of({0.0f})},
        {"scalar mask", 0x100, 1, lanes_of({-3.0f}), lanes_of_bits({old})},
        {"pair, lane 1 saturated", 0x04, 2, lanes_of({5.0f, 5.0f}), lanes_of({5.0f, 1.0f})},
    };
    for (const Case& k : cases) {
        AllegrexContext c = test::neutral_context();
        const std::uint32_t reg = 0x25;  // a transposed vector
        // The lane index depends on the register's layout, so the prefill asks for it instead of
        // assuming neighbouring storage slots.
        for (std::uint32_t i = 0; i < 4; ++i)
            c.set_vfpu_data_bits(AllegrexContext::vfpu_vector_lane_index(reg, k.n, i), old);
        // S and T start away from neutral so that the check below proves they are reset too,
        // although this write uses only the destination prefix.
        c.vfpu_ctrl[0] = 0x12345;
        c.vfpu_ctrl[1] = 0;
        c.vfpu_ctrl[2] = k.dprefix;
        float in[4];
        for (int i = 0; i < 4; ++i) in[i] = from_bits(k.result.v[i]);
        c.write_vfpu_vector_with_destination_prefix(in, reg, k.n);
        // Read back without a prefix, so the comparison sees exactly what the write stored.
        EXPECT_EQ(test::vector_bits(c, reg, k.n), k.expected) << k.what;
        EXPECT_TRUE(test::prefixes_reset(c)) << k.what;
    }
    // The reset happens for every size, also 0.
    AllegrexContext c;
    // With size 0 there is nothing to store, so the null source must not be read, yet the reset
    // still has to happen.
    c.write_vfpu_vector_with_destination_prefix(nullptr, 0, 0);
    EXPECT_TRUE(test::prefixes_reset(c));
}

}  // namespace
}  // namespace kestle
