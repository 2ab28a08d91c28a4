// The compile-time forms of the VFPU register accessors (vector reads and
// writes, scalar bits) give the bits of their run-time forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/cpu_context.h"
#include "tests/runtime/cpu_context_ct_checks.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using namespace test;

// Runs each compile-time register accessor against its run-time twin and requires identical bits
// afterwards. Register numbers must be template arguments, so the lists are types: a check deduces
// R from its Regs argument and folds over it, making one expect_same call per register. Both forms
// start from equal contexts and operand buffers, and the seed comes from the form's own name
// string.
template <std::uint32_t N, std::uint32_t... R>
void check_read_vector(Regs<R...>) {
    (expect_same(
         name("read_vfpu_vector_ct", {R, N}), [](AllegrexContext& c, float* b) { c.read_vfpu_vector_ct<R, N>(b); },
         [](AllegrexContext& c, float* b) { c.read_vfpu_vector(b, R, N); }, seed_of(name("rv", {R, N}))),
     ...);
}

// The random buffer is the input here, so a wrong write shows up in the context comparison.
template <std::uint32_t N, std::uint32_t... R>
void check_write_vector(Regs<R...>) {
    (expect_same(
         name("write_vfpu_vector_ct", {R, N}), [](AllegrexContext& c, float* b) { c.write_vfpu_vector_ct<R, N>(b); },
         [](AllegrexContext& c, float* b) { c.write_vfpu_vector(b, R, N); }, seed_of(name("wv", {R, N}))),
     ...);
}

// The returned bits are copied into the first four bytes of the buffer, because expect_same
// compares only buffers and contexts. A getter that altered the context would fail too.
template <std::uint32_t... R>
void check_scalar_get(Regs<R...>) {
    (expect_same(
         name("vfpu_scalar_bits_ct", {R}),
         [](AllegrexContext& c, float* b) { std::uint32_t v = c.vfpu_scalar_bits_ct<R>(); std::memcpy(b, &v, 4); },
         [](AllegrexContext& c, float* b) { std::uint32_t v = c.vfpu_scalar_bits(R); std::memcpy(b, &v, 4); },
         seed_of(name("sg", {R}))),
     ...);
}

// Both forms take their value from b[0], which is equal on both sides because the buffers are
// copies.
template <std::uint32_t... R>
void check_scalar_set(Regs<R...>) {
    (expect_same(
         name("set_vfpu_scalar_bits_ct", {R}),
         [](AllegrexContext& c, float* b) { c.set_vfpu_scalar_bits_ct<R>(bits(b[0])); },
         [](AllegrexContext& c, float* b) { c.set_vfpu_scalar_bits(R, bits(b[0])); }, seed_of(name("ss", {R}))),
     ...);
}

TEST(CpuContextCompileTimeForms, RegisterAccessorsMatchRunTimeForms) {
    using Read1 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 64, 65,
                       66, 67, 68, 69, 70, 72, 73, 74, 76, 96, 97, 98, 99, 100, 104, 105, 106>;
    using Read2 = Regs<0, 3>;
    using Read3 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 36, 37, 38, 40, 41, 42>;
    using Read4 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 32, 33, 34, 35>;
    using Write4 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>;
    using Get = Regs<0, 1, 2, 3, 4, 12, 32, 33, 34, 35, 44, 64, 65, 66, 67, 99, 100>;
    using Set = Regs<0, 1, 2, 3, 4, 5, 12, 32, 33, 34, 35, 36, 37, 44, 64, 65, 68, 69, 72, 96, 100>;
    // Pins the total, 43 + 2 + 21 + 20, so adding or dropping a register stops the build until the
    // number is updated.
    static_assert(Read1::count + Read2::count + Read3::count + Read4::count == 86);
    static_assert(Write4::count == 12 && Get::count == 17 && Set::count == 21);
    // Only the vector length is spelled out.
    check_read_vector<1>(Read1{});
    check_read_vector<2>(Read2{});
    check_read_vector<3>(Read3{});
    check_read_vector<4>(Read4{});
    check_write_vector<4>(Write4{});
    check_scalar_get(Get{});
    check_scalar_set(Set{});
}

}  // namespace
}  // namespace kestle
