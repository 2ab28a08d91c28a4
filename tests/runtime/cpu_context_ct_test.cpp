// Every compile-time (template) instance that translated code uses must give
// the bits of its run-time form, on random contexts full of NaN payloads,
// infinities, -0 and random prefixes. The one permitted difference is vdot's
// sign of an all -0 sum.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "runtime/cpu_context.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle {
namespace {

using test::bits;
using test::context_difference;
using test::random_context;
using test::random_float_bits;
using test::same_bits;

// Random contexts tried per instance; the run time of nearly every test here grows in step with
// it.
constexpr int rounds = 400;

// Carries a list of register numbers as a type, so that a check function can deduce the pack and
// use each number as a template argument. An ordinary array could not supply those.
template <std::uint32_t... R>
struct Regs {
    // Lets the tests assert the length of their lists at compile time.
    static constexpr std::size_t count = sizeof...(R);
};

// One operand tuple as a type. The meaning of the positions depends on the check that takes it: D,
// S, T, N for vdot and vscl, S, T, N, Cond for vcmp. Only vcmov uses the fifth, so for the others
// E stays 0 and P<0, 1, 2, 3> is P<0, 1, 2, 3, 0>.
template <std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D, std::uint32_t E = 0>
struct P {};

// Holds P tuples the way Regs holds numbers; the check functions deduce Ps and build an empty P
// object from each to select the right instance.
template <typename... Ps>
struct List {
    static constexpr std::size_t count = sizeof...(Ps);
};

// Builds the label used in failure messages and, with a short family, the string that gets hashed
// into a seed: name("rv", {3, 4}) gives "rv<3,4>". Two checks with the same family and parameters
// would share a random sequence.
std::string name(const char* family, std::initializer_list<std::uint32_t> params) {
    std::string s = family;
    s += '<';
    bool first = true;
    for (std::uint32_t p : params) {
        if (!first) s += ',';
        s += std::to_string(p);
        first = false;
    }
    return s + '>';
}

using Op = std::function<void(AllegrexContext&, float*)>;
using Allowance = std::function<bool(const AllegrexContext& ct, const AllegrexContext& rt)>;

// Both forms run on copies of one random context and one random operand
// buffer; context and buffer must end up identical.
void expect_same(const std::string& what, const Op& ct, const Op& rt, std::uint32_t seed,
                 const Allowance& allowed = nullptr) {
    // One generator serves all rounds, so round k depends on the draws of the rounds before it. To
    // replay a failure, start from the same seed and run up to that round.
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        AllegrexContext a = random_context(rng);
        // The copy has to be taken before either form runs, since both may change their context.
        AllegrexContext b = a;
        float buf_a[16];
        // All 16 floats are filled, more than a vector needs, so a form that writes past its lanes
        // shows up as a difference in the buffers.
        for (auto& f : buf_a) f = test::from_bits(random_float_bits(rng));
        float buf_b[16];
        std::memcpy(buf_b, buf_a, sizeof buf_a);
        ct(a, buf_a);
        rt(b, buf_b);
        // Compares bytes, not floats: with == a NaN would differ from itself and -0 would equal
        // +0. The allowance does not apply to buffers, which must match exactly.
        if (std::memcmp(buf_a, buf_b, sizeof buf_a) != 0) {
            ADD_FAILURE() << what << ": operand buffers differ in round " << round;
            return;
        }
        // The allowance is asked only once the contexts differ. Its own test for emptiness must
        // come first, because the default nullptr makes an empty std::function and calling that
        // throws.
        if (!same_bits(a, b) && !(allowed && allowed(a, b))) {
            ADD_FAILURE() << what << ": contexts differ in round " << round << "\n" << context_difference(a, b);
            // Stops at the first differing round, so a broken instance gives one message and not
            // hundreds.
            return;
        }
    }
}

// The hash is cut to 32 bits to fit the generator. The standard promises equal hashes only within
// one run of a program, so a seed may change with another standard library.
std::uint32_t seed_of(const std::string& s) { return static_cast<std::uint32_t>(std::hash<std::string>{}(s)); }

// ---- Part of the register accessors ---------------------------------------

template <std::uint32_t N, std::uint32_t... R>
void check_read_vector(Regs<R...>) {
    (expect_same(
         name("read_vfpu_vector_ct", {R, N}), [](AllegrexContext& c, float* b) { c.read_vfpu_vector_ct<R, N>(b); },
         [](AllegrexContext& c, float* b) { c.read_vfpu_vector(b, R, N); }, seed_of(name("rv", {R, N}))),
     ...);
}

// The run-time call takes the buffer first and then R and N, while the template takes R, N. The
// buffer is only the source here, so a wrong lane shows up in the context comparison.
template <std::uint32_t N, std::uint32_t... R>
void check_write_vector(Regs<R...>) {
    (expect_same(
         name("write_vfpu_vector_ct", {R, N}), [](AllegrexContext& c, float* b) { c.write_vfpu_vector_ct<R, N>(b); },
         [](AllegrexContext& c, float* b) { c.write_vfpu_vector(b, R, N); }, seed_of(name("wv", {R, N}))),
     ...);
}

// A scalar read returns a word and leaves nothing to compare, so both lambdas copy it bit for bit
// into b[0]. Going through memcpy keeps NaN patterns that a float conversion would lose.
template <std::uint32_t... R>
void check_scalar_get(Regs<R...>) {
    (expect_same(
         name("vfpu_scalar_bits_ct", {R}),
         [](AllegrexContext& c, float* b) { std::uint32_t v = c.vfpu_scalar_bits_ct<R>(); std::memcpy(b, &v, 4); },
         [](AllegrexContext& c, float* b) { std::uint32_t v = c.vfpu_scalar_bits(R); std::memcpy(b, &v, 4); },
         seed_of(name("sg", {R}))),
     ...);
}

// The value to store is the raw pattern of the first random operand, so NaN payloads and -0 reach
// the register unchanged.
template <std::uint32_t... R>
void check_scalar_set(Regs<R...>) {
    (expect_same(
         name("set_vfpu_scalar_bits_ct", {R}),
         [](AllegrexContext& c, float* b) { c.set_vfpu_scalar_bits_ct<R>(bits(b[0])); },
         [](AllegrexContext& c, float* b) { c.set_vfpu_scalar_bits(R, bits(b[0])); }, seed_of(name("ss", {R}))),
     ...);
}

// Each list holds the registers for one accessor and, for vectors, one length given by the digit
// in its name. The same number means different lanes at different lengths, so the lists cannot be
// merged.
TEST(CpuContextCompileTimeForms, RegisterAccessorsMatchRunTimeForms) {
    using Read1 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 64, 65,
                       66, 67, 68, 69, 70, 72, 73, 74, 76, 96, 97, 98, 99, 100, 104, 105, 106>;
    using Read2 = Regs<0, 3>;
    using Read3 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 36, 37, 38, 40, 41, 42>;
    using Read4 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 32, 33, 34, 35>;
    using Write4 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>;
    using Get = Regs<0, 1, 2, 3, 4, 12, 32, 33, 34, 35, 44, 64, 65, 66, 67, 99, 100>;
    using Set = Regs<0, 1, 2, 3, 4, 5, 12, 32, 33, 34, 35, 36, 37, 44, 64, 65, 68, 69, 72, 96, 100>;
    // 43 + 2 + 21 + 20. The totals catch an entry dropped while editing the lists, but not one
    // number replaced by another.
    static_assert(Read1::count + Read2::count + Read3::count + Read4::count == 86);
    static_assert(Write4::count == 12 && Get::count == 17 && Set::count == 21);
    check_read_vector<1>(Read1{});
    check_read_vector<2>(Read2{});
    check_read_vector<3>(Read3{});
    check_read_vector<4>(Read4{});
    check_write_vector<4>(Write4{});
    check_scalar_get(Get{});
    check_scalar_set(Set{});
}

// ---- FPU conversions -------------------------------------------------------

template <std::uint32_t Mode>
void check_float_to_word() {
    // The compile-time form is static and ignores the context; the run-time form is called on one.
    // The context comparison therefore also shows that the run-time conversion leaves its context
    // as it was.
    expect_same(
        name("fpu_float_to_word_ct", {Mode}),
        [](AllegrexContext&, float* b) {
            std::uint32_t v = AllegrexContext::fpu_float_to_word_ct<Mode>(b[0]);
            std::memcpy(b, &v, 4);
        },
        [](AllegrexContext& c, float* b) {
            std::uint32_t v = c.fpu_float_to_word(b[0], Mode);
            std::memcpy(b, &v, 4);
        },
        seed_of(name("fw", {Mode})));
}

// The random buffers seldom land near a rounding tie or the limits of a signed word, so a second
// loop aims at those.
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
        // The inputs rotate through three kinds: any bit pattern, values next to plus or minus
        // 2^31, and small multiples of a quarter.
        switch (i % 3) {
        case 0: b = static_cast<std::uint32_t>(rng()); break;
        // 0x4F000000 is 2^31. The offset of 0 to 0x1FF starts 0x100 steps below it and ends 0xFF
        // steps above it, so both the last floats that fit and the first that saturate are drawn.
        case 1: b = 0x4EFFFF00u + (rng() % 0x200u) + ((rng() & 1) ? 0x80000000u : 0u); break;
        // The remainder is cast to int before 32 is subtracted; unsigned arithmetic would wrap for
        // remainders below 32. Results run from -8.0 to 7.75 and include ties such as 2.5 and
        // -2.5.
        default: b = test::bits(static_cast<float>(static_cast<int>(rng() % 64) - 32) * 0.25f); break;
        }
        const float x = test::from_bits(b);
        // The results are integer words, so plain equality is exact even for NaN inputs. ASSERT
        // ends the test at the first mismatch and prints the input's bits in hex.
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<0>(x), c.fpu_float_to_word(x, 0)) << std::hex << b;
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<1>(x), c.fpu_float_to_word(x, 1)) << std::hex << b;
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<2>(x), c.fpu_float_to_word(x, 2)) << std::hex << b;
        ASSERT_EQ(AllegrexContext::fpu_float_to_word_ct<3>(x), c.fpu_float_to_word(x, 3)) << std::hex << b;
    }
}

// ---- Prefixes --------------------------------------------------------------

template <std::uint32_t N, std::uint32_t Which>
void check_apply_prefix() {
    // The prefix itself is not a parameter: both forms take it from the random context, so each
    // round tries another prefix.
    expect_same(
        name("apply_vfpu_source_prefix_ct", {N, Which}),
        [](AllegrexContext& c, float* b) { c.apply_vfpu_source_prefix_ct<N, Which>(b); },
        [](AllegrexContext& c, float* b) { c.apply_vfpu_source_prefix(b, N, Which); }, seed_of(name("ap", {N, Which})));
}

// Which is part of the name and thus of the seed, so the same register and length get different
// random contexts for the two source prefixes.
template <std::uint32_t N, std::uint32_t Which, std::uint32_t... R>
void check_read_with_prefix(Regs<R...>) {
    (expect_same(
         name("read_vfpu_vector_with_source_prefix_ct", {R, N, Which}),
         [](AllegrexContext& c, float* b) { c.read_vfpu_vector_with_source_prefix_ct<R, N, Which>(b); },
         [](AllegrexContext& c, float* b) { c.read_vfpu_vector_with_source_prefix(b, R, N, Which); },
         seed_of(name("rp", {R, N, Which}))),
     ...);
}

// The operand buffer is the input and the context the output. A form that changed the caller's
// buffer differently from the other would also fail, since the buffers are compared first.
template <std::uint32_t N, std::uint32_t... R>
void check_write_with_prefix(Regs<R...>) {
    (expect_same(
         name("write_vfpu_vector_with_destination_prefix_ct", {R, N}),
         [](AllegrexContext& c, float* b) { c.write_vfpu_vector_with_destination_prefix_ct<R, N>(b); },
         [](AllegrexContext& c, float* b) { c.write_vfpu_vector_with_destination_prefix(b, R, N); },
         seed_of(name("wp", {R, N}))),
     ...);
}

// In the list names the letter tells the use (S for source prefix 0, T for source prefix 1, D for
// destination) and the digit the vector length, which must match the first template argument of
// the call.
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
    // 64 registers for prefix 0 and 53 for prefix 1.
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

    using D1 = Regs<0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 64, 65, 66, 67,
                    70, 72, 73, 74, 76, 96, 97, 98, 99, 100, 104, 105, 106>;
    using D2 = Regs<0, 3, 65>;
    using D3 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 19, 43>;
    using D4 = Regs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 35, 40>;
    // 40 + 3 + 15 + 14.
    static_assert(D1::count + D2::count + D3::count + D4::count == 72);
    check_write_with_prefix<1>(D1{});
    check_write_with_prefix<2>(D2{});
    check_write_with_prefix<3>(D3{});
    check_write_with_prefix<4>(D4{});
}

// ---- Vector operations -----------------------------------------------------

// The translated vdot sums without the leading +0, so where the
// interpreter stores +0 it may store -0; nothing else may differ.
template <std::uint32_t D>
bool vdot_zero_sign_only(const AllegrexContext& ct, const AllegrexContext& rt) {
    // A register number is not a storage index: register 35 is row 1 of column 3 in matrix 0,
    // which is index 3 * 4 + 1 = 13.
    const std::uint32_t index = AllegrexContext::vfpu_scalar_index(D);
    AllegrexContext patched = ct;
    // The exception works one way only: -0 from the compile-time form against +0 from the run-time
    // form. The opposite signs, or any other value, are real failures.
    if (ct.vfpu_data_bits(index) != 0x80000000u || rt.vfpu_data_bits(index) != 0u) return false;
    // With the sign levelled in a copy, the whole context must match, so a second difference
    // elsewhere, in a control register for instance, is still reported.
    patched.set_vfpu_data_bits(index, 0u);
    return same_bits(patched, rt);
}

// The empty P argument exists only for deduction. The operands come from the context, so the
// buffer parameter is unnamed and stays equal on both sides.
template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
void check_vdot_one(P<D, S, T, N>) {
    expect_same(
        name("execute_vfpu_vdot_ct", {D, S, T, N}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vdot_ct<D, S, T, N>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vdot(D, S, T, N); }, seed_of(name("vd", {D, S, T, N})),
        vdot_zero_sign_only<D>);
}

// No allowance is passed, unlike for vdot: vscl has to match in every bit, signs of zeros
// included.
template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
void check_vscl_one(P<D, S, T, N>) {
    expect_same(
        name("execute_vfpu_vscl_ct", {D, S, T, N}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vscl_ct<D, S, T, N>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vscl(D, S, T, N); }, seed_of(name("vs", {D, S, T, N})));
}

template <typename... Ps>
void check_vdot(List<Ps...>) {
    (check_vdot_one(Ps{}), ...);
}
template <typename... Ps>
void check_vscl(List<Ps...>) {
    (check_vscl_one(Ps{}), ...);
}

// Some tuples reuse a register on purpose of the comparison: P<0, 0, 1, 3> has D equal to S and
// P<0, 1, 0, 3> has D equal to T. There the order of reads and writes inside a form can change the
// result.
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
    check_vdot(Vdot{});
    check_vscl(Vscl{});
}

// Shows that the allowance is really needed: each product is -0 * 1 = -0. Starting from +0, +0 +
// -0 gives +0; adding only the products, -0 + -0 stays -0.
TEST(CpuContextCompileTimeForms, VdotDiffersOnlyInTheSignOfAnAllNegativeZeroSum) {
    AllegrexContext rt;
    // A new context holds zeroed prefixes, and zero is not neutral for a source prefix. Without
    // this call the operands would be altered before the sum.
    rt.eat_vfpu_prefixes();
    const float neg_zero[4] = {-0.0f, -0.0f, -0.0f, -0.0f};
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    rt.write_vfpu_vector(neg_zero, 0, 4);
    rt.write_vfpu_vector(ones, 1, 4);
    // Copied after the setup and before either vdot, so both start from the same operands and
    // prefixes.
    AllegrexContext ct = rt;
    rt.execute_vfpu_vdot(2, 0, 1, 4);
    ct.execute_vfpu_vdot_ct<2, 0, 1, 4>();
    // The patterns are compared as integers, since as floats +0 and -0 are equal and the test
    // would prove nothing.
    EXPECT_EQ(rt.vfpu_scalar_bits(2), 0x00000000u);
    EXPECT_EQ(ct.vfpu_scalar_bits(2), 0x80000000u);
}

// ---- Compares and conditional moves -----------------------------------------

template <std::uint32_t S, std::uint32_t T, std::uint32_t N, std::uint32_t Cond>
void check_vcmp_one(P<S, T, N, Cond>) {
    // vcmp writes no buffer; its result is seen only through the comparison of the contexts.
    expect_same(
        name("execute_vfpu_vcmp_ct", {S, T, N, Cond}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmp_ct<S, T, N, Cond>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmp(S, T, N, Cond); }, seed_of(name("vc", {S, T, N, Cond})));
}

// Tf travels as a number because P holds only 32-bit values; the run-time call turns it into a
// flag with != 0, so 1 means true.
template <std::uint32_t D, std::uint32_t S, std::uint32_t N, std::uint32_t Imm, std::uint32_t Tf>
void check_vcmov_one(P<D, S, N, Imm, Tf>) {
    expect_same(
        name("execute_vfpu_vcmov_ct", {D, S, N, Imm, Tf}),
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmov_ct<D, S, N, Imm, Tf>(); },
        [](AllegrexContext& c, float*) { c.execute_vfpu_vcmov(D, S, N, Imm, Tf != 0); },
        seed_of(name("vm", {D, S, N, Imm, Tf})));
}

template <typename... Ps>
void check_vcmp(List<Ps...>) {
    (check_vcmp_one(Ps{}), ...);
}
template <typename... Ps>
void check_vcmov(List<Ps...>) {
    (check_vcmov_one(Ps{}), ...);
}

// In the Vcmp tuples the third number is the length and the fourth the condition: P<0, 64, 1, 6>
// compares registers 0 and 64 as singles under condition 6. The Vcmov tuples put the length third
// too, followed by Imm and Tf.
TEST(CpuContextCompileTimeForms, VcmpAndVcmovMatchRunTimeForms) {
    using Vcmp = List<P<0, 0, 1, 8>, P<0, 0, 1, 9>, P<0, 0, 2, 9>, P<0, 0, 2, 10>, P<0, 0, 2, 11>, P<0, 0, 3, 11>,
                      P<0, 1, 4, 1>, P<0, 32, 1, 2>, P<0, 64, 1, 2>, P<0, 64, 1, 6>, P<1, 1, 1, 8>, P<1, 96, 1, 2>,
                      P<3, 3, 1, 2>, P<32, 32, 1, 8>, P<32, 64, 1, 2>, P<32, 64, 1, 6>, P<32, 96, 1, 6>,
                      P<33, 33, 1, 11>, P<67, 64, 1, 2>, P<96, 96, 1, 9>, P<96, 96, 1, 11>, P<99, 99, 1, 8>>;
    using Vcmov = List<P<0, 0, 3, 0, 1>, P<0, 0, 3, 4, 0>, P<0, 32, 1, 0, 0>, P<1, 33, 1, 0, 0>, P<1, 64, 1, 0, 0>,
                       P<1, 96, 1, 0, 0>, P<2, 2, 4, 0, 0>, P<99, 99, 1, 0, 0>>;
    static_assert(Vcmp::count == 22 && Vcmov::count == 8);
    check_vcmp(Vcmp{});
    check_vcmov(Vcmov{});
}

// Every condition of the compile-time vcmp, beyond the instances in use.
template <std::uint32_t... Cond>
void check_every_condition(std::integer_sequence<std::uint32_t, Cond...>) {
    (check_vcmp_one(P<0, 1, 4, Cond>{}), ...);
    (check_vcmp_one(P<5, 0x45, 2, Cond>{}), ...);
}

// The list of instances above reaches only conditions 1, 2, 6, 8, 9, 10 and 11; this fills in the
// rest.
TEST(CpuContextCompileTimeForms, EveryVcmpConditionMatchesRunTimeForm) {
    // The sequence expands to 0 through 15. Each value is tried on the quads 0 and 1 and on the
    // pairs 5 and 0x45, which are the two halves of one column (indexes 20, 21 and 22, 23).
    check_every_condition(std::make_integer_sequence<std::uint32_t, 16>{});
}

}  // namespace
}  // namespace kestle
