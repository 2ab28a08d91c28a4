/*
 * Turns one decoded guest instruction into lines of C++ source text. lower_instruction chooses by
 * opcode, builds operand expressions with gpr and fpr, appends statements to a CodeText and tells
 * its caller through Lowered whether control goes on, may return or has returned. Two switches
 * shared by the whole file, register copies and words standing alone, shape the text; they are
 * read as each piece is made, so they must be set beforehand. The text uses names such as ctx, rt,
 * fast and r, which the code around it has to declare. VFPU instructions are handed to
 * lower_vfpu_instruction.
 */
#include "tools/aotgen/instruction_lowering.h"

#include "runtime/cpu_context.h"

namespace kestle::aotgen {

namespace {

using Op = AllegrexOp;

// The effective address rs + simm; with rs = r0 a constant.
std::string address(const DecodedInstruction& insn) {
    // The offset is a u32, so negative ones work by wrapping: rs = r5 with imm 0xFFFC adds
    // 0xFFFFFFFC, which is r5 - 4.
    const u32 offset = sign_extend16(insn.imm);
    if (insn.rs == 0) {
        return hex_literal(offset);
    }
    if (offset == 0) {
        return gpr(insn.rs);
    }
    return gpr(insn.rs) + " + " + hex_literal(offset);
}

namespace {
// True names registers as locals (g5, f5); false names their storage directly (r[5], ctx.fpr[5]).
// The setting belongs to the process, not to a CodeText, so text for one function must not be made
// under both values.
bool register_copies = true;
// Whether each word's code stands alone between barriers, where the compiler
// combines nothing across words.
bool words_alone = false;

// Without copies a view access's slow path is an ordinary call (the part
// names the tag `plain`): there is nothing in host registers to keep.
std::string plain_slow_call() { return register_copies ? std::string() : std::string(", plain"); }
}  // namespace

// The view call of a load of `width` ("8", "16", "32", "_float"): near
// `base` when there is one, which reads rs + simm as base + simm plus the
// rest, rs - base.
std::string load_access(const DecodedInstruction& insn, const char* width, u32 base) {
    // Base 0 means no base was given. Loads relative to r0 or to the base itself gain nothing from
    // the near form and use the ordinary one.
    if (base == 0 || insn.rs == 0 || base == insn.rs) {
        return std::string("fast.aot_load") + width + "(" + address(insn) + plain_slow_call() + ")";
    }
    // For lw r2, 8(r5) with base r4 the call gets g4 + 8 and the rest g5 - g4, which together make
    // g5 + 8.
    const u32 offset = sign_extend16(insn.imm);
    const std::string near = offset == 0 ? gpr(base) : gpr(base) + " + " + hex_literal(offset);
    return std::string("fast.aot_load") + width + "_near(" + near + ", " + gpr(insn.rs) + " - " + gpr(base) + ")";
}

// The parentheses enclose the whole value, so a compound expression is converted as one.
std::string signed_of(const std::string& value) { return "static_cast<s32>(" + value + ")"; }
// FPU copies are floats: arithmetic reads and writes them as they are, and
// only moves of bits (mfc1, mtc1, lwc1, swc1, the word conversions) convert.
std::string fpr_bits(u32 n) { return "std::bit_cast<u32>(" + fpr(n) + ")"; }
void set_fpr_bits(CodeText& out, u32 n, const std::string& bits) { set_fpr(out, n, "std::bit_cast<float>(" + bits + ")"); }

// Bit 0 of the condition accepts unordered operands, bit 1 equal ones and bit 2 a smaller s; 6 is
// thus "ordered and less or equal". Bit 3 is dropped, so 8 to 15 compare like 0 to 7. The text
// relies on s, t and u, which the compare case declares before using it.
std::string fpu_condition(u32 cond) {
    switch (cond & 7u) {
    case 0: return "false";
    case 1: return "u";
    case 2: return "!u && s == t";
    case 3: return "u || s == t";
    case 4: return "!u && s < t";
    case 5: return "u || s < t";
    case 6: return "!u && s <= t";
    default: return "u || s <= t";
    }
}

// HI:LO plus or minus the product of rs and rt, modulo 2^64.
void multiply_accumulate(CodeText& out, const DecodedInstruction& insn, bool is_signed, bool add) {
    // The braces give p, acc and sum a scope of their own, so several of these can follow one
    // another in one function.
    out.open("{");
    if (is_signed) {
        out.line(format("const u64 p = static_cast<u64>(static_cast<s64>(static_cast<s32>(%s)) * "
                        "static_cast<s64>(static_cast<s32>(%s)));",
                        gpr(insn.rs).c_str(), gpr(insn.rt).c_str()));
    } else {
        out.line(format("const u64 p = static_cast<u64>(%s) * static_cast<u64>(%s);", gpr(insn.rs).c_str(),
                        gpr(insn.rt).c_str()));
    }
    // HI and LO are joined before either is written, so the carry gets across: HI:LO =
    // 0:0xFFFFFFFF plus 1 gives LO 0 and HI 1.
    out.line("const u64 acc = (static_cast<u64>(ctx.hi) << 32) | ctx.lo;");
    out.line(add ? "const u64 sum = acc + p;" : "const u64 sum = acc - p;");
    out.line("ctx.lo = static_cast<u32>(sum);");
    out.line("ctx.hi = static_cast<u32>(sum >> 32);");
    out.close();
}

}  // namespace

// Goes ahead of a call into the runtime that needs the current register values in the context.
void call_out(CodeText& out) {
    out.line(kWriteBack);
}

void leave(CodeText& out, const std::string& value) {
    // The write-back comes before the return, because local register copies are gone once the
    // function is left.
    out.line(kWriteBack);
    out.line("return " + value + ";");
}

// The narrowing to s16 ignores higher bits of imm: 0x7FFF stays 0x00007FFF, while 0x8000 becomes
// 0xFFFF8000.
u32 sign_extend16(u32 imm) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(imm & 0xFFFFu))); }


// Affects only text made afterwards; expressions already built keep the form they had.
void use_register_copies(bool copies) { register_copies = copies; }
void lower_words_alone(bool alone) { words_alone = alone; }
bool uses_register_copies() { return register_copies; }

std::string gpr(u32 n) {
    // r0 is a constant in either mode, so the result is not assignable and writes must go through
    // set_gpr, which drops them.
    if (n == 0) return "0u";
    return register_copies ? format("g%u", n) : format("r[%u]", n);
}
std::string fpr(u32 n) {
    // Without copies this is a converted value and cannot be assigned to; set_fpr writes the
    // storage in its own way.
    return register_copies ? format("f%u", n) : format("std::bit_cast<float>(ctx.fpr[%u])", n);
}

// For r0 the value expression disappears entirely. One that has to run for its effect needs
// set_gpr_effect instead.
void set_gpr(CodeText& out, u32 n, const std::string& value) {
    if (n != 0) {
        // A move of a register onto itself (movn rd, rd, rt) changes nothing,
        // and compilers warn about the self-assignment.
        if (value != gpr(n)) out.line(gpr(n) + " = " + value + ";");
    }
}

void set_gpr_effect(CodeText& out, u32 n, const std::string& value) {
    if (n != 0) {
        set_gpr(out, n, value);
    } else {
        // The cast to void keeps the evaluation, such as a memory access, while throwing the
        // result away.
        out.line(format("(void)(%s);", value.c_str()));
    }
}

void set_fpr(CodeText& out, u32 n, const std::string& value) {
    // As for the integer registers: mov.s onto itself writes nothing.
    if (value == fpr(n)) return;
    // The context stores FPU registers as u32 bits, so without copies the float is converted back
    // on its way in.
    if (register_copies) {
        out.line(format("f%u = %s;", n, value.c_str()));
    } else {
        out.line(format("ctx.fpr[%u] = std::bit_cast<u32>(%s);", n, value.c_str()));
    }
}

void reload_registers(CodeText& out) { out.line(kReloadMarker); }

// The emitted text ends with a return, so callers must report Lowered::always_returns and add
// nothing after it in the same block.
void emit_unsupported(CodeText& out, u32 pc, u32 word, const std::string& detail) {
    call_out(out);
    out.line(format("rt.unsupported(%s, %s, %s);", hex_literal(pc).c_str(), hex_literal(word).c_str(),
                    string_literal(detail).c_str()));
    out.line("return 0u;");
}

std::string not_lowered_detail(const DecodedInstruction& insn) {
    if (insn.op == Op::break_) {
        return "guest break trap";
    }
    return insn.mnemonic + " not lowered yet";
}

// Unaligned, FPU and VFPU accesses are left out and keep their ordinary form. The list has to
// match the switch in shared_slow_access, whose default writes a word store: an operation added
// here alone would come out as sw.
bool has_shared_slow_access(const DecodedInstruction& insn) {
    switch (insn.op) {
    case Op::lb:
    case Op::lbu:
    case Op::lh:
    case Op::lhu:
    case Op::lw:
    case Op::sb:
    case Op::sh:
    case Op::sw: return true;
    default: return false;
    }
}

namespace {
// The access of `insn` as one test inline and the part's shared slow call.
// With a `slow_jump` the test is written out (KESTLE_AOT_SLOW_UNLESS) with
// that jump: the statement expression always gives true, so the goto after
// it is the test's own way, written as the other accesses write it.
void shared_slow_access(CodeText& out, const DecodedInstruction& insn, u32 slot, const std::string& slow_jump) {
    // The signed types of lb and lh carry the sign extension, so no cast is written around the
    // access. Registers are named r[n] directly because lower_instruction comes here only when
    // there are no copies.
    const char* type = "u32";
    bool load = true;
    switch (insn.op) {
    case Op::lb: type = "s8"; break;
    case Op::lbu: type = "u8"; break;
    case Op::lh: type = "s16"; break;
    case Op::lhu: type = "u16"; break;
    case Op::lw: break;
    case Op::sb: type = "u8"; load = false; break;
    case Op::sh: type = "u16"; load = false; break;
    default: load = false; break;
    }
    // A load into r0 still accesses memory, so a bad address still faults.
    const std::string to = insn.rt == 0 ? std::string("slow_sink") : format("r[%u]", insn.rt);
    if (!slow_jump.empty()) {
        const u32 offset = sign_extend16(insn.imm);
        const std::string off = insn.rs == 0 ? format("fast.aot_offset_of(%s)", hex_literal(offset).c_str())
                                             : format("fast.aot_offset_at<%u>(r, %s)", insn.rs, hex_literal(offset).c_str());
        // The slot is set ahead of the bound test, because the jump inside that test leaves for
        // slow_access at once.
        std::string text = format("if (!({ fast.set_slow_slot<%uu>(slow_slot); const u64 off = %s; ", slot, off.c_str());
        text += format("KESTLE_AOT_SLOW_UNLESS(off, fast.aot_%s_bound(), slow_slot, \"%s\", slow_access); ", load ? "load" : "store",
                       slow_jump.c_str());
        // The access follows the bound test inside the same expression, so a failed test leaves
        // before memory or the destination is touched.
        if (load) {
            text += format("%s = fast.aot_read_at<%s>(off); ", to.c_str(), type);
        } else {
            text += format("fast.aot_write_at<%s>(off, %s); ", type, gpr(insn.rt).c_str());
        }
        out.line(text + "true; })) goto slow_access;");
        return;
    }
    if (load) {
        out.line(format("if (!fast.aot_try_load<%s, %uu>(%s, %s, slow_slot)) goto slow_access;", type, slot,
                        address(insn).c_str(), to.c_str()));
    } else {
        out.line(format("if (!fast.aot_try_store<%s, %uu>(%s, %s, slow_slot)) goto slow_access;", type, slot,
                        address(insn).c_str(), gpr(insn.rt).c_str()));
    }
}
}  // namespace

Lowered lower_instruction(CodeText& out, const DecodedInstruction& insn, u32 pc, u32 address_base,
                          u32 shared_slow_slot, const std::string& slow_jump) {
    // All three conditions must hold. With register copies the slot is ignored and the ordinary
    // access is written; in the shared form address_base has no part.
    if (shared_slow_slot != kNoSharedSlow && !register_copies && has_shared_slow_access(insn)) {
        shared_slow_access(out, insn, shared_slow_slot, slow_jump);
        return Lowered::falls_through;
    }
    const u32 w = insn.word;
    const u32 rs = insn.rs;
    const u32 rtf = insn.rt;
    const u32 rd = insn.rd;
    const u32 sa = insn.sa;
    // Arithmetic, comparisons and addresses take the sign-extended immediate, the logical
    // operations and lui the plain one. For imm 0xFFFF addiu adds 0xFFFFFFFF while andi masks with
    // 0xFFFF.
    const u32 simm = sign_extend16(insn.imm);
    const u32 zimm = insn.imm;
    // S and T are source text, not values: the register is read when the generated line runs.
    const std::string S = gpr(rs);
    const std::string T = gpr(rtf);
    // FPU operands: fd = sa, fs = rd, ft = rt.
    const u32 fd = sa;
    const u32 fs = rd;
    const u32 ft = rtf;

    switch (insn.op) {
    case Op::nop:
    case Op::cache: return Lowered::falls_through;

    case Op::addiu: set_gpr(out, rtf, S + " + " + hex_literal(simm)); break;
    case Op::slti:
        // The immediate is printed as a signed decimal, so 0xFFFF compares against -1.
        set_gpr(out, rtf, format("%s < %d ? 1u : 0u", signed_of(S).c_str(), static_cast<s32>(simm)));
        break;
    case Op::sltiu:
        // No unsigned value is below 0, so that comparison is a constant. Otherwise the
        // sign-extended immediate is compared unsigned: imm 0xFFFF means 0xFFFFFFFF.
        set_gpr(out, rtf, simm == 0 ? std::string("0u") : format("%s < %s ? 1u : 0u", S.c_str(), hex_literal(simm).c_str()));
        break;
    case Op::andi: set_gpr(out, rtf, S + " & " + hex_literal(zimm)); break;
    case Op::ori: set_gpr(out, rtf, S + " | " + hex_literal(zimm)); break;
    case Op::xori: set_gpr(out, rtf, S + " ^ " + hex_literal(zimm)); break;
    case Op::lui: set_gpr(out, rtf, hex_literal(zimm << 16)); break;

    // Trapping forms: on overflow the destination stays as it was.
    case Op::add:
    case Op::sub:
        // The context's form reads its operands from the context.
        out.line(kWriteBack);
        out.open(format("if (!ctx.execute_signed_%s(%u, %u, %u)) {", insn.op == Op::add ? "add" : "sub", rd, rs, rtf));
        out.line(format("rt.arithmetic_overflow(%s, %s);", hex_literal(pc).c_str(), hex_literal(w).c_str()));
        out.line("return 0u;");
        out.close();
        // The context's form leaves its result in the context, so the local copy has to be
        // refreshed or later lines would use the old value. r0 has no copy.
        if (rd != 0 && register_copies) {
            out.line(format("g%u = r[%u];", rd, rd));
        }
        // The overflow branch returns from the generated function, while the normal path goes on.
        return Lowered::may_return;

    case Op::addu: set_gpr(out, rd, S + " + " + T); break;
    case Op::subu: set_gpr(out, rd, S + " - " + T); break;
    case Op::and_: set_gpr(out, rd, S + " & " + T); break;
    case Op::or_: set_gpr(out, rd, S + " | " + T); break;
    case Op::xor_: set_gpr(out, rd, S + " ^ " + T); break;
    case Op::nor: set_gpr(out, rd, "~(" + S + " | " + T + ")"); break;
    // A register compared with itself is a constant (and compilers warn about the comparison).
    case Op::slt: set_gpr(out, rd, rs == rtf ? "0u" : signed_of(S) + " < " + signed_of(T) + " ? 1u : 0u"); break;
    // Nothing unsigned is below r0, so that case is constant as well.
    case Op::sltu: set_gpr(out, rd, rs == rtf || rtf == 0 ? "0u" : S + " < " + T + " ? 1u : 0u"); break;
    case Op::max: set_gpr(out, rd, rs == rtf ? S : signed_of(S) + " > " + signed_of(T) + " ? " + S + " : " + T); break;
    case Op::min: set_gpr(out, rd, rs == rtf ? S : signed_of(S) + " < " + signed_of(T) + " ? " + S + " : " + T); break;
    case Op::movz:
        // set_gpr writes nothing for r0, which would leave an empty if behind.
        if (rd != 0) {
            out.open(format("if (%s == 0u) {", T.c_str()));
            set_gpr(out, rd, S);
            out.close();
        }
        break;
    case Op::movn:
        if (rd != 0) {
            out.open(format("if (%s != 0u) {", T.c_str()));
            set_gpr(out, rd, S);
            out.close();
        }
        break;

    case Op::sll:
        // Only a shift by 1 to 3 from one register into another uses the helper; shifts in place,
        // shifts of r0 and other amounts are written with the plain operator.
        if (words_alone && rd != rtf && rtf != 0 && sa >= 1 && sa <= 3) {
            set_gpr(out, rd, format("kestle::GuestMemory::AotPartView::aot_shift_left<%u>(%s)", sa, T.c_str()));
        } else {
            set_gpr(out, rd, format("%s << %u", T.c_str(), sa));
        }
        break;
    case Op::srl: set_gpr(out, rd, format("%s >> %u", T.c_str(), sa)); break;
    // The signed operand makes the shift copy the sign bit: 0x80000000 by 4 gives 0xF8000000.
    case Op::sra: set_gpr(out, rd, format("static_cast<u32>(%s >> %u)", signed_of(T).c_str(), sa)); break;
    case Op::rotr: set_gpr(out, rd, format("std::rotr(%s, %u)", T.c_str(), sa)); break;
    // Only the low five bits count, so an amount of 33 shifts by 1. Without the mask, amounts
    // above 31 would be undefined in C++.
    case Op::sllv: set_gpr(out, rd, format("%s << (%s & 31u)", T.c_str(), S.c_str())); break;
    case Op::srlv: set_gpr(out, rd, format("%s >> (%s & 31u)", T.c_str(), S.c_str())); break;
    case Op::srav:
        set_gpr(out, rd, format("static_cast<u32>(%s >> (%s & 31u))", signed_of(T).c_str(), S.c_str()));
        break;
    case Op::rotrv: set_gpr(out, rd, format("std::rotr(%s, static_cast<int>(%s & 31u))", T.c_str(), S.c_str())); break;
    // countl_zero is defined for zero and gives 32, so no special case is needed.
    case Op::clz: set_gpr(out, rd, format("static_cast<u32>(std::countl_zero(%s))", S.c_str())); break;
    case Op::clo: set_gpr(out, rd, format("static_cast<u32>(std::countl_one(%s))", S.c_str())); break;

    case Op::ext: {
        // rd holds the field size minus one and sa its lowest bit: rd = 7 gives mask 0xFF. A full
        // 32-bit field is set apart because 1u << 32 is undefined.
        const u32 mask = rd == 31 ? 0xFFFFFFFFu : (1u << (rd + 1)) - 1u;
        set_gpr(out, rtf, format("(%s >> %u) & %s", S.c_str(), sa, hex_literal(mask).c_str()));
        break;
    }
    case Op::ins:
        // With msb below pos the instruction changes nothing.
        if (rd >= sa) {
            // rd is the highest bit of the field and sa the lowest. For sa = 8 and rd = 15 the
            // width is 8 and the mask 0xFF; rt keeps its bits under 0xFFFF00FF and the low byte of
            // rs goes into bits 8 to 15.
            const u32 width = rd - sa + 1;
            const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
            set_gpr(out, rtf,
                    format("(%s & %s) | ((%s & %s) << %u)", T.c_str(), hex_literal(~(mask << sa)).c_str(), S.c_str(),
                           hex_literal(mask).c_str(), sa));
        }
        break;
    case Op::seb: set_gpr(out, rd, format("static_cast<u32>(static_cast<s32>(static_cast<s8>(%s)))", T.c_str())); break;
    case Op::seh:
        set_gpr(out, rd, format("static_cast<u32>(static_cast<s32>(static_cast<s16>(%s)))", T.c_str()));
        break;
    case Op::bitrev: set_gpr(out, rd, format("kestle::reverse_bits32(%s)", T.c_str())); break;
    case Op::wsbh:
        // Swaps the bytes inside each half: 0x11223344 becomes 0x22114433.
        set_gpr(out, rd, format("((%s & 0x00FF00FFu) << 8) | ((%s >> 8) & 0x00FF00FFu)", T.c_str(), T.c_str()));
        break;
    case Op::wsbw:
        // Reverses all four bytes: 0x11223344 becomes 0x44332211.
        set_gpr(out, rd,
                format("(%s >> 24) | ((%s >> 8) & 0x0000FF00u) | ((%s << 8) & 0x00FF0000u) | (%s << 24)", T.c_str(),
                       T.c_str(), T.c_str(), T.c_str()));
        break;
    case Op::sync: out.line("rt.memory().memory_barrier();"); break;

    // Loads access memory also for r0, so a bad address still faults.
    case Op::lb:
        // The inner s8 cast brings in the sign: a byte of 0x80 arrives as 0xFFFFFF80.
        set_gpr_effect(out, rtf,
                       "static_cast<u32>(static_cast<s32>(static_cast<s8>(" + load_access(insn, "8", address_base) + ")))");
        break;
    case Op::lbu: set_gpr_effect(out, rtf, "static_cast<u32>(" + load_access(insn, "8", address_base) + ")"); break;
    case Op::lh:
        set_gpr_effect(out, rtf,
                       "static_cast<u32>(static_cast<s32>(static_cast<s16>(" + load_access(insn, "16", address_base) + ")))");
        break;
    case Op::lhu: set_gpr_effect(out, rtf, "static_cast<u32>(" + load_access(insn, "16", address_base) + ")"); break;
    case Op::lw: set_gpr_effect(out, rtf, load_access(insn, "32", address_base)); break;
    // The old value of rt is passed along because an unaligned load replaces only part of the
    // register; lwr does the same for the other part.
    case Op::lwl: set_gpr_effect(out, rtf, "rt.memory().aot_load_word_left(" + address(insn) + ", " + T + ")"); break;
    case Op::lwr: set_gpr_effect(out, rtf, "rt.memory().aot_load_word_right(" + address(insn) + ", " + T + ")"); break;
    case Op::sb: out.line("fast.aot_store8(" + address(insn) + ", static_cast<u8>(" + T + ")" + plain_slow_call() + ");"); break;
    case Op::sh: out.line("fast.aot_store16(" + address(insn) + ", static_cast<u16>(" + T + ")" + plain_slow_call() + ");"); break;
    case Op::sw: out.line("fast.aot_store32(" + address(insn) + ", " + T + plain_slow_call() + ");"); break;
    case Op::swl: out.line("rt.memory().aot_store_word_left(" + address(insn) + ", " + T + ");"); break;
    case Op::swr: out.line("rt.memory().aot_store_word_right(" + address(insn) + ", " + T + ");"); break;
    // f0 is an ordinary register, unlike r0, so the load needs no form that discards its result.
    case Op::lwc1: set_fpr(out, rtf, load_access(insn, "_float", address_base)); break;
    case Op::swc1: out.line("fast.aot_store_float(" + address(insn) + ", " + fpr(rtf) + plain_slow_call() + ");"); break;

    // HI and LO have no local copies; they are used through ctx in either register mode.
    case Op::mfhi: set_gpr(out, rd, "ctx.hi"); break;
    case Op::mflo: set_gpr(out, rd, "ctx.lo"); break;
    case Op::mthi: out.line("ctx.hi = " + S + ";"); break;
    case Op::mtlo: out.line("ctx.lo = " + S + ";"); break;
    case Op::mult:
        out.open("{");
        // Both factors are widened with their sign before multiplying: -2 times 3 gives LO
        // 0xFFFFFFFA and HI 0xFFFFFFFF.
        out.line(format("const u64 p = static_cast<u64>(static_cast<s64>(static_cast<s32>(%s)) * "
                        "static_cast<s64>(static_cast<s32>(%s)));",
                        S.c_str(), T.c_str()));
        out.line("ctx.lo = static_cast<u32>(p);");
        out.line("ctx.hi = static_cast<u32>(p >> 32);");
        out.close();
        break;
    case Op::multu:
        out.open("{");
        out.line(format("const u64 p = static_cast<u64>(%s) * static_cast<u64>(%s);", S.c_str(), T.c_str()));
        out.line("ctx.lo = static_cast<u32>(p);");
        out.line("ctx.hi = static_cast<u32>(p >> 32);");
        out.close();
        break;
    case Op::div:
        // Division by zero and INT_MIN / -1 give the hardware's fixed results.
        if (rtf == 0) {
            // A divisor of r0 is known to be zero during translation, so only the fixed result is
            // written and no division by a constant zero appears in the text.
            out.line(format("ctx.lo = static_cast<s32>(%s) < 0 ? 1u : 0xFFFFFFFFu;", S.c_str()));
            out.line("ctx.hi = " + S + ";");
            break;
        }
        out.open("{");
        out.line(format("const u32 s = %s;", S.c_str()));
        out.line(format("const u32 t = %s;", T.c_str()));
        out.open("if (t == 0u) {");
        out.line("ctx.lo = static_cast<s32>(s) < 0 ? 1u : 0xFFFFFFFFu;");
        out.line("ctx.hi = s;");
        // This quotient does not fit in s32 and the division would be undefined in C++, so it must
        // be caught before the general branch.
        out.middle("} else if (s == 0x80000000u && t == 0xFFFFFFFFu) {");
        out.line("ctx.lo = 0x80000000u;");
        out.line("ctx.hi = 0u;");
        out.middle("} else {");
        // C++ truncates toward zero and the remainder takes the sign of the dividend: -7 / 2 gives
        // LO -3 and HI -1.
        out.line("ctx.lo = static_cast<u32>(static_cast<s32>(s) / static_cast<s32>(t));");
        out.line("ctx.hi = static_cast<u32>(static_cast<s32>(s) % static_cast<s32>(t));");
        out.close();
        out.close();
        break;
    case Op::divu:
        // An unsigned quotient fits in 32 bits for any nonzero divisor, so zero is the only
        // special case.
        if (rtf == 0) {
            out.line("ctx.lo = 0xFFFFFFFFu;");
            out.line("ctx.hi = " + S + ";");
            break;
        }
        out.open("{");
        out.line(format("const u32 s = %s;", S.c_str()));
        out.line(format("const u32 t = %s;", T.c_str()));
        out.open("if (t == 0u) {");
        out.line("ctx.lo = 0xFFFFFFFFu;");
        out.line("ctx.hi = s;");
        out.middle("} else {");
        out.line("ctx.lo = s / t;");
        out.line("ctx.hi = s % t;");
        out.close();
        out.close();
        break;
    case Op::madd: multiply_accumulate(out, insn, true, true); break;
    case Op::maddu: multiply_accumulate(out, insn, false, true); break;
    case Op::msub: multiply_accumulate(out, insn, true, false); break;
    case Op::msubu: multiply_accumulate(out, insn, false, false); break;

    // The bits move unchanged, without a numeric conversion: 1.0f arrives as 0x3F800000.
    case Op::mfc1: set_gpr(out, rtf, fpr_bits(rd)); break;
    case Op::mtc1: set_fpr_bits(out, rd, T); break;
    case Op::cfc1:
        // Only control register 31 is carried in the context; reading another one ends the
        // generated path in the unsupported call.
        if (rd != 31) {
            emit_unsupported(out, pc, w, "unsupported CFC1 control register");
            return Lowered::always_returns;
        }
        set_gpr(out, rtf, "ctx.fcr31");
        break;
    case Op::ctc1:
        if (rd != 31) {
            emit_unsupported(out, pc, w, "unsupported CTC1 control register");
            return Lowered::always_returns;
        }
        // The whole register is replaced, so bits outside the write mask become zero instead of
        // keeping their old value.
        out.line(format("ctx.fcr31 = %s & %s;", T.c_str(), hex_literal(AllegrexContext::fcr31_write_mask).c_str()));
        break;

    // Sums and products pin which NaN operand wins, as the interpreter does.
    case Op::add_s: set_fpr(out, fd, "kestle::vfpu_detail::add(" + fpr(fs) + ", " + fpr(ft) + ")"); break;
    case Op::sub_s: set_fpr(out, fd, fpr(fs) + " - " + fpr(ft)); break;
    // Infinity times zero gives the guest's positive default NaN.
    case Op::mul_s: set_fpr(out, fd, "kestle::vfpu_detail::fpu_mul(" + fpr(fs) + ", " + fpr(ft) + ")"); break;
    case Op::div_s: set_fpr(out, fd, fpr(fs) + " / " + fpr(ft)); break;
    case Op::sqrt_s: set_fpr(out, fd, "std::sqrt(" + fpr(fs) + ")"); break;
    // Sign changes work on the bits, so NaN payloads pass unchanged.
    case Op::abs_s: set_fpr_bits(out, fd, fpr_bits(fs) + " & 0x7FFFFFFFu"); break;
    case Op::mov_s: set_fpr(out, fd, fpr(fs)); break;
    case Op::neg_s: set_fpr_bits(out, fd, fpr_bits(fs) + " ^ 0x80000000u"); break;
    case Op::round_w_s:
    case Op::trunc_w_s:
    case Op::ceil_w_s:
    case Op::floor_w_s: {
        // The mode is the distance from round_w_s in the enum, so these four operations must stay
        // adjacent and in the order in which the conversion numbers its modes, 0 to 3.
        const u32 mode = static_cast<u32>(insn.op) - static_cast<u32>(Op::round_w_s);
        set_fpr_bits(out, fd, format("kestle::AllegrexContext::fpu_float_to_word_ct<%u>(%s)", mode, fpr(fs).c_str()));
        break;
    }
    // Any mode outside 0-3 converts by the rounding mode in fcr31.
    case Op::cvt_w_s: set_fpr_bits(out, fd, "ctx.fpu_float_to_word(" + fpr(fs) + ", 4u)"); break;
    // The register holds an integer here, so its bits are read as s32 before converting: bits
    // 0x00000003 give 3.0f.
    case Op::cvt_s_w: set_fpr(out, fd, "static_cast<float>(static_cast<s32>(" + fpr_bits(fs) + "))"); break;
    case Op::c_cond_s: {
        const u32 cond = w & 15u;
        // Conditions 0 and 8 are false for any operands; taking them early avoids declaring s, t
        // and u without a use.
        if ((cond & 7u) == 0) {
            out.line("ctx.set_fpu_condition(false);");
            break;
        }
        out.open("{");
        out.line("const float s = " + fpr(fs) + ";");
        out.line("const float t = " + fpr(ft) + ";");
        // Either operand being NaN makes the pair unordered: condition 4 then gives false and
        // condition 5 true.
        out.line("const bool u = std::isnan(s) || std::isnan(t);");
        out.line("ctx.set_fpu_condition(" + fpu_condition(cond) + ");");
        out.close();
        break;
    }

    case Op::syscall:
    case Op::break_:
    case Op::vfpu_undecoded:
    case Op::unknown:
        emit_unsupported(out, pc, w, not_lowered_detail(insn));
        return Lowered::always_returns;

    default:
        // A range test on the enum: an operation placed between mfv and vsocp goes to the VFPU
        // lowering, whose own Lowered result is passed on. vflush lies outside the range and is
        // tested by itself.
        if (insn.op >= Op::mfv && insn.op <= Op::vsocp) {
            return lower_vfpu_instruction(out, insn, pc);
        }
        if (insn.op == Op::vflush) {
            return lower_vfpu_instruction(out, insn, pc);
        }
        // Branches and jumps never come here: the unit writer carries them out.
        emit_unsupported(out, pc, w, insn.mnemonic + " not lowered yet");
        return Lowered::always_returns;
    }
    // Reached by the cases that break; those whose text can return have left with their own
    // result.
    return Lowered::falls_through;
}

}  // namespace kestle::aotgen
