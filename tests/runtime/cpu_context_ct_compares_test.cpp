// The compile-time vcmp and vcmov give the bits of their run-time forms,
// vcmp in every condition.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/cpu_context.h"
#include "tests/runtime/cpu_context_ct_checks.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using namespace test;

// Compares the template forms of vcmp and vcmov with the run-time calls, each form being a P type
// whose numbers become template arguments. check_each hands an empty P value to a generic lambda,
// the one-form check deduces the numbers from its type, and expect_same runs both sides. A second
// test crosses two operand sets with a range of conditions.
template <std::uint32_t S, std::uint32_t T, std::uint32_t N, std::uint32_t Cond>
void check_vcmp_one(P<S, T, N, Cond>) {
    // Neither lambda touches the buffer, so only the contexts can differ.
    expect_same(
        name("execute_vfpu_vcmp_ct", {S, T, N, Cond}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmp_ct<S, T, N, Cond>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmp(S, T, N, Cond); }, seed_of(name("vc", {S, T, N, Cond})));
}

// P holds only unsigned numbers, so Tf is turned into a bool for the run-time call.
template <std::uint32_t D, std::uint32_t S, std::uint32_t N, std::uint32_t Imm, std::uint32_t Tf>
void check_vcmov_one(P<D, S, N, Imm, Tf>) {
    expect_same(
        name("execute_vfpu_vcmov_ct", {D, S, N, Imm, Tf}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmov_ct<D, S, N, Imm, Tf>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmov(D, S, N, Imm, Tf != 0); },
        seed_of(name("vm", {D, S, N, Imm, Tf})));
}

TEST(CpuContextCompileTimeForms, VcmpAndVcmovMatchRunTimeForms) {
    using Vcmp = List<P<0, 0, 1, 8>, P<0, 0, 1, 9>, P<0, 0, 2, 9>, P<0, 0, 2, 10>, P<0, 0, 2, 11>, P<0, 0, 3, 11>,
                      P<0, 1, 4, 1>, P<0, 32, 1, 2>, P<0, 64, 1, 2>, P<0, 64, 1, 6>, P<1, 1, 1, 8>, P<1, 96, 1, 2>,
                      P<3, 3, 1, 2>, P<32, 32, 1, 8>, P<32, 64, 1, 2>, P<32, 64, 1, 6>, P<32, 96, 1, 6>,
                      P<33, 33, 1, 11>, P<67, 64, 1, 2>, P<96, 96, 1, 9>, P<96, 96, 1, 11>, P<99, 99, 1, 8>>;
    using Vcmov = List<P<0, 0, 3, 0, 1>, P<0, 0, 3, 4, 0>, P<0, 32, 1, 0, 0>, P<1, 33, 1, 0, 0>, P<1, 64, 1, 0, 0>,
                       P<1, 96, 1, 0, 0>, P<2, 2, 4, 0, 0>, P<99, 99, 1, 0, 0>>;
    // A form added to or removed from either list must be matched here, or the build stops.
    static_assert(Vcmp::count == 22 && Vcmov::count == 8);
    check_each(Vcmp{}, [](auto form) { check_vcmp_one(form); });
    check_each(Vcmov{}, [](auto form) { check_vcmov_one(form); });
}

// Every condition of the compile-time vcmp, beyond the instances in use.
template <std::uint32_t... Cond>
void check_every_condition(std::integer_sequence<std::uint32_t, Cond...>) {
    (check_vcmp_one(P<0, 1, 4, Cond>{}), ...);
    (check_vcmp_one(P<5, 0x45, 2, Cond>{}), ...);
}

TEST(CpuContextCompileTimeForms, EveryVcmpConditionMatchesRunTimeForm) {
    // The sequence yields conditions 0 to 15, giving 32 forms over the two operand sets. A failure
    // for the second set prints 0x45 in decimal, as in execute_vfpu_vcmp_ct<5,69,2,0>.
    check_every_condition(std::make_integer_sequence<std::uint32_t, 16>{});
}

}  // namespace
}  // namespace kestle
