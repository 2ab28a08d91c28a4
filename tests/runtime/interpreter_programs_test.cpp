// Guest programs built from tests/guest/programs run under the dispatcher
// with no translated code, so every instruction goes through the
// interpreter; their results are compared with values worked out here on
// the host, independently of the interpreter's code.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "tests/guest/programs/interp_workload.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;
constexpr u32 kLoadBase = 0x08804000;
constexpr u32 kHostExit = 0x08800000;
// The guest programs store their results here as consecutive words; kParams starts 1 MiB higher,
// which leaves room for 262144 words.
constexpr u32 kResults = 0x08A00000;
constexpr u32 kParams = 0x08B00000;

void host_exit(Runtime& runtime, AllegrexContext&) { runtime.stop("guest exited"); }

// Owns a Runtime with one guest image loaded. Parameters go in after construction and before
// run(), and results() is meaningful once run() has reached the host exit.
class GuestProgram {
public:
    explicit GuestProgram(const char* path) : runtime_(kRam) {
        const Elf32Image image = Elf32Image::from_file(path);
        image.load_into(runtime_.memory(), kLoadBase);
        entry_ = image.entry();
        // The one address with a host function behind it: a guest that jumps here ends its run.
        runtime_.register_function(kHostExit, host_exit, "host_exit");
        runtime_.cpu().eat_vfpu_prefixes();
    }

    // The index counts words, so parameter 2 lies at kParams + 8.
    void set_param(u32 index, u32 value) { runtime_.memory().store32(kParams + 4 * index, value); }

    // Runs to the host exit; every dispatch is one interpreter call.
    void run() {
        runtime_.run(entry_, 1'000'000);
        // Any other ending, such as using up the run's limit, fails here. ASSERT leaves only this
        // method, so the calling test still goes on to compare results.
        ASSERT_EQ(runtime_.stop_reason(), "guest exited");
        EXPECT_EQ(runtime_.cpu().pc, kHostExit);
    }

    std::vector<u32> results(std::size_t count) const {
        std::vector<u32> out(count);
        for (std::size_t i = 0; i < count; ++i) out[i] = runtime_.memory().load32(kResults + 4 * static_cast<u32>(i));
        return out;
    }

    Runtime& runtime() { return runtime_; }

private:
    Runtime runtime_;
    u32 entry_ = 0;
};

// Compares word lists and names the first few differing positions.
void expect_words(const std::vector<u32>& actual, const std::vector<u32>& expected) {
    // Returns before the loop, which indexes both vectors by the same position.
    ASSERT_EQ(actual.size(), expected.size());
    int shown = 0;
    for (std::size_t i = 0; i < expected.size() && shown < 10; ++i) {
        if (actual[i] != expected[i]) {
            // The position is streamed before std::hex takes effect, so it prints in decimal and
            // the words in hexadecimal.
            ADD_FAILURE() << "word " << i << ": got 0x" << std::hex << actual[i] << ", expected 0x" << expected[i];
            ++shown;
        }
    }
}

// Floats are compared as bit patterns, which tells -0 from +0 and lets NaNs be compared at all.
u32 bits(float f) { return std::bit_cast<u32>(f); }
float flt(u32 b) { return std::bit_cast<float>(b); }
s32 sgn(u32 v) { return static_cast<s32>(v); }

// ---- Integer operations -----------------------------------------------------

u32 leading(u32 x, bool ones) {
    u32 n = 0;
    // Stops at the first bit from the top that differs: 5 has 29 leading zeros, and 0 runs through
    // all 32 bits.
    for (int i = 31; i >= 0 && (((x >> i) & 1u) != 0) == ones; --i) ++n;
    return n;
}
u32 reverse_bits(u32 x) {
    u32 r = 0;
    for (int i = 0; i < 32; ++i) r |= ((x >> i) & 1u) << (31 - i);
    return r;
}
u32 byte_of(u32 x, int i) { return (x >> (8 * i)) & 0xFFu; }
// Rotates right. Zero needs its own case because shifting a 32-bit value by 32 is undefined in
// C++; n must stay below 32.
u32 rot(u32 x, u32 n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }
u32 insert(u32 target, u32 source, u32 pos, u32 size) {
    // Built in 64 bits so that a field as wide as 32 bits still gives a valid shift. Position 4
    // and size 8 give 0xFF0, position 31 and size 1 give 0x80000000.
    const u64 mask = ((u64{1} << size) - 1) << pos;
    return static_cast<u32>((target & ~mask) | ((static_cast<u64>(source) << pos) & mask));
}

// The pushes must follow the order in which the guest stores its words. Each of the 13 values
// gives 22 words of its own plus 35 for each partner b, 13 * (22 + 13 * 35) = 6201 in all.
std::vector<u32> expected_alu() {
    const u32 values[] = {0, 1, 5, static_cast<u32>(-5), 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                          0x12345678, 0x0000FF80, 0x8000FFFF, 31, 33};
    std::vector<u32> out;
    auto put64 = [&](u64 v) {
        // Low word first, then the high word.
        out.push_back(static_cast<u32>(v));
        out.push_back(static_cast<u32>(v >> 32));
    };
    for (const u32 a : values) {
        out.push_back(leading(a, false));
        out.push_back(leading(a, true));
        out.push_back((a >> 3) & 0x7F);
        out.push_back(a);
        out.push_back(a >> 31);
        // The narrowing cast picks the low byte and the widening one copies its sign: 0x0000FF80
        // becomes 0xFFFFFF80.
        out.push_back(static_cast<u32>(static_cast<s32>(static_cast<s8>(a))));
        out.push_back(static_cast<u32>(static_cast<s32>(static_cast<s16>(a))));
        out.push_back(reverse_bits(a));
        // Swaps the bytes inside each halfword, 0x12345678 to 0x34127856; the next line reverses
        // all four, to 0x78563412.
        out.push_back(byte_of(a, 1) | byte_of(a, 0) << 8 | byte_of(a, 3) << 16 | byte_of(a, 2) << 24);
        out.push_back(byte_of(a, 3) | byte_of(a, 2) << 8 | byte_of(a, 1) << 16 | byte_of(a, 0) << 24);
        out.push_back(a << 5);
        out.push_back(a >> 7);
        out.push_back(static_cast<u32>(sgn(a) >> 9));
        out.push_back(rot(a, 13));
        out.push_back(a - 5);
        out.push_back(sgn(a) < -3 ? 1 : 0);
        // The comparison is unsigned, so only 0xFFFFFFFF itself gives 0.
        out.push_back(a < 0xFFFFFFFFu ? 1 : 0);
        out.push_back(a < 100 ? 1 : 0);
        out.push_back(a & 0xF0F0);
        out.push_back(a | 0x8001);
        out.push_back(a ^ 0xFFFF);
        out.push_back(0x80010000);
        for (const u32 b : values) {
            out.push_back(a + b);
            out.push_back(a - b);
            out.push_back(a & b);
            out.push_back(a | b);
            out.push_back(a ^ b);
            out.push_back(~(a | b));
            out.push_back(sgn(a) < sgn(b) ? 1 : 0);
            out.push_back(a < b ? 1 : 0);
            out.push_back(sgn(a) > sgn(b) ? a : b);
            out.push_back(sgn(a) < sgn(b) ? a : b);
            // 0x1234 is expected wherever the condition on b fails; this line and the next have
            // opposite conditions, so exactly one of them yields a.
            out.push_back(b == 0 ? a : 0x1234);
            out.push_back(b != 0 ? a : 0x1234);
            // Only the low five bits of the count matter: 33 shifts by 1 and -5 by 27. The mask
            // also keeps the host shift defined.
            out.push_back(a << (b & 31));
            out.push_back(a >> (b & 31));
            out.push_back(static_cast<u32>(sgn(a) >> (b & 31)));
            out.push_back(rot(a, b & 31));
            out.push_back(insert(b, a, 4, 8));
            out.push_back(a);
            out.push_back(insert(b, a, 31, 1));
            const s64 sp = static_cast<s64>(sgn(a)) * sgn(b);
            const u64 up = static_cast<u64>(a) * b;
            // The accumulator starts with b as its high word and a as its low word. Sums and
            // differences are taken unsigned so that they wrap modulo 2^64.
            const u64 acc = (static_cast<u64>(b) << 32) | a;
            put64(static_cast<u64>(sp));
            put64(up);
            put64(acc + static_cast<u64>(sp));
            put64(acc + up);
            put64(acc - static_cast<u64>(sp));
            put64(acc - up);
            // The guest's division never traps: by zero and INT_MIN / -1
            // give fixed results.
            if (b == 0) {
                // Dividing -5 by zero gives quotient 1, dividing 7 gives 0xFFFFFFFF, and the
                // remainder is the dividend. Both special cases must come before the host
                // division, which is undefined for them.
                out.push_back(sgn(a) < 0 ? 1 : 0xFFFFFFFF);
                out.push_back(a);
            } else if (a == 0x80000000 && b == 0xFFFFFFFF) {
                out.push_back(0x80000000);
                out.push_back(0);
            } else {
                out.push_back(static_cast<u32>(sgn(a) / sgn(b)));
                out.push_back(static_cast<u32>(sgn(a) % sgn(b)));
            }
            // Unsigned division by zero gives all ones, with the dividend as remainder.
            out.push_back(b == 0 ? 0xFFFFFFFF : a / b);
            out.push_back(b == 0 ? a : a % b);
        }
    }
    return out;
}

TEST(InterpreterPrograms, IntegerOperationsMatchTheHost) {
    GuestProgram program(FIXTURE_INTERP_ALU);
    program.run();
    const std::vector<u32> expected = expected_alu();
    expect_words(program.results(expected.size()), expected);
}

// ---- Loads and stores --------------------------------------------------------

// Byte-level models of the unaligned pairs (little-endian): the left forms
// move the bytes from the aligned word's start up to the address into the
// top of the register, the right forms the bytes from the address to the
// word's end into its bottom.
u32 load_left(u32 rt, const u8* mem, u32 address) {
    const u32 k = address & 3;
    const u32 base = address & ~3u;
    // With k = 1, bytes 0 and 1 of the word land in bits 16 to 31 and the low half stays:
    // 0x11223344 over 81 02 becomes 0x02813344. With k = 3 the whole register is replaced.
    for (u32 i = 0; i <= k; ++i) {
        const u32 shift = 8 * (3 - k + i);
        rt = (rt & ~(0xFFu << shift)) | (static_cast<u32>(mem[base + i]) << shift);
    }
    return rt;
}
u32 load_right(u32 rt, const u8* mem, u32 address) {
    const u32 k = address & 3;
    // The loop ends at the aligned word's last byte. With k = 1 three bytes are loaded and the top
    // one is kept: 02 F3 74 turns 0x11223344 into 0x1174F302.
    for (u32 i = 0; i + k <= 3; ++i) rt = (rt & ~(0xFFu << (8 * i))) | (static_cast<u32>(mem[address + i]) << (8 * i));
    return rt;
}
void store_left(u8* mem, u32 address, u32 rt) {
    const u32 k = address & 3;
    const u32 base = address & ~3u;
    // Mirror of load_left: with k = 1, 0x8899AABB leaves 0x99 at the word's start and 0x88 after
    // it.
    for (u32 i = 0; i <= k; ++i) mem[base + i] = static_cast<u8>(rt >> (8 * (3 - k + i)));
}
void store_right(u8* mem, u32 address, u32 rt) {
    const u32 k = address & 3;
    // Mirror of load_right: with k = 1, 0x8899AABB puts BB, AA and 99 into bytes 1 to 3.
    for (u32 i = 0; i + k <= 3; ++i) mem[address + i] = static_cast<u8>(rt >> (8 * i));
}
u32 word_at(const u8* mem, u32 address) {
    // The top byte is widened to u32 first; as a promoted int, its shift by 24 could reach the
    // sign bit.
    return mem[address] | mem[address + 1] << 8 | mem[address + 2] << 16 | static_cast<u32>(mem[address + 3]) << 24;
}

// Each alignment k gives 8 words of loads and five store patterns of 3 words, so 4 * 23 plus the
// closing word makes 93.
std::vector<u32> expected_memory() {
    const u8 src[16] = {0x81, 0x02, 0xF3, 0x74, 0x95, 0x06, 0xA7, 0x68, 0xC9, 0x1A, 0xEB, 0x3C, 0xDD, 0x4E, 0xFF, 0x50};
    const u32 value = 0x8899AABB;
    std::vector<u32> out;
    for (u32 k = 0; k < 4; ++k) {
        out.push_back(load_left(0x11223344, src, k));
        out.push_back(load_right(0x11223344, src, k));
        // The pair together reads one unaligned word. For k = 1 the left form takes byte 4 and the
        // right form bytes 1 to 3, giving 0x9574F302, the same as word_at(src, 1).
        out.push_back(load_right(load_left(0, src, k + 3), src, k));
        out.push_back(static_cast<u32>(static_cast<s32>(static_cast<s8>(src[k]))));
        out.push_back(src[k]);
        out.push_back(static_cast<u32>(static_cast<s32>(static_cast<s16>(src[k] | src[k + 1] << 8))));
        out.push_back(static_cast<u32>(src[k] | src[k + 1] << 8));
        out.push_back(word_at(src, k));
        auto stores = [&](auto&& act) {
            u8 dst[12];
            // The fill makes each test start from known bytes, and all three words are recorded,
            // so a store that spills into a neighbouring word shows up.
            std::memset(dst, 0xAA, sizeof dst);
            act(dst);
            for (u32 w = 0; w < 3; ++w) out.push_back(word_at(dst, 4 * w));
        };
        stores([&](u8* d) { store_left(d, k + 4, value); });
        stores([&](u8* d) { store_right(d, k + 4, value); });
        stores([&](u8* d) {
            store_left(d, k + 7, value);
            store_right(d, k + 4, value);
        });
        stores([&](u8* d) {
            // Models a byte store at k + 4 and a little-endian halfword store at k + 1; the three
            // bytes never overlap.
            d[k + 4] = static_cast<u8>(value);
            d[k + 1] = static_cast<u8>(value);
            d[k + 2] = static_cast<u8>(value >> 8);
        });
        stores([&](u8* d) {
            // A whole word at k + 3, which crosses an aligned boundary for each k except 1.
            for (u32 i = 0; i < 4; ++i) d[k + 3 + i] = static_cast<u8>(value >> (8 * i));
        });
    }
    out.push_back(0);
    return out;
}

TEST(InterpreterPrograms, LoadsAndStoresAtEveryAlignment) {
    GuestProgram program(FIXTURE_INTERP_MEMORY);
    program.run();
    const std::vector<u32> expected = expected_memory();
    expect_words(program.results(expected.size()), expected);
}

// ---- Branches, jumps, recursion -------------------------------------------------

// v0 after a branch test: 1 for the delay slot, 0x10 for the fall-through
// path, 0x100 for the target.
u32 branch_record(bool taken, bool likely) { return taken ? 0x101 : (likely ? 0x110 : 0x111); }

// A taken branch records 0x101. One not taken falls through into the target and gives 0x111, or
// 0x110 when it is a likely branch, which skips its delay slot.
std::vector<u32> expected_branches() {
    const s32 regs[] = {-5, 0, 7, static_cast<s32>(0x80000000)};
    // beq, bne, beql and bnel, each on an equal pair (7, 7) and an unequal one (7, -5).
    std::vector<u32> out = {branch_record(true, false),  branch_record(false, false), branch_record(false, false),
           branch_record(true, false),  branch_record(true, true),   branch_record(false, true),
           branch_record(false, true),  branch_record(true, true)};
    auto conditions = [&](bool likely) {
        for (int form = 0; form < 4; ++form) {
            for (const s32 v : regs) {
                // The forms test <= 0, > 0, < 0 and >= 0 in that order, against a negative, a
                // zero, a positive and the most negative value.
                const bool taken = form == 0 ? v <= 0 : form == 1 ? v > 0 : form == 2 ? v < 0 : v >= 0;
                out.push_back(branch_record(taken, likely));
            }
        }
    };
    conditions(false);
    conditions(true);
    for (int form = 0; form < 4; ++form) {
        // Forms 0 and 1 are the ordinary linking branches, 2 and 3 their likely versions.
        const bool likely = form >= 2;
        for (const s32 v : regs) {
            const bool taken = (form % 2 == 0) ? v < 0 : v >= 0;
            out.push_back(branch_record(taken, likely));
            out.push_back(8);  // linked whether taken or not
        }
    }
    out.push_back(0x56);
    out.push_back(0x57);
    out.push_back(8);
    out.push_back(0x58);
    out.push_back(8);
    out.push_back(0x59);
    out.push_back(8);
    u32 factorial = 1;
    // 12! is 479001600, the largest factorial that fits in 32 bits.
    for (u32 i = 2; i <= 12; ++i) factorial *= i;
    out.push_back(factorial);
    out.push_back(15000);
    return out;
}

TEST(InterpreterPrograms, BranchesJumpsAndRecursion) {
    GuestProgram program(FIXTURE_INTERP_BRANCHES);
    program.run();
    const std::vector<u32> expected = expected_branches();
    expect_words(program.results(expected.size()), expected);
    // The long loop needed many calls, each ending on its budget.
    EXPECT_GT(interpreter_stats().entries, 15u);
}

// ---- FPU ---------------------------------------------------------------------

u32 to_word(float x, int mode) {
    const u32 b = bits(x);
    // An exponent of all ones means infinity or NaN. Only minus infinity gives the lowest integer;
    // plus infinity and NaNs give the highest. This comes first because a NaN would slip past the
    // range checks into an undefined cast.
    if ((b & 0x7F800000u) == 0x7F800000u) return b == 0xFF800000u ? 0x80000000u : 0x7FFFFFFFu;
    // In double, adding 0.5 to a float near a tie does not round it: 2.5 becomes 3 in mode 0 but 2
    // in the default case, and -3.5 becomes -3 against -4.
    const double d = x;
    double r = 0;
    switch (mode) {
    case 0: r = std::floor(d + 0.5); break;     // round.w.s: halves up
    case 1: r = std::trunc(d); break;
    case 2: r = std::ceil(d); break;
    case 3: r = std::floor(d); break;
    default: r = std::nearbyint(d); break;      // cvt.w.s in mode 0: halves to even
    }
    // Values past the range saturate, so 2^31 gives 0x7FFFFFFF. The cast below is defined only for
    // what remains.
    if (r <= -2147483648.0) return 0x80000000u;
    if (r >= 2147483647.0) return 0x7FFFFFFFu;
    return static_cast<u32>(static_cast<s32>(r));
}

bool compare(int cond, float s, float t) {
    const bool u = std::isnan(s) || std::isnan(t);
    // The low three bits work as flags: 1 accepts unordered operands, 2 equal ones and 4
    // less-than. Bit 3 is dropped, so conditions 8 to 15 repeat 0 to 7.
    switch (cond & 7) {
    case 0: return false;
    case 1: return u;
    case 2: return !u && s == t;
    case 3: return u || s == t;
    case 4: return !u && s < t;
    case 5: return u || s < t;
    case 6: return !u && s <= t;
    default: return u || s <= t;
    }
}

// After one leading word, each of the 15 values gives 13 words alone and 9 for each partner, 1 +
// 15 * (13 + 135) = 2221.
std::vector<u32> expected_fpu() {
    const u32 values[] = {0x3FC00000, 0xC0200000, 0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC12345, 0x7149F2CA,
                          0x40600000, 0x40200000, 0xBF000000, 0x4F000000, 0xC0600000, 0x000116C2, 0x3DCCCCCD};
    std::vector<u32> out{0x0181FFFF};
    for (const u32 ab : values) {
        const float a = flt(ab);
        out.push_back(bits(std::sqrt(a)));
        // Absolute value and negation touch only the sign bit, so a NaN keeps its payload:
        // 0x7FC12345 negates to 0xFFC12345.
        out.push_back(ab & 0x7FFFFFFF);
        out.push_back(ab ^ 0x80000000);
        out.push_back(ab);
        for (int mode = 0; mode < 4; ++mode) out.push_back(to_word(a, mode));
        // These four words are cvt.w.s under rounding modes 0 to 3. Mode 0 takes the
        // halves-to-even case, while the other three round like trunc, ceil and floor.
        out.push_back(to_word(a, 4));
        for (int mode = 1; mode < 4; ++mode) out.push_back(to_word(a, mode));
        // Here the word's bits are read as a signed integer and converted, not as a float.
        out.push_back(bits(static_cast<float>(sgn(ab))));
        for (const u32 bb : values) {
            const float b = flt(bb);
            out.push_back(bits(a + b));
            out.push_back(bits(a - b));
            // Infinity times zero gives the positive default NaN.
            const bool inf_zero = ((ab & 0x7FFFFFFF) == 0x7F800000 && (bb & 0x7FFFFFFF) == 0) ||
                                  ((bb & 0x7FFFFFFF) == 0x7F800000 && (ab & 0x7FFFFFFF) == 0);
            out.push_back(inf_zero ? 0x7FC00000u : bits(a * b));
            out.push_back(bits(a / b));
            u32 conds = 0;
            // Bit c holds the result of condition c. For 1.5 against 1.5, conditions 2, 3, 6 and 7
            // hold, so the word is 0xCCCC.
            for (int c = 0; c < 16; ++c) conds |= (compare(c, a, b) ? 1u : 0u) << c;
            out.push_back(conds);
            // With a NaN operand less-than is false, so the branches on false are the ones taken.
            const bool lt = compare(4, a, b);
            out.push_back(branch_record(lt, false));
            out.push_back(branch_record(!lt, false));
            out.push_back(branch_record(lt, true));
            out.push_back(branch_record(!lt, true));
        }
    }
    return out;
}

TEST(InterpreterPrograms, FpuOperationsMatchTheHost) {
    GuestProgram program(FIXTURE_INTERP_FPU);
    program.run();
    const std::vector<u32> expected = expected_fpu();
    expect_words(program.results(expected.size()), expected);
}

// ---- VFPU --------------------------------------------------------------------

using Quad = std::array<float, 4>;

std::vector<u32> expected_vfpu() {
    const Quad A{1.5f, -2.0f, 3.25f, 0.5f};
    const Quad B{4.0f, 0.25f, -1.0f, 2.0f};
    const s32 ints[4] = {256, -3, 7, 0x40000000};
    const Quad G{1.0f, 0.5f, 0.0f, -1.0f};
    const Quad P{0.5f, 1.0f, -1.5f, 2.0f};
    const Quad Q{-3.0f, 0.75f, 1.25f, -0.5f};
    const Quad R{2.5f, -1.0f, 0.0f, 1.0f};
    const float quarter = 1.5707964f;
    std::vector<u32> out;
    auto q = [&](const Quad& v) {
        for (const float f : v) out.push_back(bits(f));
    };
    // Takes raw words, so NaN patterns reach the list without passing through a float.
    auto qb = [&](u32 a, u32 b, u32 c, u32 d) { out.insert(out.end(), {a, b, c, d}); };
    auto s = [&](float f) { out.push_back(bits(f)); };
    auto lanes = [](auto&& f) {
        Quad r{};
        for (int i = 0; i < 4; ++i) r[i] = f(i);
        return r;
    };
    auto dot = [](const Quad& x, const Quad& y) {
        float sum = 0.0f;
        // Adds lane by lane from zero in single precision, since a different order could round
        // differently and the comparison is exact.
        for (int i = 0; i < 4; ++i) sum = sum + x[i] * y[i];
        return sum;
    };

    q(lanes([&](int i) { return A[i] + B[i]; }));
    q(lanes([&](int i) { return A[i] - B[i]; }));
    q(lanes([&](int i) { return A[i] * B[i]; }));
    q(lanes([&](int i) { return A[i] / B[i]; }));
    s(dot(A, B));
    const Quad scaled = lanes([&](int i) { return A[i] * B[0]; });
    q(scaled);
    // The cross product fills three lanes, the first being 2 - 0.8125 = 1.1875; the fourth still
    // holds 2.0 from the scaling before it.
    q({A[1] * B[2] - B[1] * A[2], B[0] * A[2] - A[0] * B[2], A[0] * B[1] - A[1] * B[0], scaled[3]});
    q({A[3], A[2], A[1], A[0]});
    q(A);
    q(lanes([&](int i) { return std::fmin(1.0f, std::fmax(0.0f, A[i])); }));
    // Only lane 1 subtracts, giving 5.5, -2.25, 2.25 and 2.5.
    q({A[0] + B[0], A[1] - B[1], A[2] + B[2], A[3] + B[3]});
    q({0, 0, 0, 0});
    q({0, 1, 1, 1});
    qb(0x40490FDB, 0x40490FDB, 0x40490FDB, 0x40490FDB);
    q({0, 0, 1, 0});
    s(-7.0f);
    s(1.0f);
    out.push_back(0x7F802000);
    q({A[3], A[2], A[1], A[0]});

    q(lanes([&](int i) { return static_cast<float>(ints[i]) * (1.0f / 256.0f); }));
    // Lane 2 doubles to 6.5, which rounds to the even 6. The integers travel as bit patterns in
    // the float lanes, so q writes them unchanged.
    q(lanes([&](int i) { return std::bit_cast<float>(static_cast<s32>(std::nearbyint(A[i] * 2.0f))); }));
    q(lanes([&](int i) { return std::bit_cast<float>(static_cast<s32>(std::trunc(A[i] * 2.0f))); }));
    // Angles are given in quarter turns, so an input of 1 means pi/2.
    q(lanes([&](int i) { return std::sin(G[i] * quarter); }));
    q(lanes([&](int i) { return std::cos(G[i] * quarter); }));
    // B[2] is -1 and its root a NaN whose sign can differ between hosts; clearing bit 31 settles
    // it and leaves the other roots as they are.
    q(lanes([&](int i) { return std::bit_cast<float>(bits(std::sqrt(B[i])) & 0x7FFFFFFF); }));
    q(lanes([&](int i) { return 1.0f / B[i]; }));
    q(lanes([&](int i) { return A[i] > 0 ? 1.0f : A[i] < 0 ? -1.0f : 0.0f; }));
    s(((A[0] + A[1]) + A[2]) + A[3]);

    u32 cc = 0;
    // Lanes 0, 1 and 3 are less, so cc starts as 0xB. Bit 4 says any lane holds and bit 5 that all
    // do, so it ends as 0x1B.
    for (int i = 0; i < 4; ++i) cc |= (A[i] < B[i] ? 1u : 0u) << i;
    cc |= (cc != 0 ? 1u : 0u) << 4;
    cc |= (cc & 15) == 15 ? 1u << 5 : 0u;
    out.push_back(cc);
    auto bit = [&](int b) { return ((cc >> b) & 1u) != 0; };
    out.push_back(branch_record(bit(0), false));
    out.push_back(branch_record(!bit(0), false));
    out.push_back(branch_record(bit(1), true));
    out.push_back(branch_record(!bit(1), true));
    out.push_back(branch_record(bit(4), false));
    out.push_back(branch_record(bit(5), false));
    // Takes B where the lane's bit is set, giving 4, 0.25, 3.25 and 2.
    q(lanes([&](int i) { return bit(i) ? B[i] : A[i]; }));

    s(3.0f);
    s(A[0]);
    out.push_back(0);

    // Matrices are lists of columns: matrix 0 = A, B, P, B; matrix 1 = G, P, Q, R.
    const Quad m0[4] = {A, B, P, B};
    const Quad m1[4] = {G, P, Q, R};
    // The result is listed by columns: lane j of column i is column j of matrix 0 dotted with
    // column i of matrix 1.
    for (int i = 0; i < 4; ++i) q(lanes([&](int j) { return dot(m0[j], m1[i]); }));
    q(lanes([&](int row) { return dot(m0[row], G); }));
    // G's own fourth lane is -1, so forcing it to 1 makes this result differ from the plain
    // transform above.
    const Quad homogeneous{G[0], G[1], G[2], 1.0f};
    q(lanes([&](int row) { return dot(m0[row], homogeneous); }));
    for (int i = 0; i < 4; ++i) q(lanes([&](int j) { return i == j ? 1.0f : 0.0f; }));

    q({0, 0, 0, A[1]});
    q({A[0], 0, 0, 0});
    q({A[1], 0, 0, 0});

    // Saturation on both zeros and on NaNs: every NaN goes to the lower
    // bound of a destination clamp and passes vsat0 and vsat1 unchanged.
    const u32 zn[4] = {0x00000000, 0x80000000, 0x7FC00000, 0xFFBFFFFF};
    const u32 nm[4] = {0x7F800001, 0xFFC00000, 0xC0000000, 0x3F000000};
    auto clamp = [](u32 x, float low) {
        const float f = std::bit_cast<float>(x);
        // f != f is true only for NaN, which takes the lower bound; -2 also ends there, while 0.5
        // passes through.
        return f != f ? bits(low) : bits(std::fmin(1.0f, std::fmax(low, f)));
    };
    for (const u32* v : {zn, nm}) {
        qb(clamp(v[0], 0.0f), clamp(v[1], 0.0f), clamp(v[2], 0.0f), clamp(v[3], 0.0f));
        qb(clamp(v[0], -1.0f), clamp(v[1], -1.0f), clamp(v[2], -1.0f), clamp(v[3], -1.0f));
    }
    qb(0, 0, zn[2], zn[3]);            // vsat0: x <= 0 gives +0, -0 included
    qb(0, 0x80000000, zn[2], zn[3]);   // vsat1 keeps both zeros
    // In the second list only -2 changes, to 0 here and to -1 on the next line.
    qb(nm[0], nm[1], 0, nm[3]);
    qb(nm[0], nm[1], bits(-1.0f), nm[3]);
    out.push_back(0);
    out.push_back(0x80000000);
    out.push_back(0);
    return out;
}

TEST(InterpreterPrograms, VfpuCodeMatchesTheHost) {
    GuestProgram program(FIXTURE_INTERP_VFPU);
    program.run();
    const std::vector<u32> expected = expected_vfpu();
    expect_words(program.results(expected.size()), expected);
}

// ---- Compiled C ----------------------------------------------------------------

TEST(InterpreterPrograms, CompiledCWorkload) {
    GuestProgram program(FIXTURE_INTERP_WORKLOAD);
    const u32 crc_bytes = 4096;
    const u32 rounds = 3;
    const int fib = 15;
    // Parameters have to be in guest memory before run(), and the same values drive the host
    // calculation below.
    program.set_param(WL_PARAM_CRC_BYTES, crc_bytes);
    program.set_param(WL_PARAM_MATRIX_ROUNDS, rounds);
    program.set_param(WL_PARAM_FIB, fib);
    program.run();

    std::vector<unsigned char> buffer(crc_bytes);
    // Runs the same wl_ functions on the host. Their literal arguments, such as this seed, must
    // equal those in the guest program.
    wl_fill(buffer.data(), crc_bytes, 12345u);
    unsigned table[256];
    wl_crc_table(table);
    unsigned element = 0;
    // Also fills element, so it has to run before the expected list is built.
    const unsigned trace = wl_matrix(rounds, &element);
    int switched = 0;
    // Tripling the running value gives each of the 16 calls its own weight, so swapped results
    // would change the total.
    for (int i = -2; i < 14; ++i) switched = switched * 3 + wl_switch(i);
    const std::vector<u32> expected = {wl_crc32(buffer.data(), crc_bytes, table),
                                       trace,
                                       element,
                                       static_cast<u32>(wl_fib(fib)),
                                       wl_sort(99u),
                                       static_cast<u32>(switched),
                                       static_cast<u32>(wl_divisions(7u)),
                                       wl_unaligned(3u),
                                       0xC0FFEE};
    expect_words(program.results(expected.size()), expected);
    // The generated buffer really is in guest memory.
    EXPECT_EQ(program.runtime().memory().load8(WL_BUFFER + 100), buffer[100]);
}

}  // namespace
}  // namespace kestle
