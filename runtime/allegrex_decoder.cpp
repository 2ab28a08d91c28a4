// Allegrex instruction decoder.

#include "runtime/allegrex_decoder.h"

#include <cstdint>

namespace kestle {

namespace {

using Op = AllegrexOp;

// One decoding result. The mnemonic is not just the name of the op: vadd, vsub, vdiv and vmul all
// carry Op::varith, so only the name or the word tells them apart. It points to a string literal
// and needs no freeing.
struct Decoded {
    Op op;
    const char* mnemonic;
};

// Both failure results carry the name of the group where decoding stopped. The separate ops let a
// caller tell a word in the VFPU groups from one that matches nothing here.
constexpr Decoded unknown(const char* group) { return {Op::unknown, group}; }
constexpr Decoded vfpu_undecoded(const char* group) { return {Op::vfpu_undecoded, group}; }

// Selects by the low six bits. The word 0x00851021 has 0x21 = 33 there and becomes addu, with rs
// 4, rt 5 and rd 2. Apart from the two rotates, the other fields are not checked.
Decoded decode_special(std::uint32_t w, std::uint32_t rs, std::uint32_t sa) {
    switch (w & 0x3Fu) {
    case 0: return {Op::sll, "sll"};
    // The rotate shares its function code with srl and is marked by rs, which a shift by a
    // constant does not need: 0x00021202 is srl, 0x00221202 is rotr. Other rs values also decode
    // as srl.
    case 2: return rs == 1 ? Decoded{Op::rotr, "rotr"} : Decoded{Op::srl, "srl"};
    case 3: return {Op::sra, "sra"};
    case 4: return {Op::sllv, "sllv"};
    // Here rs names the register with the shift amount, so the mark for the rotate sits in sa
    // instead.
    case 6: return sa == 1 ? Decoded{Op::rotrv, "rotrv"} : Decoded{Op::srlv, "srlv"};
    case 7: return {Op::srav, "srav"};
    case 8: return {Op::jr, "jr"};
    case 9: return {Op::jalr, "jalr"};
    case 10: return {Op::movz, "movz"};
    case 11: return {Op::movn, "movn"};
    case 12: return {Op::syscall, "syscall"};
    case 13: return {Op::break_, "break"};
    case 15: return {Op::sync, "sync"};
    case 16: return {Op::mfhi, "mfhi"};
    case 17: return {Op::mthi, "mthi"};
    case 18: return {Op::mflo, "mflo"};
    case 19: return {Op::mtlo, "mtlo"};
    case 22: return {Op::clz, "clz"};
    case 23: return {Op::clo, "clo"};
    case 24: return {Op::mult, "mult"};
    case 25: return {Op::multu, "multu"};
    case 26: return {Op::div, "div"};
    case 27: return {Op::divu, "divu"};
    case 28: return {Op::madd, "madd"};
    case 29: return {Op::maddu, "maddu"};
    case 32: return {Op::add, "add"};
    case 33: return {Op::addu, "addu"};
    case 34: return {Op::sub, "sub"};
    case 35: return {Op::subu, "subu"};
    case 36: return {Op::and_, "and"};
    case 37: return {Op::or_, "or"};
    case 38: return {Op::xor_, "xor"};
    case 39: return {Op::nor, "nor"};
    case 42: return {Op::slt, "slt"};
    case 43: return {Op::sltu, "sltu"};
    case 44: return {Op::max, "max"};
    case 45: return {Op::min, "min"};
    case 46: return {Op::msub, "msub"};
    case 47: return {Op::msubu, "msubu"};
    default: return unknown("special?");
    }
}

// The register under test is in rs, so rt is free to select the branch. Bit 0 picks "greater or
// equal", bit 1 the likely form and bit 4 the linking form: 19 is 16 + 2 + 1, bgezall.
Decoded decode_regimm(std::uint32_t rt) {
    switch (rt) {
    case 0: return {Op::bltz, "bltz"};
    case 1: return {Op::bgez, "bgez"};
    case 2: return {Op::bltzl, "bltzl"};
    case 3: return {Op::bgezl, "bgezl"};
    case 16: return {Op::bltzal, "bltzal"};
    case 17: return {Op::bgezal, "bgezal"};
    case 18: return {Op::bltzall, "bltzall"};
    case 19: return {Op::bgezall, "bgezall"};
    default: return unknown("regimm?");
    }
}

// The rs field picks a move, a branch or an operand format; only formats 16 (single) and 20 (word)
// go on to the function code.
Decoded decode_cop1(std::uint32_t w, std::uint32_t rs, std::uint32_t rt) {
    static constexpr const char* compare_names[16] = {
        "c.f.s",  "c.un.s",   "c.eq.s",  "c.ueq.s", "c.olt.s", "c.ult.s", "c.ole.s", "c.ule.s",
        "c.sf.s", "c.ngle.s", "c.seq.s", "c.ngl.s", "c.lt.s",  "c.nge.s", "c.le.s",  "c.ngt.s",
    };
    const std::uint32_t funct = w & 0x3Fu;
    switch (rs) {
    case 0: return {Op::mfc1, "mfc1"};
    case 2: return {Op::cfc1, "cfc1"};
    case 4: return {Op::mtc1, "mtc1"};
    case 6: return {Op::ctc1, "ctc1"};
    case 8:
        // Bit 0 of rt chooses true or false and bit 1 the likely form. The upper three bits are
        // ignored, so an rt of 5 is still bc1t.
        switch (rt & 3u) {
        case 0: return {Op::bc1f, "bc1f"};
        case 1: return {Op::bc1t, "bc1t"};
        case 2: return {Op::bc1fl, "bc1fl"};
        default: return {Op::bc1tl, "bc1tl"};
        }
    case 16:
        // The function code has six bits, so the index stays within 0..15: 60 gives entry 12,
        // c.lt.s. All sixteen compares share one op, and code that acts on it has to take the
        // condition from the low four bits of the word.
        if (funct >= 48) return {Op::c_cond_s, compare_names[funct - 48]};
        switch (funct) {
        case 0: return {Op::add_s, "add.s"};
        case 1: return {Op::sub_s, "sub.s"};
        case 2: return {Op::mul_s, "mul.s"};
        case 3: return {Op::div_s, "div.s"};
        case 4: return {Op::sqrt_s, "sqrt.s"};
        case 5: return {Op::abs_s, "abs.s"};
        case 6: return {Op::mov_s, "mov.s"};
        case 7: return {Op::neg_s, "neg.s"};
        case 12: return {Op::round_w_s, "round.w.s"};
        case 13: return {Op::trunc_w_s, "trunc.w.s"};
        case 14: return {Op::ceil_w_s, "ceil.w.s"};
        case 15: return {Op::floor_w_s, "floor.w.s"};
        case 36: return {Op::cvt_w_s, "cvt.w.s"};
        default: return unknown("cop1.s?");
        }
    case 20:
        if (funct == 32) return {Op::cvt_s_w, "cvt.s.w"};
        return unknown("cop1?");
    default: return unknown("cop1?");
    }
}

Decoded decode_cop2(std::uint32_t rs, std::uint32_t rt) {
    switch (rs) {
    case 3: return {Op::mfv, "mfv"};
    case 7: return {Op::mtv, "mtv"};
    case 8:
        // Same scheme as the bc1 branches. The upper three bits of rt play no part in the choice,
        // but decode_allegrex still hands them on in its rt field.
        switch (rt & 3u) {
        case 0: return {Op::bvf, "bvf"};
        case 1: return {Op::bvt, "bvt"};
        case 2: return {Op::bvfl, "bvfl"};
        default: return {Op::bvtl, "bvtl"};
        }
    default: return vfpu_undecoded("cop2/vfpu");
    }
}

Decoded decode_special3(std::uint32_t w, std::uint32_t sa) {
    switch (w & 0x3Fu) {
    // For ext and ins, sa and rd hold the bit position and the encoded size, so sa selects nothing
    // here, unlike in the group below.
    case 0: return {Op::ext, "ext"};
    case 4: return {Op::ins, "ins"};
    // Both function codes lead to the same table, indexed by sa. The word 0x7C051420 has function
    // 32 and sa 16, which makes it seb.
    case 24:
    case 32:
        switch (sa) {
        case 2: return {Op::wsbh, "wsbh"};
        case 3: return {Op::wsbw, "wsbw"};
        case 16: return {Op::seb, "seb"};
        case 20: return {Op::bitrev, "bitrev"};
        case 24: return {Op::seh, "seh"};
        default: return unknown("allegrex0?");
        }
    default: return unknown("special3?");
    }
}

// For rs 0, 1 and 2 the rt field selects the operation. For 3 and 16 to 20 it does not affect the
// result, and its value stays available to the caller. Gaps in the tables give vfpu_undecoded, not
// unknown.
Decoded decode_vfpu4(std::uint32_t w, std::uint32_t rs, std::uint32_t rt) {
    switch (rs) {
    case 0:
        switch (rt) {
        case 0: return {Op::vunary, "vmov"};
        case 1: return {Op::vunary, "vabs"};
        case 2: return {Op::vunary, "vneg"};
        case 3: return {Op::vidt, "vidt"};
        case 4: return {Op::vunary, "vsat0"};
        case 5: return {Op::vunary, "vsat1"};
        case 6: return {Op::vzero_one, "vzero"};
        case 7: return {Op::vzero_one, "vone"};
        case 16: return {Op::vunary, "vrcp"};
        case 17: return {Op::vunary, "vrsq"};
        case 18: return {Op::vunary, "vsin"};
        case 19: return {Op::vunary, "vcos"};
        case 20: return {Op::vunary, "vexp2"};
        case 21: return {Op::vunary, "vlog2"};
        case 22: return {Op::vunary, "vsqrt"};
        case 23: return {Op::vunary, "vasin"};
        case 24: return {Op::vunary, "vnrcp"};
        case 26: return {Op::vunary, "vnsin"};
        case 28: return {Op::vunary, "vrexp2"};
        default: return vfpu_undecoded("vfpu4");
        }
    case 1:
        switch (rt) {
        case 18: return {Op::vf2h, "vf2h"};
        case 19: return {Op::vh2f, "vh2f"};
        case 24: return {Op::vx2i, "vuc2i"};
        case 25: return {Op::vx2i, "vc2i"};
        case 26: return {Op::vx2i, "vus2i"};
        case 27: return {Op::vx2i, "vs2i"};
        default: return vfpu_undecoded("vfpu4");
        }
    case 2:
        switch (rt) {
        case 4: return {Op::vocp, "vocp"};
        case 5: return {Op::vsocp, "vsocp"};
        case 6: return {Op::vfad_avg, "vfad"};
        case 7: return {Op::vfad_avg, "vavg"};
        case 10: return {Op::vsgn, "vsgn"};
        default: return vfpu_undecoded("vfpu4");
        }
    case 3: return {Op::vcst, "vcst"};
    case 16: return {Op::vf2i, "vf2in"};
    case 17: return {Op::vf2i, "vf2iz"};
    case 18: return {Op::vf2i, "vf2iu"};
    case 19: return {Op::vf2i, "vf2id"};
    case 20: return {Op::vi2f, "vi2f"};
    // Bit 19 of the word is bit 3 of rt. Both forms share Op::vcmov, so code that handles the op
    // has to test this bit again.
    case 21: return (w & (1u << 19)) ? Decoded{Op::vcmov, "vcmovf"} : Decoded{Op::vcmov, "vcmovt"};
    default: return vfpu_undecoded("vfpu4");
    }
}

Decoded decode_vfpu6(std::uint32_t w, std::uint32_t rs) {
    // The tests run in ascending order, each relying on the ones before. As fmt is rs without its
    // two low bits, 0..3 means fmt 0, 4..15 fmt 1 to 3, 16..19 fmt 4 and 20..23 fmt 5.
    if (rs <= 3) return {Op::vmmul, "vmmul"};
    if (rs <= 15) return {Op::vtfm, "vtfm"};
    if (rs <= 19) return {Op::vmscl, "vmscl"};
    if (rs <= 23) {
        // The size bits (15 and 7) pick the cross product (triple) or the
        // quaternion product (quad).
        const std::uint32_t size = ((w >> 14) & 2u) | ((w >> 7) & 1u);
        // The shift by 14 gives bit 15 the weight 2, and bit 7 has the weight 1: bit 15 alone
        // makes 2, both make 3. Sizes 0 and 1 keep the op but get the combined name.
        if (size == 2) return {Op::vcrsp_qmul, "vcrsp"};
        if (size == 3) return {Op::vcrsp_qmul, "vqmul"};
        return {Op::vcrsp_qmul, "vcrsp/vqmul"};
    }
    if (rs == 28) {
        // Only four bits are compared, so bit 20 has no effect: an rt of 19 selects vmidt just as
        // 3 does.
        switch ((w >> 16) & 0xFu) {
        case 0: return {Op::vmmov, "vmmov"};
        case 3: return {Op::vmidt, "vmidt"};
        case 6: return {Op::vmzero_one, "vmzero"};
        case 7: return {Op::vmzero_one, "vmone"};
        default: return vfpu_undecoded("vfpu-matrix1");
        }
    }
    if (rs == 29) return {Op::vrot, "vrot"};
    return vfpu_undecoded("vfpu6");
}

// Cuts out the fields once and selects by the top six bits, passing on to a group decoder where
// those do not settle the operation. The word 0x27BDFFF0 has 9 there and is addiu at once.
Decoded decode_word(std::uint32_t w) {
    // Must come first: an all-zero word has opcode 0 and function 0 and would otherwise decode as
    // sll.
    if (w == 0) return {Op::nop, "nop"};
    const std::uint32_t rs = (w >> 21) & 31u;
    const std::uint32_t rt = (w >> 16) & 31u;
    const std::uint32_t sa = (w >> 6) & 31u;
    // These are the top three bits of rs, so bits 21 and 22 do not influence a choice made by fmt.
    const std::uint32_t fmt = (w >> 23) & 7u;
    switch (w >> 26) {
    case 0: return decode_special(w, rs, sa);
    case 1: return decode_regimm(rt);
    case 2: return {Op::j, "j"};
    case 3: return {Op::jal, "jal"};
    case 4: return {Op::beq, "beq"};
    case 5: return {Op::bne, "bne"};
    case 6: return {Op::blez, "blez"};
    case 7: return {Op::bgtz, "bgtz"};
    case 9: return {Op::addiu, "addiu"};
    case 10: return {Op::slti, "slti"};
    case 11: return {Op::sltiu, "sltiu"};
    case 12: return {Op::andi, "andi"};
    case 13: return {Op::ori, "ori"};
    case 14: return {Op::xori, "xori"};
    case 15: return {Op::lui, "lui"};
    case 17: return decode_cop1(w, rs, rt);
    case 18: return decode_cop2(rs, rt);
    case 20: return {Op::beql, "beql"};
    case 21: return {Op::bnel, "bnel"};
    case 22: return {Op::blezl, "blezl"};
    case 23: return {Op::bgtzl, "bgtzl"};
    case 24:
        switch (fmt) {
        case 0: return {Op::varith, "vadd"};
        case 1: return {Op::varith, "vsub"};
        case 7: return {Op::varith, "vdiv"};
        default: return vfpu_undecoded("vfpu0");
        }
    case 25:
        switch (fmt) {
        // Shares its op with vadd, vsub and vdiv of opcode 24, so fmt alone does not identify the
        // operation: fmt 0 is vadd there and vmul here.
        case 0: return {Op::varith, "vmul"};
        case 1: return {Op::vdot, "vdot"};
        case 2: return {Op::vscl, "vscl"};
        case 4: return {Op::vhdp, "vhdp"};
        default: return vfpu_undecoded("vfpu1");
        }
    case 27:
        switch (fmt) {
        case 0: return {Op::vcmp, "vcmp"};
        case 2: return {Op::vminmax, "vmin"};
        case 3: return {Op::vminmax, "vmax"};
        case 5: return {Op::vcompare3, "vscmp"};
        case 6: return {Op::vcompare3, "vsge"};
        case 7: return {Op::vcompare3, "vslt"};
        default: return vfpu_undecoded("vfpu3");
        }
    case 31: return decode_special3(w, sa);
    case 32: return {Op::lb, "lb"};
    case 33: return {Op::lh, "lh"};
    case 34: return {Op::lwl, "lwl"};
    case 35: return {Op::lw, "lw"};
    case 36: return {Op::lbu, "lbu"};
    case 37: return {Op::lhu, "lhu"};
    case 38: return {Op::lwr, "lwr"};
    case 40: return {Op::sb, "sb"};
    case 41: return {Op::sh, "sh"};
    case 42: return {Op::swl, "swl"};
    case 43: return {Op::sw, "sw"};
    case 46: return {Op::swr, "swr"};
    case 47: return {Op::cache, "cache"};
    case 49: return {Op::lwc1, "lwc1"};
    case 50: return {Op::lv_s, "lv.s"};
    case 52: return decode_vfpu4(w, rs, rt);
    // This opcode, like 61 below, counts as VFPU without being decoded further, which keeps it
    // apart from unknown.
    case 53: return vfpu_undecoded("vfpu");
    case 54: return {Op::lv_q, "lv.q"};
    case 55:
        // Bits 24 and 25 choose the prefix, and bit 23 matters only in the last pair, where 6 is
        // viim.s and 7 is vfim.s. The three prefixes share Op::vpfx.
        switch (fmt) {
        case 0:
        case 1: return {Op::vpfx, "vpfxs"};
        case 2:
        case 3: return {Op::vpfx, "vpfxt"};
        case 4:
        case 5: return {Op::vpfx, "vpfxd"};
        case 6: return {Op::viim_s, "viim.s"};
        default: return {Op::vfim_s, "vfim.s"};
        }
    case 57: return {Op::swc1, "swc1"};
    case 58: return {Op::sv_s, "sv.s"};
    case 60: return decode_vfpu6(w, rs);
    case 61: return vfpu_undecoded("vfpu");
    case 62: return {Op::sv_q, "sv.q"};
    case 63: return {Op::vflush, "vflush"};
    // addi, the system coprocessor, the atomic pair and the rest of the
    // unused primary opcodes are not decoded.
    default: return unknown("unknown");
    }
}

}  // namespace

// Goes through the same decode_word as decode_allegrex, so the two agree on the op of a word; this
// one skips the fields.
AllegrexOp decode_allegrex_op(std::uint32_t word) { return decode_word(word).op; }

// Fills every field whatever the format, so fields overlap and the op decides which ones mean
// something. For 0x8FBF0014, an lw, they are rs 29, rt 31 and imm 0x14; target is set too but has
// no use there.
DecodedInstruction decode_allegrex(std::uint32_t word) {
    const Decoded decoded = decode_word(word);
    DecodedInstruction out;
    out.op = decoded.op;
    out.word = word;
    out.rs = (word >> 21) & 31u;
    out.rt = (word >> 16) & 31u;
    out.rd = (word >> 11) & 31u;
    out.sa = (word >> 6) & 31u;
    // Taken without sign extension: 0xFFF0 leaves the cast as 65520, not as -16.
    out.imm = static_cast<std::uint16_t>(word & 0xFFFFu);
    // A jump target counts words, not bytes: 0x0C000010 is a jal with target 0x10, which stands
    // for byte offset 0x40 within the 256 MB region.
    out.target = word & 0x03FFFFFFu;
    out.mnemonic = decoded.mnemonic;
    return out;
}

}  // namespace kestle

namespace kestle {

// Group boundaries of the fixed numbering.
static_assert(static_cast<std::uint32_t>(AllegrexOp::lui) == 7);
// Each assertion pins the number of one op. Inserting or removing an op before it shifts that
// number and stops the build here. The order between two pinned ops is not covered.
static_assert(static_cast<std::uint32_t>(AllegrexOp::min) == 19);
static_assert(static_cast<std::uint32_t>(AllegrexOp::rotrv) == 29);
static_assert(static_cast<std::uint32_t>(AllegrexOp::wsbw) == 38);
static_assert(static_cast<std::uint32_t>(AllegrexOp::cache) == 54);
static_assert(static_cast<std::uint32_t>(AllegrexOp::bgtzl) == 62);
static_assert(static_cast<std::uint32_t>(AllegrexOp::bgezall) == 70);
static_assert(static_cast<std::uint32_t>(AllegrexOp::jalr) == 74);
static_assert(static_cast<std::uint32_t>(AllegrexOp::mtlo) == 78);
static_assert(static_cast<std::uint32_t>(AllegrexOp::msubu) == 86);
static_assert(static_cast<std::uint32_t>(AllegrexOp::ctc1) == 90);
static_assert(static_cast<std::uint32_t>(AllegrexOp::neg_s) == 98);
static_assert(static_cast<std::uint32_t>(AllegrexOp::c_cond_s) == 105);
static_assert(static_cast<std::uint32_t>(AllegrexOp::bc1tl) == 109);
static_assert(static_cast<std::uint32_t>(AllegrexOp::bvtl) == 113);
static_assert(static_cast<std::uint32_t>(AllegrexOp::vfim_s) == 118);
static_assert(static_cast<std::uint32_t>(AllegrexOp::vf2h) == 120);
static_assert(static_cast<std::uint32_t>(AllegrexOp::vocp) == 129);
static_assert(static_cast<std::uint32_t>(AllegrexOp::vtfm) == 132);
static_assert(static_cast<std::uint32_t>(AllegrexOp::vcmp) == 138);
static_assert(static_cast<std::uint32_t>(AllegrexOp::vcrsp_qmul) == 145);
static_assert(static_cast<std::uint32_t>(AllegrexOp::sv_q) == 149);
static_assert(static_cast<std::uint32_t>(AllegrexOp::vsocp) == 151);
static_assert(static_cast<std::uint32_t>(AllegrexOp::break_) == 153);
// Keeps unknown as the highest number, so a table of allegrex_op_count entries has a slot for it.
// A new op has to go before unknown, and the count must grow with it.
static_assert(static_cast<std::uint32_t>(AllegrexOp::unknown) + 1 == allegrex_op_count);

}  // namespace kestle
