/*
 * Runs the VFPU compares, conditional moves and half-float and integer conversions of
 * AllegrexContext on hand-worked inputs and compares the results bit for bit. A test loads
 * operands into vector registers, may set vfpu_ctrl, executes one operation and reads the
 * destination back. In vfpu_ctrl, entries 0 to 2 hold the S, T and D prefixes and entry 3 the
 * condition bits that vcmp writes and vcmov reads. A valid operation uses up the prefixes, so they
 * must be set again before each operation that needs them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "runtime/cpu_context.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using test::bits;
using test::from_bits;
using test::Lanes;
using test::lanes_of;
using test::lanes_of_bits;
using test::set_vector;
using test::set_vector_bits;

// Kept as bit patterns so that the sign and payload of a NaN reach the registers unchanged.
constexpr std::uint32_t nan = 0x7FC00000, neg_nan = 0xFFC00000, inf = 0x7F800000, neg_inf = 0xFF800000;

TEST(VfpuCompareConvert, VcmpConditionTable) {
    // One lane per value class; each condition's expected lane results.
    const std::uint32_t s_vals[4] = {bits(1.0f), nan, 0x80000000, neg_inf};
    // Lane 0 holds equal values, lane 1 a NaN against 1, lane 2 -0 against +0, and lane 3 -inf
    // against 2. The zeros compare equal, and the NaN makes each ordered compare false but NE
    // true. Conditions 8 to 15 test s alone. No lane has s above t, so GT stays empty and GE
    // matches EQ.
    const std::uint32_t t_vals[4] = {bits(1.0f), bits(1.0f), 0x00000000, bits(2.0f)};
    const struct {
        std::uint32_t cond;
        const char* name;
        std::uint32_t lanes;  // bit i: result of lane i
    } table[] = {
        {0, "FL", 0b0000}, {1, "EQ", 0b0101}, {2, "LT", 0b1000}, {3, "LE", 0b1101},
        {4, "TR", 0b1111}, {5, "NE", 0b1010}, {6, "GE", 0b0101}, {7, "GT", 0b0000},
        {8, "EZ", 0b0100}, {9, "EN", 0b0010}, {10, "EI", 0b1000}, {11, "ES", 0b1010},
        {12, "NZ", 0b1011}, {13, "NN", 0b1101}, {14, "NI", 0b0111}, {15, "NS", 0b0101},
    };
    for (const auto& k : table) {
        AllegrexContext c = test::neutral_context();
        set_vector_bits(c, 0, 4, {s_vals[0], s_vals[1], s_vals[2], s_vals[3]});
        set_vector_bits(c, 1, 4, {t_vals[0], t_vals[1], t_vals[2], t_vals[3]});
        // Bits 6 and up start set and have to survive, while the six result bits start clear.
        c.vfpu_ctrl[3] = 0xFFFFFFC0u;
        c.execute_vfpu_vcmp(0, 1, 4, k.cond);
        // Bit 4 says that some lane passed and bit 5 that all did. LE, with lanes 0b1101, gives
        // 0x1D in the low six bits, and TR gives 0x3F.
        const std::uint32_t any = k.lanes != 0, all = k.lanes == 0xF;
        EXPECT_EQ(c.vfpu_ctrl[3], 0xFFFFFFC0u | k.lanes | (any << 4) | (all << 5)) << k.name;
        EXPECT_TRUE(test::prefixes_reset(c));
    }
}

TEST(VfpuCompareConvert, VcmpConditionCodes) {
    AllegrexContext c = test::neutral_context();
    set_vector_bits(c, 0, 4, {bits(1.0f), bits(2.0f), nan, bits(4.0f)});
    set_vector_bits(c, 1, 4, {bits(1.0f), bits(3.0f), nan, bits(4.0f)});
    // The all bit starts set, so the compare has to clear it: only lanes 0 and 3 are equal, as a
    // NaN doesn't equal even itself.
    c.vfpu_ctrl[3] = 0xABCD00E0u | 0x20;
    c.execute_vfpu_vcmp(0, 1, 4, 1);
    EXPECT_EQ(c.vfpu_ctrl[3], 0xABCD00C0u | 0x9 | 0x10);  // bits 0, 3, any; all cleared; bits 6+ kept

    // A pair keeps lanes 2 and 3 and always rewrites any/all.
    c.vfpu_ctrl[3] = 0x0000000Cu | 0x10;
    set_vector(c, 0, 2, {1, 1});
    set_vector(c, 1, 2, {1, 1});
    // Any and all cover just the two compared lanes.
    c.execute_vfpu_vcmp(0, 1, 2, 1);
    EXPECT_EQ(c.vfpu_ctrl[3], 0x0000000Cu | 0x3 | 0x30);
    // Lanes 2 and 3 stay set here, yet any becomes 0, because a pair's summary bits ignore the
    // lanes it doesn't compare.
    c.execute_vfpu_vcmp(0, 1, 2, 0);
    EXPECT_EQ(c.vfpu_ctrl[3], 0x0000000Cu);

    // Prefixes act on the compared operands: S negates lane 0.
    c.vfpu_ctrl[0] = 0xE4 | (1u << 16);
    set_vector(c, 0x05, 1, {-0.0f});
    c.execute_vfpu_vcmp(0x05, 0x05, 1, 8);  // EZ of -0 is true
    // With a single lane, lane 0 alone decides both any and all. The mask leaves out lanes 2 and
    // 3, which are still set from the pair above.
    EXPECT_EQ(c.vfpu_ctrl[3] & 0x31, 0x31u);
}

// One operation with its inputs and expected output. dest and n describe the vector read back,
// whose size can differ from the source size passed to the operation: vf2h of a quad is read back
// as a pair.
struct Case {
    const char* what;
    std::function<void(AllegrexContext&)> setup;
    std::function<void(AllegrexContext&)> run;
    std::uint32_t dest, n;
    Lanes expected;
};

// Gives each case a neutral context, so no register, prefix or condition bit carries over from the
// case before. Comparing bits tells -0 from +0 and one NaN from another, and each operation must
// also leave the prefixes reset.
void run_cases(const Case* begin, const Case* end) {
    for (const Case* k = begin; k != end; ++k) {
        AllegrexContext c = test::neutral_context();
        k->setup(c);
        k->run(c);
        EXPECT_EQ(test::vector_bits(c, k->dest, k->n), k->expected) << k->what;
        EXPECT_TRUE(test::prefixes_reset(c)) << k->what;
    }
}

TEST(VfpuCompareConvert, ComparesAndConditionalMoves) {
    // The last argument of execute_vfpu_compare3 picks the operation: 5 is vscmp, 6 vsge and 7
    // vslt. The last argument of execute_vfpu_vcmov is false for vcmovt and true for vcmovf.
    const Case cases[] = {
        {"vscmp signs, NaN by sign-magnitude bits",
         [](AllegrexContext& c) {
             // By bits the NaN 0x7FC00000 lies above 1.0, 0x3F800000, so lane 0 gives -1. Equal
             // infinities give 0, although inf - inf would be a NaN.
             set_vector_bits(c, 0, 4, {bits(1.0f), inf, bits(-3.0f), bits(2.0f)});
             set_vector_bits(c, 1, 4, {nan, inf, bits(5.0f), bits(2.0f)});
         },
         [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 4, 5); }, 2, 4, lanes_of({-1, 0, -1, 0})},
        {"vscmp of -NaN against 1 and of -inf - -inf",
         [](AllegrexContext& c) {
             // The sign bit puts this NaN below 1, so lane 0 gives -1 where the positive NaN would
             // rank above it.
             set_vector_bits(c, 0, 2, {neg_nan, neg_inf});
             set_vector_bits(c, 1, 2, {bits(1.0f), neg_inf});
         },
         [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 2, 5); }, 2, 2, lanes_of({-1, 0})},
        {"vsge",
         [](AllegrexContext& c) {
             // A NaN is not ranked by its bits here: lane 2 gives 0 although both operands are
             // identical.
             set_vector_bits(c, 0, 3, {bits(2.0f), bits(1.0f), nan});
             set_vector_bits(c, 1, 3, {bits(2.0f), bits(2.0f), nan});
         },
         [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 3, 6); }, 2, 3, lanes_of({1, 0, 0})},
        {"vslt",
         [](AllegrexContext& c) {
             // Lane 0 is 0 as well, although vscmp's order would put 2 below the NaN.
             set_vector_bits(c, 0, 3, {bits(2.0f), bits(1.0f), bits(2.0f)});
             set_vector_bits(c, 1, 3, {nan, bits(2.0f), bits(2.0f)});
         },
         [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 3, 7); }, 2, 3, lanes_of({0, 1, 0})},
        {"vsge lane with a T swizzle past the size is 0",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {5, 5});
             set_vector(c, 1, 2, {1, 1});
             // A pair has no lane 3, so lane 1 gives 0 even though its s value, 5, is above both
             // values in t.
             c.vfpu_ctrl[1] = 0x0C;  // lane 0 swizzle 0, lane 1 swizzle 3
         },
         [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 2, 6); }, 2, 2, lanes_of({1, 0})},
        {"vcmovt moves all lanes when the chosen bit is set",
         [](AllegrexContext& c) {
             set_vector(c, 0, 3, {1, 2, 3});
             set_vector(c, 2, 3, {7, 8, 9});
             // An immediate up to 5 names one condition bit that governs all lanes; 4 is vcmp's
             // any bit.
             c.vfpu_ctrl[3] = 1u << 4;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vcmov(2, 0, 3, 4, false); }, 2, 3, lanes_of({1, 2, 3})},
        {"vcmovf does not move when the bit is set",
         [](AllegrexContext& c) {
             set_vector(c, 0, 3, {1, 2, 3});
             set_vector(c, 2, 3, {7, 8, 9});
             c.vfpu_ctrl[3] = 1u << 4;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vcmov(2, 0, 3, 4, true); }, 2, 3, lanes_of({7, 8, 9})},
        {"vcmovt imm 6 moves lane by lane",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 4});
             set_vector(c, 2, 4, {7, 8, 9, 10});
             // Immediate 6 lets bit i decide lane i, so lanes 0 and 2 come from s while 8 and 10
             // stay.
             c.vfpu_ctrl[3] = 0b0101;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vcmov(2, 0, 4, 6, false); }, 2, 4, lanes_of({1, 8, 3, 10})},
        {"vcmovf imm 6 moves the clear lanes",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 4});
             set_vector(c, 2, 4, {7, 8, 9, 10});
             c.vfpu_ctrl[3] = 0b0101;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vcmov(2, 0, 4, 6, true); }, 2, 4, lanes_of({7, 2, 9, 4})},
        {"vcmovt imm 7 writes back the T-prefixed destination through D",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {1, 2});
             set_vector(c, 2, 2, {-7, 0.5f});
             // All the low condition bits are set, yet s is not taken: {1, 2} would saturate to
             // {1, 1}. The destination {-7, 0.5} becomes {-7, -0.5} through T, and clamping to
             // 0..1 gives {0, 0}.
             c.vfpu_ctrl[3] = 0xFF;
             c.vfpu_ctrl[1] = 0xE4 | (1u << 17);  // negate lane 1 of the destination
             c.vfpu_ctrl[2] = 0x05;               // saturation 1 on both lanes
         },
         [](AllegrexContext& c) { c.execute_vfpu_vcmov(2, 0, 2, 7, false); }, 2, 2, lanes_of({0, 0})},
        {"vcmovt through S",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {1, 2});
             c.vfpu_ctrl[0] = 0x05;  // both lanes take lane 1
             // Bit 0 alone moves both lanes, though the bit of lane 1 is clear.
             c.vfpu_ctrl[3] = 0x1;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vcmov(2, 0, 2, 0, false); }, 2, 2, lanes_of({2, 2})},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// Shrinking rounds to the nearest half, with ties away from zero. Halves near the top are 32
// apart, so 65519 falls back to 65504 while the midpoint 65520 becomes infinity. Dropping 13
// mantissa bits makes 0x1000 exactly half a step, so 0x3F801000 gives 0x3C01, where ties to even
// would give 0x3C00. A NaN becomes the sign, 0x7E00 and its low 9 bits: 0xFF800123 gives 0xFE00 |
// 0x123 = 0xFF23.
TEST(VfpuCompareConvert, HalfPrecisionShrink) {
    const struct {
        std::uint32_t f;
        std::uint16_t h;
    } table[] = {
        {bits(1.0f), 0x3C00},        {bits(-2.0f), 0xC000},       {bits(65520.0f), 0x7C00},
        {bits(65504.0f), 0x7BFF},    {bits(65519.0f), 0x7BFF},    {bits(0.5f), 0x3800},
        {0x33000000, 0x0001},        // 2^-25, exponent 102: rounds up to the smallest subnormal
        {0x32800000, 0x0000},        // 2^-26
        {0xB2800000, 0x8000},        {0x38800000, 0x0400},        // 2^-14, smallest normal
        {0x387FF000, 0x0400},        // just below: subnormal rounding up into the normal range
        {0x387FC000, 0x03FF},        // the largest subnormal, exactly
        {0x38000000, 0x0200},        // 2^-15
        {0x00000001, 0x0000},        {0x80000000, 0x8000},
        {inf, 0x7C00},               {neg_inf, 0xFC00},
        {0x7FC00000, 0x7E00},        {0xFF800123, 0xFF23},        // NaN keeps the low 9 bits
        {0x3F801000, 0x3C01},        // half an ulp rounds up in magnitude
        {0x3F800FFF, 0x3C00},        {bits(1e10f), 0x7C00},
    };
    for (const auto& k : table)
        EXPECT_EQ(AllegrexContext::vfpu_shrink_to_half_bits(from_bits(k.f)), k.h) << std::hex << k.f;
}

// Finite values expand exactly. A NaN's payload stays in the low bits instead of moving up with
// the mantissa, so 0x7C01 becomes 0x7F800001.
TEST(VfpuCompareConvert, HalfPrecisionExpand) {
    const struct {
        std::uint16_t h;
        std::uint32_t f;
    } table[] = {
        {0x3C00, 0x3F800000}, {0x0001, 0x33800000},  // 2^-24
        {0x0200, 0x38000000}, {0x03FF, 0x387FC000}, {0x8000, 0x80000000}, {0x0000, 0x00000000},
        {0x7C00, 0x7F800000}, {0xFC00, 0xFF800000}, {0x7C01, 0x7F800001}, {0xFE00, 0xFF800200},
        {0x7BFF, 0x477FE000}, {0xC000, 0xC0000000}, {0x0400, 0x38800000},
    };
    for (const auto& k : table) EXPECT_EQ(AllegrexContext::vfpu_expand_half_bits(k.h), k.f) << std::hex << k.h;

    // Every finite half survives the round trip.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        // Infinities and NaNs are left out: the formula below covers finite values only, and a NaN
        // can change on the way back, as 0x7C01 returns as 0x7E01.
        if ((h & 0x7C00) == 0x7C00) continue;
        const std::uint32_t f = AllegrexContext::vfpu_expand_half_bits(static_cast<std::uint16_t>(h));
        // Comparing bits also checks the sign of zero, which the comparison of doubles below can't
        // see.
        ASSERT_EQ(AllegrexContext::vfpu_shrink_to_half_bits(from_bits(f)), h) << std::hex << h;
        // Works the value out independently: (1 + m / 1024) * 2^(e - 15) for normals and m / 1024
        // * 2^-14 when the exponent field is 0. For 0x0200 that is 512 / 1024 * 2^-14 = 2^-15.
        ASSERT_EQ(static_cast<double>(from_bits(f)),
                  std::ldexp((h & 0x8000) ? -1.0 : 1.0, 0) *
                      ((h & 0x7C00) ? std::ldexp(1.0 + (h & 0x3FF) / 1024.0, static_cast<int>((h >> 10) & 31) - 15)
                                    : std::ldexp((h & 0x3FF) / 1024.0, -14)))
            << std::hex << h;
    }
}

TEST(VfpuCompareConvert, HalfPackingAndIntegerWidening) {
    // Lower lanes go to, and come from, the lower bits of a word, so {1, -2} packs to 0xC0003C00.
    // The last argument of execute_vfpu_vx2i picks the conversion, 0 to 3 for vuc2i, vc2i, vus2i
    // and vs2i. vuc2i repeats the byte four times and shifts right by one: 0x80 becomes
    // 0x80808080, then 0x40404040. vus2i shifts a halfword left by 15, keeping the sign bit clear,
    // so 0x8001 becomes 0x40008000; vs2i shifts it by 16.
    const Case cases[] = {
        {"vf2h of a pair packs one word",
         [](AllegrexContext& c) { set_vector(c, 0, 2, {1.0f, -2.0f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vf2h(0x08, 0, 2); }, 0x08, 1, lanes_of_bits({0xC0003C00})},
        {"vf2h of a quad packs a pair",
         [](AllegrexContext& c) { set_vector(c, 0, 4, {1.0f, 0.5f, 65504.0f, 65520.0f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vf2h(0x08, 0, 4); }, 0x08, 2,
         lanes_of_bits({0x38003C00, 0x7C007BFF})},
        {"vf2h of a triple reads lane 3 as 0",
         [](AllegrexContext& c) { set_vector(c, 0, 4, {1.0f, 1.0f, 1.0f, 1.0f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vf2h(0x08, 0, 3); }, 0x08, 2,
         lanes_of_bits({0x3C003C00, 0x00003C00})},
        {"vf2h of a triple applies S to all four lanes",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {1.0f, 2.0f});
             // Bits 12 to 15 turn all four lanes into constants, and 0x40 selects 1 for lane 3.
             // That lane lands in the top half of the second word as 0x3C00, where a triple
             // without a prefix has 0.
             c.vfpu_ctrl[0] = 0x0000F000u | 0x40;  // constants 0, 0, 0, 1
         },
         [](AllegrexContext& c) { c.execute_vfpu_vf2h(0x08, 0, 3); }, 0x08, 2, lanes_of_bits({0, 0x3C000000})},
        {"vh2f of a single gives a pair",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 1, {0x7C013C00}); },
         [](AllegrexContext& c) { c.execute_vfpu_vh2f(0x08, 0, 1); }, 0x08, 2,
         lanes_of_bits({0x3F800000, 0x7F800001})},
        {"vh2f of a pair gives a quad",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 2, {0x80000001, 0x3C00C000}); },
         [](AllegrexContext& c) { c.execute_vfpu_vh2f(0x08, 0, 2); }, 0x08, 4,
         lanes_of_bits({0x33800000, 0x80000000, 0xC0000000, 0x3F800000})},
        {"vh2f through D saturation",
         [](AllegrexContext& c) {
             // The halves are 2 in the low part and -2 in the high part. Saturation 1 clamps the
             // first to 0..1 and saturation 3 the second to -1..1.
             set_vector_bits(c, 0, 1, {0xC0004000});
             c.vfpu_ctrl[2] = 0x0D;  // lane 0 saturation 1, lane 1 saturation 3
         },
         [](AllegrexContext& c) { c.execute_vfpu_vh2f(0x08, 0, 1); }, 0x08, 2, lanes_of({1.0f, -1.0f})},
        {"vuc2i spreads bytes",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 1, {0x00FF7F80}); },
         [](AllegrexContext& c) { c.execute_vfpu_vx2i(0x08, 0, 1, 0); }, 0x08, 4,
         lanes_of_bits({0x40404040, 0x3FBFBFBF, 0x7FFFFFFF, 0x00000000})},
        {"vc2i shifts bytes to the top",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 1, {0x00FF7F80}); },
         [](AllegrexContext& c) { c.execute_vfpu_vx2i(0x08, 0, 1, 1); }, 0x08, 4,
         lanes_of_bits({0x80000000, 0x7F000000, 0xFF000000, 0x00000000})},
        {"vus2i of a single gives a pair",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 1, {0xFFFF8001}); },
         [](AllegrexContext& c) { c.execute_vfpu_vx2i(0x08, 0, 1, 2); }, 0x08, 2,
         lanes_of_bits({0x40008000, 0x7FFF8000})},
        {"vus2i of a pair gives a quad",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 2, {0x00010002, 0x80000000}); },
         [](AllegrexContext& c) { c.execute_vfpu_vx2i(0x08, 0, 2, 2); }, 0x08, 4,
         lanes_of_bits({0x00010000, 0x00008000, 0x00000000, 0x40000000})},
        {"vs2i of a quad source uses two lanes",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 4, {0x1234ABCD, 0x8000FFFF, 1, 2}); },
         [](AllegrexContext& c) { c.execute_vfpu_vx2i(0x08, 0, 4, 3); }, 0x08, 4,
         lanes_of_bits({0xABCD0000, 0x12340000, 0xFFFF0000, 0x80000000})},
        {"vs2i through D saturation reads the words as floats",
         [](AllegrexContext& c) { set_vector_bits(c, 0, 1, {0x3F804000}); },
         [](AllegrexContext& c) {
             // The shifted words are 0x40000000 and 0x3F800000, which read as floats are 2 and 1;
             // clamping to 0..1 makes both 1.
             c.vfpu_ctrl[2] = 0x05;
             c.execute_vfpu_vx2i(0x08, 0, 1, 3);
         },
         0x08, 2, lanes_of_bits({0x3F800000, 0x3F800000})},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(VfpuCompareConvert, BadArgumentsDoNothing) {
    // Each call has one argument out of range: a size of 0 or 5, a compare selector outside 5 to
    // 7, or a conversion selector above 3.
    const std::function<void(AllegrexContext&)> ops[] = {
        [](AllegrexContext& c) { c.execute_vfpu_vcmp(0, 1, 0, 1); },
        [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 4, 4); },
        [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 4, 8); },
        [](AllegrexContext& c) { c.execute_vfpu_compare3(2, 0, 1, 5, 6); },
        [](AllegrexContext& c) { c.execute_vfpu_vcmov(2, 0, 0, 0, false); },
        [](AllegrexContext& c) { c.execute_vfpu_vf2h(2, 0, 5); },
        [](AllegrexContext& c) { c.execute_vfpu_vh2f(2, 0, 0); },
        [](AllegrexContext& c) { c.execute_vfpu_vx2i(2, 0, 1, 4); },
        [](AllegrexContext& c) { c.execute_vfpu_vx2i(2, 0, 0, 0); },
    };
    // The fixed seed makes a failure repeatable, and sharing the generator gives each call
    // different contents.
    std::mt19937 rng(9);
    for (const auto& op : ops) {
        AllegrexContext c = test::random_context(rng);
        const AllegrexContext before = c;
        op(c);
        // Rejected calls have to leave the prefixes alone too, whereas a valid operation resets
        // them.
        EXPECT_TRUE(test::same_bits(before, c));
    }
}

}  // namespace
}  // namespace kestle
