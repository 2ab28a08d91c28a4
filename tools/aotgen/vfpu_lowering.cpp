// VFPU instructions: moves, prefixes, immediates, VFPU loads and stores and
// the lane-by-lane operations written inline, the operations with their own
// context member called with the instruction's registers (compile-time forms
// where the context has them).

#include <bit>
#include <cmath>

#include "runtime/cpu_context.h"
#include "runtime/vfpu_immediate.h"
#include "tools/aotgen/instruction_lowering.h"

namespace kestle::aotgen {

namespace {

using Op = AllegrexOp;

// Quarter turns to radians and back, as the hardware's single-precision constants.
constexpr u32 kQuarterTurnBits = 0x3FC90FDBu;
constexpr u32 kTwoOverPiBits = 0x3F22F983u;
// The asserts tie each bit pattern to its decimal value, so a change to one without the other
// stops the build.
static_assert(std::bit_cast<u32>(1.5707964f) == kQuarterTurnBits);
static_assert(std::bit_cast<u32>(0.63661975f) == kTwoOverPiBits);

// vcst by its 5-bit index; 20 to 31 give 0.
constexpr u32 kVcstBits[32] = {
    0x00000000u, 0x7F7FFFFFu, 0x3FB504F3u, 0x3F3504F3u, 0x3F906EBAu, 0x3F22F983u, 0x3EA2F983u, 0x3F490FDBu,
    0x3FC90FDBu, 0x40490FDBu, 0x402DF854u, 0x3FB8AA3Bu, 0x3EDE5BD9u, 0x3F317218u, 0x40135D8Eu, 0x40C90FDBu,
    0x3F060A92u, 0x3E9A209Bu, 0x40549A78u, 0x3F5DB3D7u, 0,           0,           0,           0,
    0,           0,           0,           0,           0,           0,           0,           0,
};

// The operand fields shared by most encodings. The lane count n is split over two bits: bit 15
// adds 2, bit 7 adds 1, and 1 is added on top, so bit 15 alone gives 2 + 0 + 1 = 3 lanes and n
// stays within 1 to 4. imm5 is the low five bits of t, so an instruction uses one or the other.
struct Fields {
    u32 d, s, t, n, fmt, imm5;
    explicit Fields(u32 w)
        : d(w & 0x7Fu),
          s((w >> 8) & 0x7Fu),
          t((w >> 16) & 0x7Fu),
          n(((w >> 14) & 2u) + ((w >> 7) & 1u) + 1u),
          fmt((w >> 23) & 7u),
          imm5((w >> 16) & 31u) {}
};

// Constants go into the generated code as bit patterns, which keeps them exact with no decimal
// rounding.
std::string float_bits(u32 bits) { return "std::bit_cast<float>(" + hex_literal(bits) + ")"; }

// Declares the array as well as filling it, so the caller must have opened a block in the
// generated code. Lanes past n start at zero. The last argument picks the source prefix: 0 for the
// first operand, 1 for the second.
void read_source(CodeText& out, const char* name, u32 reg, u32 n, u32 which) {
    out.line(format("float %s[4] = {0.0f, 0.0f, 0.0f, 0.0f};", name));
    out.line(format("ctx.read_vfpu_vector_with_source_prefix_ct<%u, %u, %u>(%s);", reg, n, which, name));
}

// Stores through the destination prefix, which is where saturation and lane masks take effect.
// float_to_int, matrix_multiply and write_immediate store by other means and emit
// eat_vfpu_prefixes themselves.
void write_result(CodeText& out, const char* name, u32 reg, u32 n) {
    out.line(format("ctx.write_vfpu_vector_with_destination_prefix_ct<%u, %u>(%s);", reg, n, name));
}

// The unary group's lane function, by the rt field.
std::string unary_lane(u32 selector, const std::string& x) {
    const std::string quarter = float_bits(kQuarterTurnBits);
    // The text of x can be pasted several times into one expression, so it must have no side
    // effects; callers pass a plain lane such as a[2]. The result has no outer parentheses and is
    // meant to stand alone on the right of an assignment.
    switch (selector) {
    case 0: return x;
    // Sign changes work on the bits, so they also hold for zeros and NaNs.
    case 1: return "std::bit_cast<float>(std::bit_cast<u32>(" + x + ") & 0x7FFFFFFFu)";
    case 2: return "std::bit_cast<float>(std::bit_cast<u32>(" + x + ") ^ 0x80000000u)";
    // A NaN fails both comparisons and passes through unchanged, here and in the next case. The <=
    // also turns -0 into +0.
    case 4: return x + " <= 0.0f ? 0.0f : (" + x + " > 1.0f ? 1.0f : " + x + ")";
    case 5: return x + " < -1.0f ? -1.0f : (" + x + " > 1.0f ? 1.0f : " + x + ")";
    case 16: return "1.0f / " + x;
    case 17: return "1.0f / std::sqrt(" + x + ")";
    // Angles are in quarter turns: an input of 1 becomes pi/2 radians, whose sine is 1.
    case 18: return "std::sin(" + x + " * " + quarter + ")";
    case 19: return "std::cos(" + x + " * " + quarter + ")";
    case 20: return "std::exp2(" + x + ")";
    case 21: return "std::log2(" + x + ")";
    // Clearing the sign after the root makes sqrt(-0) give +0 and strips the sign from a NaN
    // result.
    case 22: return "std::bit_cast<float>(std::bit_cast<u32>(std::sqrt(" + x + ")) & 0x7FFFFFFFu)";
    // The inverse goes back to quarter turns: asin(1) is pi/2, and times 2/pi that is 1.
    case 23: return "std::asin(" + x + ") * " + float_bits(kTwoOverPiBits);
    case 24: return "-1.0f / " + x;
    case 26: return "-std::sin(" + x + " * " + quarter + ")";
    default: return "1.0f / std::exp2(" + x + ")";  // 28: vrexp2
    }
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

void element_arith(CodeText& out, u32 word, const Fields& f) {
    // Major opcode 25 is the multiply whatever fmt says; for the other opcodes fmt chooses between
    // add, subtract and divide.
    const bool is_mul = (word >> 26) == 25;
    out.open("{");
    read_source(out, "a", f.s, f.n, 0);
    read_source(out, "b", f.t, f.n, 1);
    // Left without initial values because the loop fills exactly the n lanes that write_result is
    // told to store. The operands are already copied into a and b, so a destination that overlaps
    // a source does no harm.
    out.line("float o[4];");
    for (u32 i = 0; i < f.n; ++i) {
        std::string value;
        if (is_mul) {
            value = format("kestle::vfpu_detail::mul(a[%u], b[%u])", i, i);
        } else if (f.fmt == 0) {
            value = format("kestle::vfpu_detail::add(a[%u], b[%u])", i, i);
        } else if (f.fmt == 1) {
            value = format("a[%u] - b[%u]", i, i);
        } else {
            value = format("a[%u] / b[%u]", i, i);
        }
        out.line(format("o[%u] = %s;", i, value.c_str()));
    }
    write_result(out, "o", f.d, f.n);
    out.close();
}

void constant_vector(CodeText& out, const Fields& f, u32 bits) {
    out.open("{");
    const std::string v = float_bits(bits);
    // All four lanes get the value whatever n is; the count given to write_result limits what is
    // stored.
    out.line(format("const float o[4] = {%s, %s, %s, %s};", v.c_str(), v.c_str(), v.c_str(), v.c_str()));
    write_result(out, "o", f.d, f.n);
    out.close();
}

void float_to_int(CodeText& out, u32 word, const Fields& f) {
    const u32 mode = (word >> 21) & 3u;
    // The scale is the power of two 2^imm5, worked out now so that the generated code only
    // multiplies. With imm5 = 4 a lane of 1.5 becomes 24.
    const u32 scale = std::bit_cast<u32>(std::ldexp(1.0f, static_cast<int>(f.imm5)));
    // Indexed by the two-bit mode, so the order matters. The texts refer to y, the local declared
    // in each lane's block below.
    static const char* const rounding[4] = {"kestle::AllegrexContext::round_ties_to_even(y)", "std::trunc(y)",
                                            "std::ceil(y)", "std::floor(y)"};
    out.open("{");
    read_source(out, "a", f.s, f.n, 0);
    out.line("const u32 dp = ctx.vfpu_ctrl[2];");
    for (u32 i = 0; i < f.n; ++i) {
        out.open("{");
        out.line("u32 o;");
        // NaN is handled first because it fails both range tests below and would reach the integer
        // cast, which is undefined for it.
        out.open(format("if (std::isnan(a[%u])) {", i));
        out.line("o = 0x7FFFFFFFu;");
        out.middle("} else {");
        // The product is taken in single precision and only then widened. As a double it can be
        // compared with 2147483647.0 exactly, a value a float can't hold.
        out.line(format("const double y = static_cast<double>(a[%u] * %s);", i, float_bits(scale).c_str()));
        // Range is checked before the cast, since converting an out-of-range value to s32 is
        // undefined. Rounding can't push an accepted value over the limit: the largest float below
        // 2^31 is 2147483520, already a whole number.
        out.line(format("o = y > 2147483647.0 ? 0x7FFFFFFFu : y <= -2147483648.0 ? 0x80000000u : "
                        "static_cast<u32>(static_cast<s32>(%s));",
                        rounding[mode]));
        out.close();
        // Integers are bit patterns: masked lanes are skipped, nothing saturates.
        out.line(format("if (!kestle::vfpu_detail::lane_masked(dp, %u)) ctx.set_vfpu_data_bits(%u, o);", i,
                        AllegrexContext::vfpu_vector_lane_index(f.d, f.n, i)));
        out.close();
    }
    // The lanes were stored directly, so the prefixes have to be cleared here or they would act on
    // a later instruction.
    out.line("ctx.eat_vfpu_prefixes();");
    out.close();
}

void int_to_float(CodeText& out, const Fields& f) {
    // The inverse scale, 2^-imm5. With imm5 = 8 an integer lane of 384 becomes 1.5.
    const u32 scale = std::bit_cast<u32>(std::ldexp(1.0f, -static_cast<int>(f.imm5)));
    out.open("{");
    read_source(out, "a", f.s, f.n, 0);
    for (u32 i = 0; i < f.n; ++i) {
        // The lane holds an integer's bits inside a float, so it is cast back before converting.
        // Only the conversion to float can round; scaling by this power of two is exact.
        out.line(format("a[%u] = static_cast<float>(static_cast<s32>(std::bit_cast<u32>(a[%u]))) * %s;", i, i,
                        float_bits(scale).c_str()));
    }
    write_result(out, "a", f.d, f.n);
    out.close();
}

// Matrix times vector; the prefixes act on the last row only.
void transform(CodeText& out, const Fields& f) {
    // The matrix size m comes from fmt, while n counts the vector lanes the instruction supplies.
    // The two differ in the homogeneous forms: fmt 3 with n = 3 is a 4x4 matrix times a three-lane
    // vector.
    const u32 m = (f.fmt & 3u) + 1u;
    out.open("{");
    out.line("float mat[16] = {};");
    out.line(format("ctx.read_vfpu_matrix(mat, %u, %u);", f.s, m));
    out.line("float u[4] = {0.0f, 0.0f, 0.0f, 0.0f};");
    out.line(format("ctx.read_vfpu_vector_ct<%u, %u>(u);", f.t, m));
    // The read above fetched m lanes, so those past n are cleared here. This has to come before
    // the 1 is set, or it would erase it: with n = 2 and m = 4, u ends as x, y, 0, 1.
    for (u32 i = f.n; i < 4; ++i) {
        out.line(format("u[%u] = 0.0f;", i));
    }
    if (f.n < m) {
        out.line(format("u[%u] = 1.0f;", m - 1));  // the homogeneous forms
    }
    out.line("float o[4] = {0.0f, 0.0f, 0.0f, 0.0f};");
    // Builds one nested expression per row, adding from left to right. Row 0 with m = 2 reads
    // add(add(0.0f, mul(mat[0], u[0])), mul(mat[1], u[1])).
    for (u32 row = 0; row + 1 < m; ++row) {
        std::string sum = "0.0f";
        for (u32 i = 0; i < m; ++i) {
            sum = format("kestle::vfpu_detail::add(%s, kestle::vfpu_detail::mul(mat[%u], u[%u]))", sum.c_str(),
                         row * 4 + i, i);
        }
        out.line(format("o[%u] = %s;", row, sum.c_str()));
    }
    // g points into mat at the last row, &mat[8] when m = 3. The prefixes change g and u in place,
    // so the other rows must be finished first, as they use the same u.
    out.line(format("float* const g = &mat[%u];", (m - 1) * 4));
    out.line("ctx.apply_vfpu_source_prefix_ct<4, 0>(g);");
    out.line("ctx.apply_vfpu_source_prefix_ct<4, 1>(u);");
    // Sums four lanes even when m is smaller, because a source prefix can bring a value into a
    // lane that was zero.
    out.line(format("o[%u] = kestle::vfpu_detail::add(kestle::vfpu_detail::add(kestle::vfpu_detail::add("
                    "kestle::vfpu_detail::add(kestle::vfpu_detail::mul(g[0], u[0]), 0.0f), "
                    "kestle::vfpu_detail::mul(g[1], u[1])), kestle::vfpu_detail::mul(g[2], u[2])), "
                    "kestle::vfpu_detail::mul(g[3], u[3]));",
                    m - 1));
    // Lane 0's saturation and mask move to the last lane; the others lose theirs.
    out.line("const u32 dp = ctx.vfpu_ctrl[2];");
    // Must come before write_result, which applies the prefix held in vfpu_ctrl[2]. With m = 4, a
    // dp of 0x103 becomes 0xC0 | 0x800 = 0x8C0: saturation moves from bits 0-1 to 6-7 and the mask
    // from bit 8 to bit 11.
    out.line(format("ctx.vfpu_ctrl[2] = ((dp & 3u) << %u) | ((dp & 0x100u) << %u);", 2 * (m - 1), m - 1));
    write_result(out, "o", f.d, m);
    out.close();
}

// Element o[i * 4 + j] is the dot product of row j of a and row i of b. With n = 2, o[4] is a[0] *
// b[4] + a[1] * b[5]. The result is complete in o before anything is stored, so the destination
// may overlap a source.
void matrix_multiply(CodeText& out, const Fields& f) {
    out.open("{");
    out.line("float a[16] = {};");
    out.line("float b[16] = {};");
    out.line("float o[16] = {};");
    out.line(format("ctx.read_vfpu_matrix(a, %u, %u);", f.s, f.n));
    out.line(format("ctx.read_vfpu_matrix(b, %u, %u);", f.t, f.n));
    for (u32 i = 0; i < f.n; ++i) {
        for (u32 j = 0; j < f.n; ++j) {
            std::string sum = "0.0f";
            for (u32 q = 0; q < f.n; ++q) {
                sum = format("kestle::vfpu_detail::add(%s, kestle::vfpu_detail::mul(a[%u], b[%u]))", sum.c_str(),
                             j * 4 + q, i * 4 + q);
            }
            out.line(format("o[%u] = %s;", i * 4 + j, sum.c_str()));
        }
    }
    out.line(format("ctx.write_vfpu_matrix(o, %u, %u);", f.d, f.n));
    // No prefix is applied to the product, but an armed one is still used up by this instruction.
    out.line("ctx.eat_vfpu_prefixes();");
    out.close();
}

// viim.s, vfim.s: saturated by D lane 0, stored unless D masks lane 0.
void write_immediate(CodeText& out, u32 reg, u32 bits) {
    out.open("{");
    out.line("const u32 dp = ctx.vfpu_ctrl[2];");
    out.line(format("const float v = kestle::vfpu_detail::saturate_lane(%s, dp & 3u);", float_bits(bits).c_str()));
    out.line(format("if (!kestle::vfpu_detail::lane_masked(dp, 0)) ctx.set_vfpu_scalar_bits_ct<%u>(std::bit_cast<u32>(v));",
                    reg & 0x7Fu));
    out.line("ctx.eat_vfpu_prefixes();");
    out.close();
}

std::string vfpu_address(u32 word) {
    // The low two bits belong to the register number, not the offset, so they are dropped before
    // sign extension. 0xFFF1 becomes 0xFFFFFFF0, and adding that to a base of 0x1000 wraps to
    // 0xFF0.
    const u32 offset = static_cast<u32>(static_cast<s32>(static_cast<s16>(word & 0xFFFCu)));
    const u32 rs = (word >> 21) & 31u;
    // Register 0 reads as zero, so the address is a constant.
    if (rs == 0) return hex_literal(offset);
    return gpr(rs) + " + " + hex_literal(offset);
}

}  // namespace

// Emits the code for one instruction and tells the caller whether control can go on to the next
// one. Only the unsupported paths return always_returns; an instruction that emits nothing still
// falls through.
Lowered lower_vfpu_instruction(CodeText& out, const DecodedInstruction& insn, u32 pc) {
    const u32 w = insn.word;
    const Fields f(w);
    const u32 rt = insn.rt;

    switch (insn.op) {
    case Op::mfv: {
        const u32 reg = w & 0xFFu;
        // A write to register 0 has no effect, so nothing is emitted.
        if (rt == 0) break;
        if (reg < 128) {
            // Numbers 0 to 127 are vector scalars, 128 to 143 map to control registers 0 to 15,
            // and higher ones read as zero. mtv below uses the same split but emits nothing for
            // the higher ones.
            set_gpr(out, rt, format("ctx.vfpu_scalar_bits_ct<%u>()", reg));
        } else if (reg <= 143) {
            set_gpr(out, rt, format("ctx.vfpu_ctrl[%u]", reg - 128));
        } else {
            set_gpr(out, rt, "0u");
        }
        break;
    }
    case Op::mtv: {
        const u32 reg = w & 0xFFu;
        if (reg < 128) {
            out.line(format("ctx.set_vfpu_scalar_bits_ct<%u>(%s);", reg, gpr(rt).c_str()));
        } else if (reg <= 143) {
            out.line(format("ctx.vfpu_ctrl[%u] = %s;", reg - 128, gpr(rt).c_str()));
        }
        break;
    }
    case Op::vpfx: {
        const u32 k = (w >> 24) & 3u;
        // The destination prefix, k = 2, has 12 bits: four two-bit saturation modes and four mask
        // bits. The source prefixes keep 20.
        out.line(format("ctx.vfpu_ctrl[%u] = %s;", k, hex_literal(w & (k == 2 ? 0xFFFu : 0xFFFFFu)).c_str()));
        break;
    }
    case Op::viim_s:
        // The immediate is signed, so 0xFFFF gives -1.0f. The destination is in the t field here,
        // not in d.
        write_immediate(out, f.t, std::bit_cast<u32>(static_cast<float>(static_cast<s16>(w & 0xFFFFu))));
        break;
    case Op::vfim_s: write_immediate(out, f.t, vfim_half_to_float_bits(w & 0xFFFFu)); break;

    case Op::lv_s:
        // The two low bits of the word are the high bits of the register number: rt = 5 with low
        // bits 2 is register 69.
        out.line(format("ctx.set_vfpu_scalar_bits_ct<%u>(fast.aot_load32(%s));", rt + 32u * (w & 3u),
                        vfpu_address(w).c_str()));
        break;
    case Op::sv_s:
        out.line(format("fast.aot_store32(%s, ctx.vfpu_scalar_bits_ct<%u>());", vfpu_address(w).c_str(),
                        rt + 32u * (w & 3u)));
        break;
    case Op::lv_q:
        out.open("{");
        // The address is computed once and all four words are loaded before the register is
        // written. The quad forms use the plain vector calls, without a prefix, and take just bit
        // 0 as the high part of the register number.
        out.line("const u32 addr = " + vfpu_address(w) + ";");
        out.line("u32 bits[4];");
        for (u32 i = 0; i < 4; ++i) out.line(format("bits[%u] = fast.aot_load32(addr + %uu);", i, 4 * i));
        out.line("float lanes[4];");
        out.line("std::memcpy(lanes, bits, sizeof lanes);");
        out.line(format("ctx.write_vfpu_vector_ct<%u, 4>(lanes);", rt + 32u * (w & 1u)));
        out.close();
        break;
    case Op::sv_q:
        out.open("{");
        out.line("const u32 addr = " + vfpu_address(w) + ";");
        out.line("float lanes[4];");
        out.line(format("ctx.read_vfpu_vector_ct<%u, 4>(lanes);", rt + 32u * (w & 1u)));
        for (u32 i = 0; i < 4; ++i) out.line(format("fast.aot_store32(addr + %uu, std::bit_cast<u32>(lanes[%u]));", 4 * i, i));
        out.close();
        break;
    case Op::vflush:
        // 0xFFFFxxxx is a no-op that leaves an armed prefix alone.
        if ((w >> 16) != 0xFFFFu) out.line("ctx.eat_vfpu_prefixes();");
        break;

    case Op::varith: element_arith(out, w, f); break;
    case Op::vzero_one: constant_vector(out, f, rt == 7 ? 0x3F800000u : 0u); break;
    // imm5 is masked to five bits, so the index stays inside the 32-entry table.
    case Op::vcst: constant_vector(out, f, kVcstBits[f.imm5]); break;
    case Op::vidt: {
        // The destination's low bits tell which row of an identity matrix this vector is: two bits
        // for triples and quads, one for shorter vectors. With d = 2 and n = 4 the result is 0, 0,
        // 1, 0.
        const u32 lane = f.n >= 3 ? (f.d & 3u) : (f.d & 1u);
        out.open("{");
        out.line("float o[4] = {0.0f, 0.0f, 0.0f, 0.0f};");
        // A triple whose low bits are 3 has no such lane and stays all zero.
        if (lane < f.n) out.line(format("o[%u] = 1.0f;", lane));
        write_result(out, "o", f.d, f.n);
        out.close();
        break;
    }
    case Op::vsgn:
        out.open("{");
        read_source(out, "a", f.s, f.n, 0);
        for (u32 i = 0; i < f.n; ++i) {
            // NaN fails both comparisons and gives 0, as does either zero.
            out.line(format("a[%u] = a[%u] > 0.0f ? 1.0f : (a[%u] < 0.0f ? -1.0f : 0.0f);", i, i, i));
        }
        write_result(out, "a", f.d, f.n);
        out.close();
        break;
    case Op::vunary:
        out.open("{");
        read_source(out, "a", f.s, f.n, 0);
        for (u32 i = 0; i < f.n; ++i) {
            out.line(format("a[%u] = %s;", i, unary_lane(rt, format("a[%u]", i)).c_str()));
        }
        write_result(out, "a", f.d, f.n);
        out.close();
        break;
    case Op::vi2f: int_to_float(out, f); break;
    case Op::vf2i: float_to_int(out, w, f); break;
    case Op::vsocp:
        // Each source lane yields two result lanes, so three or more would not fit the four lanes
        // of o.
        if (f.n >= 3) {
            emit_unsupported(out, pc, w, "vsocp with triple/quad source");
            return Lowered::always_returns;
        }
        out.open("{");
        read_source(out, "a", f.s, f.n, 0);
        out.line("float o[4] = {0.0f, 0.0f, 0.0f, 0.0f};");
        for (u32 i = 0; i < f.n; ++i) {
            out.open("{");
            // Each pair is 1 - a and a, both clamped to 0 to 1: a lane of 0.25 gives 0.75 and
            // 0.25.
            out.line(format("const float x = 1.0f - a[%u];", i));
            out.line(format("o[%u] = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);", 2 * i));
            out.line(format("o[%u] = a[%u] < 0.0f ? 0.0f : (a[%u] > 1.0f ? 1.0f : a[%u]);", 2 * i + 1, i, i, i));
            out.close();
        }
        write_result(out, "o", f.d, 2 * f.n);
        out.close();
        break;
    case Op::vcmov:
        out.line(format("ctx.execute_vfpu_vcmov_ct<%u, %u, %u, %u, %u>();", f.d, f.s, f.n, (w >> 16) & 7u,
                        (w >> 19) & 1u));
        break;
    case Op::vf2h: out.line(format("ctx.execute_vfpu_vf2h(%u, %u, %u);", f.d, f.s, f.n)); break;
    case Op::vtfm: transform(out, f); break;
    case Op::vmmul: matrix_multiply(out, f); break;
    // Uses the same context call as vmzero_one, with the selector fixed at 3 rather than taken
    // from the word.
    case Op::vmidt: out.line(format("ctx.execute_vfpu_matrix_init(%u, %u, 3u);", f.d, f.n)); break;
    // The compile-time vdot does not start its sum from +0 (an all -0 sum
    // stays -0); translated code keeps that result.
    case Op::vdot: out.line(format("ctx.execute_vfpu_vdot_ct<%u, %u, %u, %u>();", f.d, f.s, f.t, f.n)); break;
    case Op::vh2f: out.line(format("ctx.execute_vfpu_vh2f(%u, %u, %u);", f.d, f.s, f.n)); break;
    case Op::vx2i: out.line(format("ctx.execute_vfpu_vx2i(%u, %u, %u, %u);", f.d, f.s, f.n, (w >> 16) & 3u)); break;
    case Op::vmmov: out.line(format("ctx.execute_vfpu_vmmov(%u, %u, %u);", f.d, f.s, f.n)); break;
    case Op::vmzero_one:
        out.line(format("ctx.execute_vfpu_matrix_init(%u, %u, %uu);", f.d, f.n, (w >> 16) & 0xFu));
        break;
    case Op::vocp: out.line(format("ctx.execute_vfpu_vocp(%u, %u, %u);", f.d, f.s, f.n)); break;
    case Op::vfad_avg:
        out.line(format("ctx.execute_vfpu_horizontal(%u, %u, %u, %s);", f.d, f.s, f.n, bool_text(rt == 7).c_str()));
        break;
    case Op::vrot: out.line(format("ctx.execute_vfpu_vrot(%u, %u, %u, %u);", f.d, f.s, f.n, f.imm5)); break;
    case Op::vscl: out.line(format("ctx.execute_vfpu_vscl_ct<%u, %u, %u, %u>();", f.d, f.s, f.t, f.n)); break;
    case Op::vhdp: out.line(format("ctx.execute_vfpu_vhdp(%u, %u, %u, %u);", f.d, f.s, f.t, f.n)); break;
    case Op::vcmp: out.line(format("ctx.execute_vfpu_vcmp_ct<%u, %u, %u, %u>();", f.s, f.t, f.n, w & 15u)); break;
    case Op::vminmax:
        out.line(format("ctx.execute_vfpu_vminmax(%u, %u, %u, %u, %s);", f.d, f.s, f.t, f.n,
                        bool_text(f.fmt == 3).c_str()));
        break;
    case Op::vcompare3:
        out.line(format("ctx.execute_vfpu_compare3(%u, %u, %u, %u, %u);", f.d, f.s, f.t, f.n, f.fmt));
        break;
    case Op::vmscl: out.line(format("ctx.execute_vfpu_vmscl(%u, %u, %u, %u);", f.d, f.s, f.t, f.n)); break;
    case Op::vcrsp_qmul: out.line(format("ctx.execute_vfpu_cross_quat(%u, %u, %u, %u);", f.d, f.s, f.t, f.n)); break;

    default:
        // An operation without a case above ends the translated path here, so the caller must not
        // expect code after it to be reached.
        emit_unsupported(out, pc, w, not_lowered_detail(insn));
        return Lowered::always_returns;
    }
    return Lowered::falls_through;
}

}  // namespace kestle::aotgen
