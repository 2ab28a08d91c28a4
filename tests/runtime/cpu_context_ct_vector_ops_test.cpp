// The compile-time vdot and vscl give the bits of their run-time forms; the
// one permitted difference is vdot's sign of an all -0 sum.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/cpu_context.h"
#include "tests/runtime/cpu_context_ct_checks.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using namespace test;

// The translated vdot sums without the leading +0, so where the
// interpreter stores +0 it may store -0; nothing else may differ.
template <std::uint32_t D>
bool vdot_zero_sign_only(const AllegrexContext& ct, const AllegrexContext& rt) {
    // The context is indexed by storage position, not by register number: D = 99 is row 3 of
    // column 3 in matrix 0, index 15.
    const std::uint32_t index = AllegrexContext::vfpu_scalar_index(D);
    AllegrexContext patched = ct;
    // Accepts only -0 in the compile-time result against +0 in the run-time one; the reverse is a
    // failure.
    if (ct.vfpu_data_bits(index) != 0x80000000u || rt.vfpu_data_bits(index) != 0u) return false;
    patched.set_vfpu_data_bits(index, 0u);
    // The patched copy must equal the run-time context everywhere, so the exception cannot hide a
    // second difference.
    return same_bits(patched, rt);
}

// D is passed on to the allowance, which must look at the register this very instance writes.
template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
void check_vdot_one(P<D, S, T, N>) {
    expect_same(
        name("execute_vfpu_vdot_ct", {D, S, T, N}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vdot_ct<D, S, T, N>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vdot(D, S, T, N); }, seed_of(name("vd", {D, S, T, N})),
        vdot_zero_sign_only<D>);
}

// vscl gets no allowance; a zero with the wrong sign fails.
template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
void check_vscl_one(P<D, S, T, N>) {
    expect_same(
        name("execute_vfpu_vscl_ct", {D, S, T, N}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vscl_ct<D, S, T, N>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vscl(D, S, T, N); }, seed_of(name("vs", {D, S, T, N})));
}

// Several tuples name one register twice, such as P<2, 2, 1, 4> for vscl with D equal to S, so a
// form that overwrites an operand too early can be caught.
TEST(CpuContextCompileTimeForms, VdotAndVsclMatchRunTimeForms) {
    using Vdot = List<P<0, 1, 1, 3>, P<0, 1, 2, 3>, P<0, 1, 2, 4>, P<1, 0, 0, 3>, P<1, 0, 0, 4>, P<2, 1, 1, 4>,
                      P<3, 1, 2, 3>, P<4, 0, 1, 3>, P<12, 4, 4, 3>, P<35, 0, 2, 3>, P<44, 5, 5, 3>, P<76, 6, 6, 3>,
                      P<99, 0, 0, 3>>;
    using Vscl = List<P<0, 0, 1, 3>, P<0, 0, 1, 4>, P<0, 0, 3, 3>, P<0, 0, 3, 4>, P<0, 0, 99, 3>, P<0, 1, 0, 3>,
                      P<0, 1, 2, 4>, P<0, 1, 3, 4>, P<2, 2, 1, 4>, P<2, 2, 33, 4>, P<2, 2, 35, 3>, P<2, 2, 67, 3>,
                      P<3, 2, 35, 4>, P<3, 3, 67, 2>, P<4, 0, 2, 3>, P<4, 0, 2, 4>, P<5, 1, 34, 3>, P<5, 1, 34, 4>,
                      P<7, 4, 100, 3>, P<13, 4, 12, 3>, P<13, 5, 12, 3>, P<13, 7, 12, 3>, P<14, 8, 44, 3>,
                      P<14, 9, 44, 3>, P<14, 11, 44, 3>>;
    static_assert(Vdot::count == 13 && Vscl::count == 25);
    // Every P instance is a type of its own, so the lambda takes auto, and check_vdot_one then
    // deduces the operands from that type. A function template cannot be passed by name without
    // choosing an instance.
    check_each(Vdot{}, [](auto form) { check_vdot_one(form); });
    check_each(Vscl{}, [](auto form) { check_vscl_one(form); });
}

// Four products of -0 * 1 give -0 each. The run-time sum begins with +0 and ends at +0; the
// compile-time sum has only the -0 terms and keeps the sign.
TEST(CpuContextCompileTimeForms, VdotDiffersOnlyInTheSignOfAnAllNegativeZeroSum) {
    AllegrexContext rt;
    // Makes the prefixes neutral; the zeroed ones of a new context would change the operands.
    rt.eat_vfpu_prefixes();
    const float neg_zero[4] = {-0.0f, -0.0f, -0.0f, -0.0f};
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    rt.write_vfpu_vector(neg_zero, 0, 4);
    rt.write_vfpu_vector(ones, 1, 4);
    // Taken before either vdot runs, so both forms see the same inputs.
    AllegrexContext ct = rt;
    rt.execute_vfpu_vdot(2, 0, 1, 4);
    ct.execute_vfpu_vdot_ct<2, 0, 1, 4>();
    // Compared as bits, because +0 == -0 holds for floats.
    EXPECT_EQ(rt.vfpu_scalar_bits(2), 0x00000000u);
    EXPECT_EQ(ct.vfpu_scalar_bits(2), 0x80000000u);
}

}  // namespace
}  // namespace kestle
