/*
 * Pins down, through fixed inputs, how AllegrexContext turns a float into a 32-bit word, where it
 * keeps the condition flag in fcr31, and how its double helpers round and clamp. The conversion
 * table goes through the run-time function, which takes the mode as an argument, and for modes 0
 * to 3 also through the template form, so the two must agree. A fresh context per row keeps one
 * row's fcr31 from reaching the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/cpu_context.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using test::from_bits;

constexpr float inf = std::numeric_limits<float>::infinity();

// Modes: 0 round.w.s, 1 trunc.w.s, 2 ceil.w.s, 3 floor.w.s, and cvt.w.s
// (mode 4) under each rounding mode of fcr31.
struct Case {
    float x;
    std::uint32_t mode;
    // Low two bits of fcr31, which matter to mode 4 alone: 0 nearest with ties to even, 1 toward
    // zero, 2 toward +infinity, 3 toward -infinity. So 2.1 gives 3 under 2, and -2.1 gives -3
    // under 3.
    std::uint32_t fcr31_rounding;
    std::int32_t expected;
};

TEST(FpuOps, FloatToWordRoundsAndSaturatesPerMode) {
    const Case cases[] = {
        // round.w.s sends halves toward +infinity; cvt.w.s nearest-even.
        {2.5f, 0, 0, 3},
        {-2.5f, 0, 0, -2},
        {-0.5f, 0, 0, 0},
        {0.49999997f, 0, 0, 0},
        {2.5f, 4, 0, 2},
        {-2.5f, 4, 0, -2},
        {3.5f, 4, 0, 4},
        {-3.5f, 4, 0, -4},
        {0.5f, 4, 0, 0},
        {1.5f, 4, 0, 2},
        {2.7f, 4, 0, 3},
        // cvt.w.s under the other rounding modes.
        {2.7f, 4, 1, 2},
        {-2.7f, 4, 1, -2},
        {2.1f, 4, 2, 3},
        {-2.9f, 4, 2, -2},
        {2.9f, 4, 3, 2},
        {-2.1f, 4, 3, -3},
        // Fixed modes ignore fcr31.
        {2.5f, 0, 3, 3},
        {-0.9f, 1, 2, 0},
        {-0.9f, 1, 0, 0},
        {-0.5f, 2, 0, 0},
        {-0.5f, 3, 0, -1},
        {7.0f, 2, 0, 7},
        {7.0f, 3, 0, 7},
        {-0.0f, 3, 0, 0},
        {from_bits(0x00000001), 2, 0, 1},   // smallest subnormal
        {from_bits(0x80000001), 3, 0, -1},
        {from_bits(0x80000001), 2, 0, 0},
        // Saturation: 2^31 is above INT32_MAX in every mode; -2^31 and below
        // give INT32_MIN.
        {2147483648.0f, 0, 0, INT32_MAX},
        {2147483648.0f, 1, 0, INT32_MAX},
        {2147483648.0f, 2, 0, INT32_MAX},
        {2147483648.0f, 3, 0, INT32_MAX},
        {2147483648.0f, 4, 0, INT32_MAX},
        {2147483520.0f, 1, 0, 2147483520},  // largest float below 2^31
        {-2147483648.0f, 0, 0, INT32_MIN},
        {-2147483648.0f, 1, 0, INT32_MIN},
        {-2147483648.0f, 4, 2, INT32_MIN},
        {-3.0e9f, 2, 0, INT32_MIN},
        {3.0e38f, 3, 0, INT32_MAX},
        // Infinities and NaN of either sign.
        {inf, 0, 0, INT32_MAX},
        {inf, 4, 3, INT32_MAX},
        {-inf, 1, 0, INT32_MIN},
        {-inf, 4, 0, INT32_MIN},
        {from_bits(0x7FC00000), 0, 0, INT32_MAX},
        {from_bits(0xFFC00000), 1, 0, INT32_MAX},
        {from_bits(0xFF800001), 3, 0, INT32_MAX},
        {from_bits(0x7F800001), 4, 1, INT32_MAX},
    };
    for (const Case& k : cases) {
        AllegrexContext c;
        // Bit 23, the condition flag, is set for each row to show that it does not disturb the
        // rounding field below it.
        c.fcr31 = 0x00800000u | k.fcr31_rounding;
        EXPECT_EQ(static_cast<std::int32_t>(c.fpu_float_to_word(k.x, k.mode)), k.expected)
            << "x=" << k.x << " (" << std::hex << test::bits(k.x) << ") mode " << k.mode << " rm "
            << k.fcr31_rounding;
        std::uint32_t ct = 0;
        switch (k.mode) {
        case 0: ct = AllegrexContext::fpu_float_to_word_ct<0>(k.x); break;
        case 1: ct = AllegrexContext::fpu_float_to_word_ct<1>(k.x); break;
        case 2: ct = AllegrexContext::fpu_float_to_word_ct<2>(k.x); break;
        case 3: ct = AllegrexContext::fpu_float_to_word_ct<3>(k.x); break;
        // cvt.w.s depends on fcr31, which a static call without a context cannot see, so mode 4
        // has no template check. The continue leaves the loop body, not just the switch, and so
        // skips the comparison while ct is still 0.
        default: continue;
        }
        EXPECT_EQ(static_cast<std::int32_t>(ct), k.expected) << "compile-time form, x=" << k.x << " mode " << k.mode;
    }
}

TEST(FpuOps, ConditionFlagIsBit23Only) {
    AllegrexContext c;
    c.fcr31 = 3;  // round toward -infinity
    c.set_fpu_condition(true);
    EXPECT_EQ(c.fcr31, 0x00800003u);
    EXPECT_TRUE(c.fpu_condition());
    c.set_fpu_condition(true);
    EXPECT_EQ(c.fcr31, 0x00800003u);
    c.set_fpu_condition(false);
    EXPECT_EQ(c.fcr31, 3u);
    EXPECT_FALSE(c.fpu_condition());
    // With all bits set, clearing the flag must remove 0x00800000 and nothing else, hence
    // 0xFF7FFFFF.
    c.fcr31 = 0xFFFFFFFFu;
    c.set_fpu_condition(false);
    EXPECT_EQ(c.fcr31, 0xFF7FFFFFu);
}

TEST(FpuOps, RoundingHelpers) {
    const struct {
        // 0.0 and -0.0 compare equal, so the -0.5 row does not check the sign of its zero. 1e300
        // has to come back unchanged, which rules out rounding by way of a 64-bit integer.
        double v, expected;
    } even[] = {{0.5, 0.0}, {1.5, 2.0}, {2.5, 2.0}, {-0.5, 0.0}, {-1.5, -2.0}, {-2.5, -2.0},
                {2.4999, 2.0}, {2.5001, 3.0}, {-7.0, -7.0}, {1e300, 1e300}};
    for (const auto& k : even) EXPECT_EQ(AllegrexContext::round_ties_to_even(k.v), k.expected) << k.v;

    EXPECT_EQ(AllegrexContext::clamp_fpu_word(2147483647.0), INT32_MAX);
    // Inside the range the fraction is dropped toward zero, so this gives 2147483646 and not
    // INT32_MAX.
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(2147483646.9), 2147483646);
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(-2147483648.0), INT32_MIN);
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(-2147483647.5), -2147483647);
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(-1e30), INT32_MIN);
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(-3.9), -3);
}

}  // namespace
}  // namespace kestle
