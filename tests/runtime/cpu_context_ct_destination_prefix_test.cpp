// The destination-prefix writes of CpuContextCompileTimeForms.PrefixFormsMatchRunTimeForms
// (cpu_context_ct_prefixes_test.cpp): a file of their own, so the two halves
// of that table compile in parallel.

#include <cstdint>

#include "runtime/cpu_context.h"
#include "tests/runtime/cpu_context_ct_checks.h"

namespace kestle::test {
namespace {

// One comparison is made for each register in R: N is given explicitly, R is deduced from the Regs
// argument, and the fold runs the checks left to right. The seed comes from a string such as "wp"
// with {R, N}, so adding a register leaves the other checks' seeds alone.
template <std::uint32_t N, std::uint32_t... R>
void check_write_with_prefix(Regs<R...>) {
    (expect_same(
         name("write_vfpu_vector_with_destination_prefix_ct", {R, N}),
         [](AllegrexContext& c, float* b) { c.write_vfpu_vector_with_destination_prefix_ct<R, N>(b); },
         [](AllegrexContext& c, float* b) { c.write_vfpu_vector_with_destination_prefix(b, R, N); },
         seed_of(name("wp", {R, N}))),
     ...);
}

}  // namespace

// Sits outside the unnamed namespace because the test body in the other file calls it. There is no
// TEST here, so these checks run only through that call.
void check_destination_prefix_forms() {
    using D1 = Regs<0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 64, 65, 66, 67,
                    70, 72, 73, 74, 76, 96, 97, 98, 99, 100, 104, 105, 106>;
    using D2 = Regs<0, 3, 65>;
    using D3 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 19, 43>;
    using D4 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 35, 40>;
    // 40 + 3 + 15 + 14 registers; a change to a list must change this total as well.
    static_assert(D1::count + D2::count + D3::count + D4::count == 72);
    check_write_with_prefix<1>(D1{});
    check_write_with_prefix<2>(D2{});
    check_write_with_prefix<3>(D3{});
    check_write_with_prefix<4>(D4{});
}

}  // namespace kestle::test
