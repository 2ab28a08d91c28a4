// The interpreter's VFPU instructions: the lane-by-lane operations, the
// conversions and matrix products it evaluates itself, and the calls into
// the context's own VFPU operations for the rest.

#include <bit>
#include <cmath>
#include <cstring>

#include "runtime/interpreter_private.h"
#include "runtime/runtime.h"
#include "runtime/vfpu_immediate.h"
#include "runtime/vfpu_lane.h"

namespace kestle::interpreter_detail {

namespace {

using Op = AllegrexOp;
using vfpu_detail::bits_of;
using vfpu_detail::float_of;

// Index in vfpu_ctrl of the destination prefix. As used here, its word holds two saturation bits
// per lane from bit 0 and one mask bit per lane from bit 8, twelve bits in all.
constexpr u32 dprefix = AllegrexContext::vfpu_ctrl_dprefix;

// Quarter turns to radians, as the hardware's single-precision constant.
constexpr float quarter_turn = 1.5707964f;  // 0x3FC90FDB
// Turns radians back into quarter turns, so asin(1) comes out as 1.
constexpr float two_over_pi = 0.63661975f;  // 0x3F22F983

// The constants of vcst by its 5-bit index; 20 to 31 give 0.
constexpr u32 vcst_bits[32] = {
    0x00000000u, 0x7F7FFFFFu, 0x3FB504F3u, 0x3F3504F3u, 0x3F906EBAu, 0x3F22F983u, 0x3EA2F983u, 0x3F490FDBu,
    0x3FC90FDBu, 0x40490FDBu, 0x402DF854u, 0x3FB8AA3Bu, 0x3EDE5BD9u, 0x3F317218u, 0x40135D8Eu, 0x40C90FDBu,
    0x3F060A92u, 0x3E9A209Bu, 0x40549A78u, 0x3F5DB3D7u, 0,           0,           0,           0,
    0,           0,           0,           0,           0,           0,           0,           0,
};

// Instruction fields of the VFPU formats.
struct Fields {
    u32 d;     // bits 0-6
    u32 s;     // bits 8-14
    u32 t;     // bits 16-22
    u32 n;     // vector size 1-4 from bits 15 and 7
    u32 fmt;   // bits 23-25
    u32 imm5;  // bits 16-20

    // Bit 15 weighs 2 and bit 7 weighs 1, so bit 15 set with bit 7 clear gives n = 3. imm5
    // overlaps the low bits of t; each operation uses the reading that fits its format.
    explicit Fields(u32 w)
        : d(w & 0x7Fu),
          s((w >> 8) & 0x7Fu),
          t((w >> 16) & 0x7Fu),
          n(((w >> 14) & 2u) + ((w >> 7) & 1u) + 1u),
          fmt((w >> 23) & 7u),
          imm5((w >> 16) & 31u) {}
};

// Lanes start at zero, so those an operation leaves unset have a defined value; vidt relies on
// this.
struct Vec4 {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The final argument selects the S prefix (0) or the T prefix (1). The context is const here, so
// reading does not reset the prefix; that is left to the end of the instruction.
Vec4 s_read(const AllegrexContext& ctx, u32 reg, u32 n) {
    Vec4 a;
    ctx.read_vfpu_vector_with_source_prefix(a.v, reg, n, 0);
    return a;
}

Vec4 t_read(const AllegrexContext& ctx, u32 reg, u32 n) {
    Vec4 b;
    ctx.read_vfpu_vector_with_source_prefix(b.v, reg, n, 1);
    return b;
}

// Saturates by D lane 0, stores into the scalar register unless D masks
// lane 0, and resets the prefixes (viim.s, vfim.s).
void write_immediate(AllegrexContext& ctx, u32 reg, float x) {
    const u32 d = ctx.vfpu_ctrl[dprefix];
    const float v = vfpu_detail::saturate_lane(x, d & 3u);
    if (!vfpu_detail::lane_masked(d, 0)) {
        ctx.set_vfpu_data_bits(AllegrexContext::vfpu_scalar_index(reg & 0x7Fu), bits_of(v));
    }
    // The reset also happens when the mask suppressed the store.
    ctx.eat_vfpu_prefixes();
}

// Computes one lane of vunary, with the rt field as selector. Angles are in quarter turns:
// selector 18 with x = 1 gives sin(pi/2) = 1. Absolute value and negation work on the bits, so
// they also act on the sign of zeros and NaNs.
float unary_lane(u32 selector, float x) {
    switch (selector) {
    case 0: return x;
    case 1: return float_of(bits_of(x) & 0x7FFFFFFFu);
    case 2: return float_of(bits_of(x) ^ 0x80000000u);
    case 4:
        // The <= turns -0 into +0. A NaN fails both comparisons and is returned unchanged.
        if (x <= 0.0f) return 0.0f;
        return x > 1.0f ? 1.0f : x;
    case 5:
        if (x < -1.0f) return -1.0f;
        return x > 1.0f ? 1.0f : x;
    case 16: return 1.0f / x;
    case 17: return 1.0f / std::sqrt(x);
    case 18: return std::sin(x * quarter_turn);
    case 19: return std::cos(x * quarter_turn);
    case 20: return std::exp2(x);
    case 21: return std::log2(x);
    // Clearing the sign bit makes the root of -0 come out as +0 and removes the sign of a NaN
    // result.
    case 22: return float_of(bits_of(std::sqrt(x)) & 0x7FFFFFFFu);
    case 23: return std::asin(x) * two_over_pi;
    case 24: return -1.0f / x;
    case 26: return -std::sin(x * quarter_turn);
    default: return 1.0f / std::exp2(x);  // 28: vrexp2
    }
}

// Unlike selector 4 of unary_lane, this keeps -0 as it is; a NaN also passes through.
float clamp01(float x) {
    if (x < 0.0f) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// vf2in, vf2iz, vf2iu, vf2id: rs 16 to 19 pick the rounding.
void float_to_int(AllegrexContext& ctx, u32 word, const Fields& f) {
    const u32 mode = (word >> 21) & 3u;
    const Vec4 a = s_read(ctx, f.s, f.n);
    // Multiplies by 2 to the power imm5, giving fixed point: 1.5 with imm5 = 8 becomes 384.
    const float scale = std::ldexp(1.0f, static_cast<int>(f.imm5));
    const u32 d = ctx.vfpu_ctrl[dprefix];
    for (u32 i = 0; i < f.n; ++i) {
        u32 out;
        // NaN must be caught first: it fails both range tests below and would reach the integer
        // cast, which is undefined for it.
        if (std::isnan(a.v[i])) {
            out = 0x7FFFFFFFu;
        } else {
            // The product is formed in single precision, then widened, because double holds the
            // limit 2147483647 exactly and float does not. A product that overflows to infinity is
            // caught by the range tests.
            const double y = static_cast<double>(a.v[i] * scale);
            if (y > 2147483647.0) {
                out = 0x7FFFFFFFu;
            } else if (y <= -2147483648.0) {
                out = 0x80000000u;
            } else {
                double r;
                switch (mode) {
                // For -1.5 the modes give -2 (ties to even), -1 (truncate), -1 (ceiling) and -2
                // (floor).
                case 0: r = AllegrexContext::round_ties_to_even(y); break;
                case 1: r = std::trunc(y); break;
                case 2: r = std::ceil(y); break;
                default: r = std::floor(y); break;
                }
                out = static_cast<u32>(static_cast<s32>(r));
            }
        }
        // Integers are bit patterns: masked lanes are skipped, nothing saturates.
        if (!vfpu_detail::lane_masked(d, i)) {
            ctx.set_vfpu_data_bits(AllegrexContext::vfpu_vector_lane_index(f.d, f.n, i), out);
        }
    }
    // The lanes were stored directly, not through the destination-prefix writer, so the prefixes
    // are reset explicitly.
    ctx.eat_vfpu_prefixes();
}

// The lanes hold integers in float registers, so bits_of recovers the pattern before the signed
// conversion. It reverses the scaling of float_to_int: 384 with imm5 = 8 becomes 1.5. Integers
// needing more than 24 significant bits are rounded by the cast to float.
void int_to_float(AllegrexContext& ctx, const Fields& f) {
    Vec4 a = s_read(ctx, f.s, f.n);
    const float scale = std::ldexp(1.0f, -static_cast<int>(f.imm5));
    for (u32 i = 0; i < f.n; ++i) {
        a.v[i] = static_cast<float>(static_cast<s32>(bits_of(a.v[i]))) * scale;
    }
    ctx.write_vfpu_vector_with_destination_prefix(a.v, f.d, f.n);
}

// Matrix times vector; the prefixes act on the last row only.
void transform(AllegrexContext& ctx, const Fields& f) {
    using vfpu_detail::add;
    using vfpu_detail::mul;
    // The matrix size comes from fmt and is separate from the vector size n: fmt 3 means 4x4.
    const u32 m = (f.fmt & 3u) + 1u;
    float mat[16] = {};
    ctx.read_vfpu_matrix(mat, f.s, m);
    Vec4 u;
    // Read without a prefix, since the rows before the last must see the plain vector.
    ctx.read_vfpu_vector(u.v, f.t, m);
    for (u32 i = f.n; i < 4; ++i) u.v[i] = 0.0f;
    // With n = 3 and m = 4 the vector becomes (x, y, z, 1), so the last matrix element of each row
    // is added as a translation.
    if (f.n < m) u.v[m - 1] = 1.0f;  // the homogeneous forms
    Vec4 result;
    // These rows have to be finished before the prefixes are applied, because that step changes u
    // and the last row in place.
    for (u32 row = 0; row + 1 < m; ++row) {
        float sum = 0.0f;
        for (u32 i = 0; i < m; ++i) sum = add(sum, mul(mat[row * 4 + i], u.v[i]));
        result.v[row] = sum;
    }
    float* g = &mat[(m - 1) * 4];
    // Applied over four lanes whatever m is, so the sum below takes four products even for a
    // smaller matrix. g points into mat, so no copy is made.
    ctx.apply_vfpu_source_prefix(g, 4, 0);
    ctx.apply_vfpu_source_prefix(u.v, 4, 1);
    // The 0.0f term mirrors the zero from which the loop above starts its sums.
    result.v[m - 1] = add(add(add(add(mul(g[0], u.v[0]), 0.0f), mul(g[1], u.v[1])), mul(g[2], u.v[2])),
                          mul(g[3], u.v[3]));
    // Lane 0's saturation and mask move to the last lane; the others lose theirs.
    const u32 dp = ctx.vfpu_ctrl[dprefix];
    // For m = 4, saturation bits 0-1 move to bits 6-7 and mask bit 8 moves to bit 11. This must
    // come before the write below, which applies the destination prefix.
    ctx.vfpu_ctrl[dprefix] = ((dp & 3u) << (2 * (m - 1))) | ((dp & 0x100u) << (m - 1));
    ctx.write_vfpu_vector_with_destination_prefix(result.v, f.d, m);
}

// Element j of result row i is the dot product of row j of a and row i of b, as laid out in these
// arrays. The result is built in r and stored at the end, so the destination may overlap a source.
// No prefix is applied to the operands, but armed ones are still dropped.
void matrix_multiply(AllegrexContext& ctx, const Fields& f) {
    using vfpu_detail::add;
    using vfpu_detail::mul;
    float a[16] = {};
    float b[16] = {};
    float r[16] = {};
    ctx.read_vfpu_matrix(a, f.s, f.n);
    ctx.read_vfpu_matrix(b, f.t, f.n);
    for (u32 i = 0; i < f.n; ++i) {
        for (u32 j = 0; j < f.n; ++j) {
            float sum = 0.0f;
            for (u32 k = 0; k < f.n; ++k) sum = add(sum, mul(a[j * 4 + k], b[i * 4 + k]));
            r[i * 4 + j] = sum;
        }
    }
    ctx.write_vfpu_matrix(r, f.d, f.n);
    ctx.eat_vfpu_prefixes();
}

// Both operands are read in full before the write, so the destination may overlap either one.
void element_arith(AllegrexContext& ctx, u32 word, const Fields& f) {
    const Vec4 a = s_read(ctx, f.s, f.n);
    const Vec4 b = t_read(ctx, f.t, f.n);
    Vec4 r;
    // Primary opcode 25 is vmul; opcode 24 has vadd, vsub and vdiv.
    const bool is_mul = (word >> 26) == 25;
    for (u32 i = 0; i < f.n; ++i) {
        const float x = a.v[i];
        const float y = b.v[i];
        if (is_mul) {
            r.v[i] = vfpu_detail::mul(x, y);
        } else if (f.fmt == 0) {
            r.v[i] = vfpu_detail::add(x, y);
        } else if (f.fmt == 1) {
            r.v[i] = x - y;
        } else {
            r.v[i] = x / y;
        }
    }
    ctx.write_vfpu_vector_with_destination_prefix(r.v, f.d, f.n);
}

}  // namespace

// Decodes the fields once, then dispatches on op. Simple operations are done in place or by the
// helpers above, the others by the context. The vsocp size check is the one path that returns
// false.
bool execute_vfpu_instruction(Runtime& runtime, AllegrexContext& ctx, GuestMemory::AotFastView& memory, AllegrexOp op,
                              u32 word, u32 pc) {
    const Fields f(word);
    const u32 rt = (word >> 16) & 31u;
    // lv/sv: the offset's two low bits hold register bits instead.
    const u32 offset = static_cast<u32>(static_cast<s32>(static_cast<s16>(word & 0xFFFCu)));
    // Unsigned wraparound handles negative offsets: 0xFFFC extends to 0xFFFFFFFC, so base 0x1000
    // gives 0xFFC.
    const u32 address = ctx.gpr[(word >> 21) & 31u] + offset;

    switch (op) {
    case Op::mfv:
        // General register 0 must stay zero on MIPS, so a move into it is dropped.
        if (rt != 0) ctx.gpr[rt] = ctx.vfpu_scalar_bits(word & 0xFFu);
        return true;
    case Op::mtv: ctx.set_vfpu_scalar_bits(word & 0xFFu, ctx.gpr[rt]); return true;
    case Op::vpfx: {
        const u32 k = (word >> 24) & 3u;
        // The destination prefix keeps 12 bits and the other control words 20. The value stays
        // armed for a later instruction.
        ctx.vfpu_ctrl[k] = word & (k == dprefix ? 0xFFFu : 0xFFFFFu);
        return true;
    }
    case Op::viim_s:
        // The immediate is signed: 0xFFFF loads -1.0.
        write_immediate(ctx, f.t, static_cast<float>(static_cast<s16>(word & 0xFFFFu)));
        return true;
    case Op::vfim_s: write_immediate(ctx, f.t, float_of(vfim_half_to_float_bits(word & 0xFFFFu))); return true;

    case Op::lv_s: {
        // The word's two low bits are the upper bits of the register number: rt = 5 with low bits
        // 2 gives register 69.
        const u32 reg = rt + 32u * (word & 3u);
        ctx.set_vfpu_data_bits(AllegrexContext::vfpu_scalar_index(reg), memory.aot_load32(address));
        return true;
    }
    case Op::sv_s: {
        const u32 reg = rt + 32u * (word & 3u);
        memory.aot_store32(address, ctx.vfpu_data_bits(AllegrexContext::vfpu_scalar_index(reg)));
        return true;
    }
    case Op::lv_q: {
        u32 bits[4];
        for (u32 i = 0; i < 4; ++i) bits[i] = memory.aot_load32(address + 4 * i);
        float lanes[4];
        std::memcpy(lanes, bits, sizeof lanes);
        // Only bit 0 extends the register number here. The transfer uses the plain vector write,
        // without prefixes, and memcpy keeps the loaded bit patterns.
        ctx.write_vfpu_vector(lanes, rt + 32u * (word & 1u), 4);
        return true;
    }
    case Op::sv_q: {
        float lanes[4];
        ctx.read_vfpu_vector(lanes, rt + 32u * (word & 1u), 4);
        for (u32 i = 0; i < 4; ++i) memory.aot_store32(address + 4 * i, bits_of(lanes[i]));
        return true;
    }
    case Op::vflush:
        // 0xFFFFxxxx is a no-op that leaves an armed prefix alone.
        if ((word >> 16) != 0xFFFFu) ctx.eat_vfpu_prefixes();
        return true;

    case Op::varith: element_arith(ctx, word, f); return true;
    case Op::vzero_one: {
        const float value = rt == 7 ? 1.0f : 0.0f;
        const float r[4] = {value, value, value, value};
        ctx.write_vfpu_vector_with_destination_prefix(r, f.d, f.n);
        return true;
    }
    case Op::vcst: {
        // imm5 is at most 31, so the index stays inside the table.
        const float value = float_of(vcst_bits[f.imm5]);
        const float r[4] = {value, value, value, value};
        ctx.write_vfpu_vector_with_destination_prefix(r, f.d, f.n);
        return true;
    }
    case Op::vidt: {
        Vec4 r;
        // The destination register number picks the lane that is 1: a quad with d = 2 gives (0, 0,
        // 1, 0), a pair with d = 5 gives (0, 1). If the lane falls outside the vector, as for a
        // triple with d = 3, all lanes are 0.
        const u32 lane = f.n >= 3 ? (f.d & 3u) : (f.d & 1u);
        if (lane < f.n) r.v[lane] = 1.0f;
        ctx.write_vfpu_vector_with_destination_prefix(r.v, f.d, f.n);
        return true;
    }
    case Op::vsgn: {
        Vec4 a = s_read(ctx, f.s, f.n);
        // A NaN fails both comparisons and gives 0, as does zero of either sign.
        for (u32 i = 0; i < f.n; ++i) a.v[i] = a.v[i] > 0.0f ? 1.0f : (a.v[i] < 0.0f ? -1.0f : 0.0f);
        ctx.write_vfpu_vector_with_destination_prefix(a.v, f.d, f.n);
        return true;
    }
    case Op::vunary: {
        Vec4 a = s_read(ctx, f.s, f.n);
        for (u32 i = 0; i < f.n; ++i) a.v[i] = unary_lane(rt, a.v[i]);
        ctx.write_vfpu_vector_with_destination_prefix(a.v, f.d, f.n);
        return true;
    }
    case Op::vi2f: int_to_float(ctx, f); return true;
    case Op::vf2i: float_to_int(ctx, word, f); return true;
    case Op::vsocp: {
        // The result has twice as many lanes as the source, so more than two would overrun the
        // four lanes of r. The pc is stored first so that the context names this instruction when
        // the runtime is told.
        if (f.n >= 3) {
            ctx.pc = pc;
            runtime.unsupported(pc, word, "vsocp with triple/quad source");
            return false;
        }
        // For example, (0.25, 2) gives (0.75, 0.25, 0, 1).
        const Vec4 a = s_read(ctx, f.s, f.n);
        Vec4 r;
        for (u32 i = 0; i < f.n; ++i) {
            r.v[2 * i] = clamp01(1.0f - a.v[i]);
            r.v[2 * i + 1] = clamp01(a.v[i]);
        }
        ctx.write_vfpu_vector_with_destination_prefix(r.v, f.d, 2 * f.n);
        return true;
    }
    case Op::vcmov: ctx.execute_vfpu_vcmov(f.d, f.s, f.n, (word >> 16) & 7u, ((word >> 19) & 1u) != 0); return true;
    case Op::vf2h: ctx.execute_vfpu_vf2h(f.d, f.s, f.n); return true;
    case Op::vtfm: transform(ctx, f); return true;
    case Op::vmmul: matrix_multiply(ctx, f); return true;
    // Shares the matrix initialiser with vmzero_one, which takes the kind from the word instead of
    // a fixed 3.
    case Op::vmidt: ctx.execute_vfpu_matrix_init(f.d, f.n, 3); return true;
    case Op::vdot: ctx.execute_vfpu_vdot(f.d, f.s, f.t, f.n); return true;

    case Op::vh2f: ctx.execute_vfpu_vh2f(f.d, f.s, f.n); return true;
    case Op::vx2i: ctx.execute_vfpu_vx2i(f.d, f.s, f.n, (word >> 16) & 3u); return true;
    case Op::vmmov: ctx.execute_vfpu_vmmov(f.d, f.s, f.n); return true;
    case Op::vmzero_one: ctx.execute_vfpu_matrix_init(f.d, f.n, (word >> 16) & 0xFu); return true;
    case Op::vocp: ctx.execute_vfpu_vocp(f.d, f.s, f.n); return true;
    case Op::vfad_avg: ctx.execute_vfpu_horizontal(f.d, f.s, f.n, rt == 7); return true;
    case Op::vrot: ctx.execute_vfpu_vrot(f.d, f.s, f.n, f.imm5); return true;
    case Op::vscl: ctx.execute_vfpu_vscl(f.d, f.s, f.t, f.n); return true;
    case Op::vhdp: ctx.execute_vfpu_vhdp(f.d, f.s, f.t, f.n); return true;
    case Op::vcmp: ctx.execute_vfpu_vcmp(f.s, f.t, f.n, word & 15u); return true;
    case Op::vminmax: ctx.execute_vfpu_vminmax(f.d, f.s, f.t, f.n, f.fmt == 3); return true;
    case Op::vcompare3: ctx.execute_vfpu_compare3(f.d, f.s, f.t, f.n, f.fmt); return true;
    case Op::vmscl: ctx.execute_vfpu_vmscl(f.d, f.s, f.t, f.n); return true;
    case Op::vcrsp_qmul: ctx.execute_vfpu_cross_quat(f.d, f.s, f.t, f.n); return true;

    default:
        // Not a VFPU operation: the caller never passes one.
        return true;
    }
}

}  // namespace kestle::interpreter_detail
