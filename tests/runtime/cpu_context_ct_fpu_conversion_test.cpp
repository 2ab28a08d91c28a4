// The compile-time float-to-word conversion gives the run-time form's word
// in every rounding mode.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ios>
#include <random>

#include "runtime/cpu_context.h"
#include "tests/runtime/cpu_context_ct_checks.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using namespace test;

template <std::uint32_t Mode>
void check_float_to_word() {
    // Both lambdas leave their integer result in b[0], so the operand buffer carries the answer
    // back to the comparison.
    expect_same(
        name("fpu_float_to_word_ct", {Mode}),
        [](AllegrexContext&, float* b) {
            std::uint32_t v = AllegrexContext::fpu_float_to_word_ct<Mode>(b[0]);
            // memcpy stores the word's bits unchanged; assigning v to b[0] would convert the
            // integer to a float and round large values.
            std::memcpy(b, &v, 4);
        },
        [](AllegrexContext& c, float* b) {
            std::uint32_t v = c.fpu_float_to_word(b[0], Mode);
            std::memcpy(b, &v, 4);
        },
        seed_of(name("fw", {Mode})));
}

// Runs the shared random comparison for each mode first, then feeds chosen bit patterns straight
// to both forms.
TEST(CpuContextCompileTimeForms, FloatToWordMatchesRunTimeForm) {
    check_float_to_word<0>();
    check_float_to_word<1>();
    check_float_to_word<2>();
    check_float_to_word<3>();
    // Values straddling every rounding and saturation boundary.
    std::mt19937 rng(7);
    AllegrexContext c;
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t b;
        // A third of the inputs goes to each kind. Case 0 takes any bit pattern, so NaNs,
        // infinities and denormals can turn up.
        switch (i % 3) {
        case 0: b = static_cast<std::uint32_t>(rng()); break;
        // Spans 0x4EFFFF00 to 0x4F0000FF, on both sides of 0x4F000000 (2^31, the first float too
        // large for a signed word); the optional top bit mirrors this around -2^31.
        case 1: b = 0x4EFFFF00u + (rng() % 0x200u) + ((rng() & 1) ? 0x80000000u : 0u); break;
        // Quarter steps from -8.0 to 7.75: a remainder of 22 gives -10 * 0.25 = -2.5, a tie that
        // tells the rounding modes apart.
        default: b = test::bits(static_cast<float>(static_cast<int>(rng() % 64) - 32) * 0.25f); break;
        }
        const float x = test::from_bits(b);
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<0>(x), c.fpu_float_to_word(x, 0)) << std::hex << b;
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<1>(x), c.fpu_float_to_word(x, 1)) << std::hex << b;
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<2>(x), c.fpu_float_to_word(x, 2)) << std::hex << b;
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<3>(x), c.fpu_float_to_word(x, 3)) << std::hex << b;
    }
}

}  // namespace
}  // namespace kestle
