/*
 * Checks the vector operations of the CPU context against expected lanes held as bit patterns, so
 * zero signs and NaN payloads count. A table of cases goes through one runner: it prepares a
 * neutral context, lets the case place operands and prefixes, runs the operation, then reads the
 * destination back and requires neutral prefixes. Further tests pin down the min/max ordering on
 * raw bits, compare cross and quaternion products with their formulas on random small integers,
 * and require calls with bad sizes to leave the whole context unchanged.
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

// Builds one lane's share of a source prefix; the shares are joined with |. s is the lane to take,
// or a constant's number when c is set. a clears the sign, or with c selects the second constant
// set, and g negates. A lane left out of the union takes lane 0.
constexpr std::uint32_t lane(std::uint32_t i, std::uint32_t s, bool a = false, bool c = false, bool g = false) {
    return (s << (2 * i)) | (a ? 1u << (8 + i) : 0u) | (c ? 1u << (12 + i) : 0u) | (g ? 1u << (16 + i) : 0u);
}
// Each lane takes itself: 0 | 1 << 2 | 2 << 4 | 3 << 6. Cases that set a single modifier bit start
// from this, since a bare bit would also make every lane read lane 0.
constexpr std::uint32_t identity = 0xE4;

// Sources live in quads 0x00 (S) and 0x01 (T); results go to quad 0x02 or
// its scalar 0x02.
struct Case {
    const char* what;
    std::function<void(AllegrexContext&)> setup;
    std::function<void(AllegrexContext&)> run;
    // Used only to read the result back. The operation gets its own register numbers inside run,
    // so the two must be kept in step.
    std::uint32_t dest, n;
    Lanes expected;
};

void run_cases(const Case* begin, const Case* end) {
    for (const Case* k = begin; k != end; ++k) {
        AllegrexContext c = test::neutral_context();
        // Matrix 2 covers storage 32 to 47. Register 0x02 lies in matrix 0 and starts at 0, so
        // cases that must show a kept old value write to 0x08 or 0x09 instead.
        for (std::uint32_t i = 0; i < 16; ++i) c.set_vfpu_data_bits(32 + i, 0x42C60000);  // 99 in matrix 2
        k->setup(c);
        k->run(c);
        EXPECT_EQ(test::vector_bits(c, k->dest, k->n), k->expected) << k->what;
        EXPECT_TRUE(test::prefixes_reset(c)) << k->what;
    }
}

TEST(VfpuVectorOps, EdgeCases) {
    // The float nearest to a quarter turn is not exact, so this cosine is a tiny nonzero number.
    // The expected lanes use the computed value instead of 0 because they are compared by bits.
    const float cos_quarter = std::cos(1.5707964f * 1.0f);
    const Case cases[] = {
        {"vdot triple ignores lane 3",
         [](AllegrexContext& c) {
             // 1 * 4 + 2 * 5 + 3 * 6 = 32. If the 100s in lane 3 leaked in, the sum would be
             // 10032.
             set_vector(c, 0, 4, {1, 2, 3, 100});
             set_vector(c, 1, 4, {4, 5, 6, 100});
         },
         [](AllegrexContext& c) { c.execute_vfpu_vdot(2, 0, 1, 3); }, 2, 1, lanes_of({32})},
        {"vdot prefixes act on all four lanes",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 100});
             set_vector(c, 1, 4, {4, 5, 6, 100});
             // The unused fourth lane of a triple is still open to prefix constants: 1 from S
             // times 2 from T adds 2 to the usual 32, giving 34.
             c.vfpu_ctrl[0] = lane(0, 0) | lane(1, 1) | lane(2, 2) | lane(3, 1, false, true);  // lane 3: 1
             c.vfpu_ctrl[1] = lane(0, 0) | lane(1, 1) | lane(2, 2) | lane(3, 2, false, true);  // lane 3: 2
         },
         [](AllegrexContext& c) { c.execute_vfpu_vdot(2, 0, 1, 3); }, 2, 1, lanes_of({34})},
        {"vdot of -0 products starts from +0",
         [](AllegrexContext& c) {
             // Each product is -0. Added to a +0 start the sum is +0, whereas starting from the
             // first product would leave -0.
             set_vector(c, 0, 4, {-0.0f, -0.0f, -0.0f, -0.0f});
             set_vector(c, 1, 4, {1, 1, 1, 1});
         },
         [](AllegrexContext& c) { c.execute_vfpu_vdot(2, 0, 1, 4); }, 2, 1, lanes_of_bits({0})},
        {"vdot saturates by D lane 0",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 4});
             set_vector(c, 1, 4, {1, 1, 1, 1});
             // The sum 10 is clamped to 1. The clamp applies to the finished sum, as the result is
             // a single lane.
             c.vfpu_ctrl[2] = 1;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vdot(2, 0, 1, 4); }, 2, 1, lanes_of({1})},
        {"vdot masked keeps the destination",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 4});
             c.vfpu_ctrl[2] = 0x100;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vdot(0x08, 0, 1, 4); }, 0x08, 1, lanes_of({99})},
        {"vscl by the scalar",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 4});
             set_vector(c, 0x01, 1, {3});
         },
         [](AllegrexContext& c) { c.execute_vfpu_vscl(2, 0, 1, 4); }, 2, 4, lanes_of({3, 6, 9, 12})},
        {"vscl with T negate on lane 1",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 4});
             set_vector(c, 0x01, 1, {3});
             // The scalar 3 serves as T in every lane before the prefix acts, so negating lane 1
             // changes only 2 * 3 into -6.
             c.vfpu_ctrl[1] = identity | (1u << 17);
         },
         [](AllegrexContext& c) { c.execute_vfpu_vscl(2, 0, 1, 4); }, 2, 4, lanes_of({3, -6, 9, 12})},
        {"vscl with S prefix and a row scalar",
         [](AllegrexContext& c) {
             set_vector(c, 0, 3, {1, 2, 3});
             c.set_vfpu_scalar_bits(0x61, bits(-2.0f));  // row 3 of column 1
             // An all-zero S prefix copies lane 0 into every lane, so each result is 1 * -2.
             c.vfpu_ctrl[0] = 0;
         },
         [](AllegrexContext& c) { c.execute_vfpu_vscl(2, 0, 0x61, 3); }, 2, 3, lanes_of({-2, -2, -2})},
        {"vhdp forces the last S lane to 1",
         [](AllegrexContext& c) {
             // The stored 99 is replaced by 1: 4 + 10 + 18 + 1 * 7 = 39.
             set_vector(c, 0, 4, {1, 2, 3, 99});
             set_vector(c, 1, 4, {4, 5, 6, 7});
         },
         [](AllegrexContext& c) { c.execute_vfpu_vhdp(2, 0, 1, 4); }, 2, 1, lanes_of({39})},
        {"vhdp with the guest's absolute bit makes it 1/3",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {1, 99});
             set_vector(c, 1, 2, {4, 6});
             // Bit 9 is the absolute bit of lane 1, the last lane of a pair. The forced 1 behaves
             // as a prefix constant, so this bit turns it into 1/3 and the sum is 4 + 6 / 3.
             c.vfpu_ctrl[0] = identity | (1u << 9);
         },
         [](AllegrexContext& c) { c.execute_vfpu_vhdp(2, 0, 1, 2); }, 2, 1, lanes_of({4.0f + 6.0f * (1.0f / 3.0f)})},
        {"vhdp clears a NaN's sign",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 2, 3, 0});
             // The NaN enters through T's lane 0 with its sign set. The result must keep the
             // payload 0x1234 and lose only the sign.
             test::set_vector_bits(c, 1, 4, {0xFFC01234, 0, 0, 0});
         },
         [](AllegrexContext& c) { c.execute_vfpu_vhdp(2, 0, 1, 4); }, 2, 1, lanes_of_bits({0x7FC01234})},
        {"vavg of a quad",
         [](AllegrexContext& c) { set_vector(c, 0, 4, {1, 2, 3, 4}); },
         [](AllegrexContext& c) { c.execute_vfpu_horizontal(2, 0, 4, true); }, 2, 1, lanes_of({2.5f})},
        {"vavg of a single is 0",
         [](AllegrexContext& c) { set_vector(c, 0, 1, {5}); },
         [](AllegrexContext& c) { c.execute_vfpu_horizontal(2, 0, 1, true); }, 2, 1, lanes_of({0})},
        {"vavg of a triple",
         [](AllegrexContext& c) { set_vector(c, 0, 3, {3, 6, 9}); },
         [](AllegrexContext& c) { c.execute_vfpu_horizontal(2, 0, 3, true); }, 2, 1,
         lanes_of({(((3.0f * (1.0f / 3.0f) + 0.0f) + 6.0f * (1.0f / 3.0f)) + 9.0f * (1.0f / 3.0f))})},
        {"vfad of a triple",
         [](AllegrexContext& c) { set_vector(c, 0, 3, {1, 2, 3}); },
         [](AllegrexContext& c) { c.execute_vfpu_horizontal(2, 0, 3, false); }, 2, 1, lanes_of({6})},
        {"vfad with a T negate bit",
         [](AllegrexContext& c) {
             set_vector(c, 0, 3, {1, 2, 3});
             // T has no register here, but its prefix still counts: negating lane 1 turns the sum
             // into 1 - 2 + 3 = 2.
             c.vfpu_ctrl[1] = identity | (1u << 17);
         },
         [](AllegrexContext& c) { c.execute_vfpu_horizontal(2, 0, 3, false); }, 2, 1, lanes_of({2})},
        {"vcrsp of x and y",
         [](AllegrexContext& c) {
             set_vector(c, 0, 3, {1, 0, 0});
             set_vector(c, 1, 3, {0, 1, 0});
         },
         [](AllegrexContext& c) { c.execute_vfpu_cross_quat(2, 0, 1, 3); }, 2, 3, lanes_of({0, 0, 1})},
        {"vcrsp general",
         [](AllegrexContext& c) {
             // 3 * 7 - 4 * 6 = -3, 4 * 5 - 2 * 7 = 6 and 2 * 6 - 3 * 5 = -3.
             set_vector(c, 0, 3, {2, 3, 4});
             set_vector(c, 1, 3, {5, 6, 7});
         },
         [](AllegrexContext& c) { c.execute_vfpu_cross_quat(2, 0, 1, 3); }, 2, 3, lanes_of({-3, 6, -3})},
        {"vqmul by the identity quaternion",
         [](AllegrexContext& c) {
             // The scalar part of a quaternion sits in lane 3, so {0, 0, 0, 1} is the identity and
             // the product must equal T.
             set_vector(c, 0, 4, {0, 0, 0, 1});
             set_vector(c, 1, 4, {0.5f, -2, 3, 0.25f});
         },
         [](AllegrexContext& c) { c.execute_vfpu_cross_quat(2, 0, 1, 4); }, 2, 4, lanes_of({0.5f, -2, 3, 0.25f})},
        {"vqmul general (i * j = k)",
         [](AllegrexContext& c) {
             set_vector(c, 0, 4, {1, 0, 0, 0});
             set_vector(c, 1, 4, {0, 1, 0, 0});
         },
         [](AllegrexContext& c) { c.execute_vfpu_cross_quat(2, 0, 1, 4); }, 2, 4, lanes_of({0, 0, 1, 0})},
        {"vcrsp saturates and masks only the last lane, from lane 0's bits",
         [](AllegrexContext& c) {
             set_vector(c, 0, 3, {2, 3, 4});
             set_vector(c, 1, 3, {5, 6, 7});
             // The plain result is -3, 6, -3. Lane 0's clamp to [0, 1] lands on lane 2, turning
             // that -3 into 0, while lane 0 keeps its own -3. Lane 1's field has no effect, so 6
             // stays.
             c.vfpu_ctrl[2] = 0x01 | 0x0C;  // lane 0 saturation 1, lane 1 saturation 3
         },
         [](AllegrexContext& c) { c.execute_vfpu_cross_quat(2, 0, 1, 3); }, 2, 3, lanes_of({-3, 6, 0})},
        {"vcrsp single writes 0 and ignores D",
         [](AllegrexContext& c) { c.vfpu_ctrl[2] = 0x100; },
         [](AllegrexContext& c) { c.execute_vfpu_cross_quat(2, 0, 1, 1); }, 2, 1, lanes_of({0})},
        {"vocp of 0.25",
         [](AllegrexContext& c) { set_vector(c, 0, 1, {0.25f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vocp(2, 0, 1); }, 2, 1, lanes_of({0.75f})},
        {"vocp of NaN clears its sign",
         [](AllegrexContext& c) { test::set_vector_bits(c, 0, 2, {0x7FC00055, bits(2.0f)}); },
         [](AllegrexContext& c) { c.execute_vfpu_vocp(2, 0, 2); }, 2, 2, lanes_of_bits({0x7FC00055, bits(-1.0f)})},
        {"vocp lane with an S swizzle past the size is 0",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {0.25f, 0.5f});
             // The result lane itself is 0. Treating the missing operand as 0 would give 1 - 0 = 1
             // instead. Lane 1 is the usual 1 - 0.5.
             c.vfpu_ctrl[0] = lane(0, 3) | lane(1, 1);
         },
         [](AllegrexContext& c) { c.execute_vfpu_vocp(2, 0, 2); }, 2, 2, lanes_of({0, 0.5f})},
        {"vrot sine lane 0, cosine lane 1",
         [](AllegrexContext& c) { set_vector(c, 0x08, 1, {1.0f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vrot(2, 0x08, 2, 1); }, 2, 2, lanes_of({1.0f, cos_quarter})},
        {"vrot with the negated sine",
         [](AllegrexContext& c) { set_vector(c, 0x08, 1, {1.0f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vrot(2, 0x08, 2, 0x11); }, 2, 2, lanes_of({-1.0f, cos_quarter})},
        {"vrot sine in every lane when p = q, then cosine",
         [](AllegrexContext& c) { set_vector(c, 0x08, 1, {0.0f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vrot(2, 0x08, 4, 0x0A); }, 2, 4, lanes_of({0, 0, 1, 0})},
        {"vrot cosine lane is never saturated or masked",
         [](AllegrexContext& c) {
             set_vector(c, 0x08, 1, {0.5f});
             // The cosine is written to lane 1 although that lane is masked, while the other three
             // keep 99. The angle sits in the neighbouring register 0x08, so placing it does not
             // disturb the destination.
             c.vfpu_ctrl[2] = 0xFFF;  // every lane masked and clamped
         },
         [](AllegrexContext& c) { c.execute_vfpu_vrot(0x09, 0x08, 4, 0x01); }, 0x09, 4,
         lanes_of_bits({0x42C60000, bits(std::cos(0.5f * 1.5707964f)), 0x42C60000, 0x42C60000})},
        {"vrot sine uses S, cosine the raw angle",
         [](AllegrexContext& c) {
             set_vector(c, 0x08, 1, {0.0f});
             // The sine sees the constant 1 and gives 1. The cosine reads the register's 0 and
             // also gives 1; had it used the prefixed angle, it would be almost 0.
             c.vfpu_ctrl[0] = lane(0, 1, false, true);  // constant 1
         },
         [](AllegrexContext& c) { c.execute_vfpu_vrot(2, 0x08, 2, 0x01); }, 2, 2, lanes_of({1.0f, 1.0f})},
        {"vrot whose angle is a destination lane takes the cosine of the placed sine",
         [](AllegrexContext& c) { set_vector(c, 0x00, 1, {1.0f}); },  // scalar 0 = lane 0 of quad 0
         [](AllegrexContext& c) { c.execute_vfpu_vrot(0, 0x00, 2, 0x01); }, 0, 2,
         lanes_of({1.0f, std::cos(1.0f * 1.5707964f)})},
        {"vrot overlap after a different sine",
         [](AllegrexContext& c) { set_vector(c, 0x00, 1, {0.5f}); },
         [](AllegrexContext& c) { c.execute_vfpu_vrot(0, 0x00, 2, 0x01); }, 0, 2,
         lanes_of({std::sin(0.5f * 1.5707964f), std::cos(std::sin(0.5f * 1.5707964f) * 1.5707964f)})},
        {"vmax of +0 and -0 gives T's zero",
         [](AllegrexContext& c) {
             // The zeros compare equal, and a tie yields the second operand, here -0.
             set_vector(c, 0, 1, {0.0f});
             set_vector(c, 1, 1, {-0.0f});
         },
         [](AllegrexContext& c) { c.execute_vfpu_vminmax(2, 0, 1, 1, true); }, 2, 1, lanes_of_bits({0x80000000})},
        {"vmax of NaN and 1 gives the NaN, vmin of -inf and -NaN the -NaN",
         [](AllegrexContext& c) {
             test::set_vector_bits(c, 0, 2, {0x7FC00000, 0xFF800000});
             test::set_vector_bits(c, 1, 2, {0x3F800000, 0xFFC00000});
         },
         [](AllegrexContext& c) {
             c.execute_vfpu_vminmax(2, 0, 1, 2, true);
             // One expected vector covers both operations: lane 0 of the maximum is saved, the
             // minimum then overwrites the pair, and the saved lane is put back. What remains is
             // the maximum in lane 0 and the minimum in lane 1.
             const std::uint32_t lane0 = c.vfpu_scalar_bits(2);
             c.execute_vfpu_vminmax(2, 0, 1, 2, false);
             c.set_vfpu_scalar_bits(2, lane0);
         },
         2, 2, lanes_of_bits({0x7FC00000, 0xFFC00000})},
        {"vmin lane with an S swizzle past the size is 0",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {-5, -6});
             set_vector(c, 1, 2, {7, 8});
             // Lane 0 asks for lane 3, which a pair does not have, so the result is 0 and not the
             // stored -5.
             c.vfpu_ctrl[0] = lane(0, 3) | lane(1, 1);
         },
         [](AllegrexContext& c) { c.execute_vfpu_vminmax(2, 0, 1, 2, false); }, 2, 2, lanes_of({0, -6})},
        {"vmin with a constant lane stays in range",
         [](AllegrexContext& c) {
             set_vector(c, 0, 2, {-5, -6});
             set_vector(c, 1, 2, {7, 8});
             // With the constant flag, 3 is the number of the constant 1/2 and not a lane, so the
             // size does not matter: min(0.5, 7) = 0.5.
             c.vfpu_ctrl[0] = lane(0, 3, false, true) | lane(1, 1);  // constant 1/2
         },
         [](AllegrexContext& c) { c.execute_vfpu_vminmax(2, 0, 1, 2, false); }, 2, 2, lanes_of({0.5f, -6})},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(VfpuVectorOps, MinMaxBitsRule) {
    struct Case {
        // Operands are bit patterns, and their order matters, because b is returned when the two
        // compare equal, for +0 against -0 as well.
        std::uint32_t a, b;
        std::uint32_t max, min;
    };
    const Case cases[] = {
        {bits(1.0f), bits(2.0f), bits(2.0f), bits(1.0f)},
        {bits(-1.0f), bits(-2.0f), bits(-1.0f), bits(-2.0f)},
        {0x00000000, 0x80000000, 0x80000000, 0x80000000},  // equal: b
        {0x80000000, 0x00000000, 0x00000000, 0x00000000},
        {0x7F800000, bits(5.0f), 0x7F800000, bits(5.0f)},
        {0xFF800000, bits(5.0f), bits(5.0f), 0xFF800000},
        {0x7FC00000, 0x7F800000, 0x7FC00000, 0x7F800000},  // NaN above +inf
        {0xFFC00000, 0xFF800000, 0xFF800000, 0xFFC00000},  // both negative: reversed
        {0xFFC00000, bits(-1.0f), bits(-1.0f), 0xFFC00000},
        {0x7FC00000, 0xFFC00000, 0x7FC00000, 0xFFC00000},
    };
    for (const Case& k : cases) {
        // The table's NaNs rank beyond infinity on their own side: positive ones above +inf,
        // negative ones below -inf. For two negatives the larger bit pattern is the smaller value,
        // so 0xFFC00000 is the minimum against 0xFF800000.
        EXPECT_EQ(AllegrexContext::vfpu_minmax_bits(k.a, k.b, true), k.max) << std::hex << k.a << " " << k.b;
        EXPECT_EQ(AllegrexContext::vfpu_minmax_bits(k.a, k.b, false), k.min) << std::hex << k.a << " " << k.b;
    }
    EXPECT_TRUE(AllegrexContext::vfpu_is_nan_or_inf_bits(0xFF800000));
    EXPECT_TRUE(AllegrexContext::vfpu_is_nan_or_inf_bits(0x7F800001));
    // The largest finite value is the boundary: one bit pattern higher is infinity.
    EXPECT_FALSE(AllegrexContext::vfpu_is_nan_or_inf_bits(0x7F7FFFFF));
}

TEST(VfpuVectorOps, CrossAndQuaternionProductsMatchTheirFormulas) {
    std::mt19937 rng(11);
    // Products reach at most 64 and sums of four at most 256, all exact in float, so rounding
    // cannot blur the comparison. The sign of a zero result still counts.
    std::uniform_int_distribution<int> small(-8, 8);
    for (int round = 0; round < 500; ++round) {
        float s[4], t[4];
        for (int i = 0; i < 4; ++i) {
            s[i] = static_cast<float>(small(rng));
            t[i] = static_cast<float>(small(rng));
        }
        AllegrexContext c = test::neutral_context();
        c.write_vfpu_vector(s, 0, 4);
        c.write_vfpu_vector(t, 1, 4);
        // The destination, quad 2, is apart from both operands, so the quaternion call below still
        // sees the original s and t.
        c.execute_vfpu_cross_quat(2, 0, 1, 3);
        EXPECT_EQ(test::vector_bits(c, 2, 3),
                  lanes_of({s[1] * t[2] - s[2] * t[1], s[2] * t[0] - s[0] * t[2], s[0] * t[1] - s[1] * t[0]}));
        c.execute_vfpu_cross_quat(2, 0, 1, 4);
        // Hamilton product with the scalar part in lane 3.
        const float x = s[3] * t[0] + s[0] * t[3] + s[1] * t[2] - s[2] * t[1];
        const float y = s[3] * t[1] - s[0] * t[2] + s[1] * t[3] + s[2] * t[0];
        const float z = s[3] * t[2] + s[0] * t[1] - s[1] * t[0] + s[2] * t[3];
        const float w = s[3] * t[3] - s[0] * t[0] - s[1] * t[1] - s[2] * t[2];
        EXPECT_EQ(test::vector_bits(c, 2, 4), lanes_of({x, y, z, w}));
    }
}

TEST(VfpuVectorOps, BadSizesDoNothing) {
    const std::function<void(AllegrexContext&)> ops[] = {
        [](AllegrexContext& c) { c.execute_vfpu_vdot(2, 0, 1, 0); },
        [](AllegrexContext& c) { c.execute_vfpu_vscl(2, 0, 1, 5); },
        [](AllegrexContext& c) { c.execute_vfpu_vhdp(2, 0, 1, 0); },
        [](AllegrexContext& c) { c.execute_vfpu_horizontal(2, 0, 5, true); },
        [](AllegrexContext& c) { c.execute_vfpu_cross_quat(2, 0, 1, 0); },
        [](AllegrexContext& c) { c.execute_vfpu_vocp(2, 0, 9); },
        [](AllegrexContext& c) { c.execute_vfpu_vrot(2, 0, 0, 1); },
        [](AllegrexContext& c) { c.execute_vfpu_vminmax(2, 0, 1, 0, true); },
    };
    // The fixed seed makes a failure repeatable; the generator runs on between operations, so each
    // gets a different context.
    std::mt19937 rng(3);
    for (const auto& op : ops) {
        AllegrexContext c = test::random_context(rng);
        const AllegrexContext before = c;
        op(c);
        // The whole object must match, armed prefixes included: a call with a bad size returns
        // without the reset that a valid one performs.
        EXPECT_TRUE(test::same_bits(before, c));
    }
}

}  // namespace
}  // namespace kestle
