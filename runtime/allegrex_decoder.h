#pragma once

// Decoding of one Allegrex instruction word (MIPS32 with the PSP's own
// additions and the VFPU) into an operation, its raw fields and a mnemonic.
// Pure: no state, no failure; words outside the decoded set become one of
// the two undecoded operations, whose mnemonic names the opcode group.

#include <cstdint>
#include <string>

namespace kestle {

// The numbering is fixed: the interpreter and the program analysis index
// tables by it, and has_delay_slot/is_control_flow test ranges of it.
enum class AllegrexOp : std::uint32_t {
    nop = 0,
    addiu = 1, slti, sltiu, andi, ori, xori, lui,
    add = 8, addu, sub, subu, and_, or_, xor_, nor, slt, sltu, max, min,
    movz = 20, movn,
    sll = 22, srl, sra, rotr, sllv, srlv, srav, rotrv,
    clz = 30, clo,
    ext = 32, ins, seb, seh, bitrev, wsbh, wsbw,
    sync = 39,
    lw = 40, lwl, lwr, sw, swl, swr, lh, lhu, sh, lb, lbu, sb, lwc1, swc1, cache,
    beq = 55, bne, beql, bnel, blez, bgtz, blezl, bgtzl,
    bltz = 63, bgez, bltzl, bgezl, bltzal, bgezal, bltzall, bgezall,
    j = 71, jal, jr, jalr,
    mfhi = 75, mflo, mthi, mtlo,
    mult = 79, multu, div, divu, madd, maddu, msub, msubu,
    mfc1 = 87, mtc1, cfc1, ctc1,
    add_s = 91, sub_s, mul_s, div_s, sqrt_s, abs_s, mov_s, neg_s,
    round_w_s = 99, trunc_w_s, ceil_w_s, floor_w_s, cvt_w_s, cvt_s_w, c_cond_s,
    bc1f = 106, bc1t, bc1fl, bc1tl,
    bvf = 110, bvt, bvfl, bvtl,
    mfv = 114, mtv,
    vpfx = 116,             // vpfxs / vpfxt / vpfxd
    viim_s = 117, vfim_s,
    vh2f = 119, vf2h,
    vf2i = 121,             // vf2in / vf2iz / vf2iu / vf2id
    vi2f = 122,
    vx2i = 123,             // vuc2i / vc2i / vus2i / vs2i
    vmidt = 124, vmmov, vmzero_one, vidt, vcst, vocp,
    vfad_avg = 130,
    vrot = 131, vtfm,
    vzero_one = 133,
    varith = 134,           // vadd / vsub / vdiv / vmul
    vscl = 135, vdot, vhdp, vcmp,
    vminmax = 139,
    vcompare3 = 140,        // vscmp / vsge / vslt
    vcmov = 141,            // vcmovt / vcmovf
    vunary = 142,           // vmov, vabs, vneg, vsat0, vsat1, vrcp, ... vrexp2
    vmmul = 143, vmscl, vcrsp_qmul,
    lv_s = 146, sv_s, lv_q, sv_q,
    vsgn = 150, vsocp,
    syscall = 152, break_,
    vflush = 154,           // every word of primary opcode 63
    vfpu_undecoded = 155,
    unknown = 156,
};

inline constexpr std::uint32_t allegrex_op_count = 157;

struct DecodedInstruction {
    AllegrexOp op = AllegrexOp::unknown;
    std::uint32_t word = 0;
    std::uint32_t rs = 0;      // bits 21-25
    std::uint32_t rt = 0;      // bits 16-20
    std::uint32_t rd = 0;      // bits 11-15
    std::uint32_t sa = 0;      // bits 6-10
    std::uint16_t imm = 0;     // bits 0-15, sign-extended by users that want it
    std::uint32_t target = 0;  // bits 0-25
    std::string mnemonic;

    // Integer branches and jumps, and the FPU and VFPU condition branches.
    bool has_delay_slot() const noexcept {
        const auto v = static_cast<std::uint32_t>(op);
        return (v >= static_cast<std::uint32_t>(AllegrexOp::beq) && v <= static_cast<std::uint32_t>(AllegrexOp::jalr)) ||
               (v >= static_cast<std::uint32_t>(AllegrexOp::bc1f) && v <= static_cast<std::uint32_t>(AllegrexOp::bvtl));
    }
    // syscall leaves the code stream too; break does not count.
    bool is_control_flow() const noexcept { return has_delay_slot() || op == AllegrexOp::syscall; }
};

DecodedInstruction decode_allegrex(std::uint32_t word);

// The operation alone, without building the mnemonic: what the interpreter
// needs on its hot path.
AllegrexOp decode_allegrex_op(std::uint32_t word);

}  // namespace kestle
