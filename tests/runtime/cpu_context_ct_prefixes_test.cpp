// The compile-time prefix forms (source prefixes applied and read with a
// vector, destination prefixes written with one) give the bits of their
// run-time forms. The destination half of the table lives in
// cpu_context_ct_destination_prefix_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/cpu_context.h"
#include "tests/runtime/cpu_context_ct_checks.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using namespace test;

// N is the vector length and Which picks the source prefix. The run-time form takes the same two
// values as ordinary arguments after the buffer, so a swap in one lambda alone would compare
// different operations.
template <std::uint32_t N, std::uint32_t Which>
void check_apply_prefix() {
    expect_same(
        name("apply_vfpu_source_prefix_ct", {N, Which}),
        [](AllegrexContext& c, float* b) { c.apply_vfpu_source_prefix_ct<N, Which>(b); },
        [](AllegrexContext& c, float* b) { c.apply_vfpu_source_prefix(b, N, Which); }, seed_of(name("ap", {N, Which})));
}

// Callers give N and Which; R is deduced from the Regs argument. The name and seed list the
// register first, in the order of the _ct template arguments, so a failure message reads like the
// instance that failed.
template <std::uint32_t N, std::uint32_t Which, std::uint32_t... R>
void check_read_with_prefix(Regs<R...>) {
    (expect_same(
         name("read_vfpu_vector_with_source_prefix_ct", {R, N, Which}),
         [](AllegrexContext& c, float* b) { c.read_vfpu_vector_with_source_prefix_ct<R, N, Which>(b); },
         [](AllegrexContext& c, float* b) { c.read_vfpu_vector_with_source_prefix(b, R, N, Which); },
         seed_of(name("rp", {R, N, Which}))),
     ...);
}

// The apply checks cover each length from 1 to 4 with both prefixes. The read checks use one
// register list per length and prefix: S1 to S4 go with Which 0, T1 to T4 with Which 1, the digit
// being the length.
TEST(CpuContextCompileTimeForms, PrefixFormsMatchRunTimeForms) {
    check_apply_prefix<1, 0>();
    check_apply_prefix<2, 0>();
    check_apply_prefix<3, 0>();
    check_apply_prefix<4, 0>();
    check_apply_prefix<1, 1>();
    check_apply_prefix<2, 1>();
    check_apply_prefix<3, 1>();
    check_apply_prefix<4, 1>();

    using S1 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 44, 64, 65, 67, 69, 70,
                    72, 73, 74, 76, 96, 97, 99, 100, 104, 105>;
    using S2 = Regs<0, 3>;
    using S3 = Regs<0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 36, 37, 38, 40, 41, 42>;
    using S4 = Regs<0, 1, 2, 4, 5, 6, 7>;
    using T1 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 64, 66, 67, 68, 69,
                    70, 72, 73, 74, 96, 97, 98, 99, 104, 105, 106>;
    using T2 = Regs<0>;
    using T3 = Regs<0, 1, 2, 3, 5, 11, 12, 13, 14>;
    using T4 = Regs<0, 1, 2, 3, 5>;
    // 37 + 2 + 18 + 7 for prefix 0 and 38 + 1 + 9 + 5 for prefix 1, 64 + 53 in all. An entry lost
    // or added by accident stops the build here.
    static_assert(S1::count + S2::count + S3::count + S4::count + T1::count + T2::count + T3::count + T4::count ==
                  117);
    check_read_with_prefix<1, 0>(S1{});
    check_read_with_prefix<2, 0>(S2{});
    check_read_with_prefix<3, 0>(S3{});
    check_read_with_prefix<4, 0>(S4{});
    check_read_with_prefix<1, 1>(T1{});
    check_read_with_prefix<2, 1>(T2{});
    check_read_with_prefix<3, 1>(T3{});
    check_read_with_prefix<4, 1>(T4{});

    // Without this call the destination-prefix checks would never run, as their file registers no
    // test of its own. Failures they report count against this test.
    test::check_destination_prefix_forms();
}

}  // namespace
}  // namespace kestle
