#pragma once

// C++ statements for one guest instruction that is not a branch or jump.
// The statements work on the names a unit part provides: `rt` (the
// runtime), `ctx` (the live context), `r` (ctx.gpr), the register copies
// below, `calling` (set while a call out of the part runs) and `fast` (a
// local copy of the fast memory view, which guest stores cannot alias).
// Traps and words that are not carried out report to the runtime and end in
// `return 0u;` (the unit part's "leave the entry").

#include <string>

#include "runtime/allegrex_decoder.h"
#include "runtime/types.h"
#include "tools/aotgen/code_text.h"

namespace kestle::aotgen {

// What the statements of one instruction may do besides falling through.
enum class Lowered {
    falls_through,  // always goes on with the next word
    may_return,     // returns on some paths (a trapping subtract that overflows)
    always_returns, // a trap or a word that is not carried out
};

Lowered lower_instruction(CodeText& out, const DecodedInstruction& insn, u32 pc);

// The VFPU part of lower_instruction (ops mfv to vsocp and vflush).
Lowered lower_vfpu_instruction(CodeText& out, const DecodedInstruction& insn, u32 pc);

// `rt.unsupported(pc, word, detail); return 0u;`
void emit_unsupported(CodeText& out, u32 pc, u32 word, const std::string& detail);

// The text a word gets when it is not carried out by translated code.
std::string not_lowered_detail(const DecodedInstruction& insn);

// Translated code keeps a local copy of every general and FPU register (g1 to
// g31, f0 to f31) and works on the copies alone: guest stores could alias
// the context, so every write to the context would stay a store and every
// read a load. The copies written in a part go back to the context
// (KESTLE_WRITE_BACK, defined per part) wherever anyone can look at it:
// before every return and every call out of the part, and when a guest
// memory error unwinds through the part (so the context holds everything
// written before the faulting instruction). After a call that may change
// the context (a chained call) the copies are reloaded.

// The registers written by the statements emitted since the last reset.
struct WrittenRegisters {
    u32 gpr = 0;  // bit n: general register n
    u32 fpr = 0;  // bit n: FPU register n
};
void reset_written_registers();
WrittenRegisters written_registers();
// The one-line #define of KESTLE_WRITE_BACK() for those registers.
std::string write_back_definition(const WrittenRegisters& written);
inline constexpr const char* kWriteBack = "KESTLE_WRITE_BACK();";
// Before a call out of the part: the copies go back, and an error thrown
// by the callee must not write them again over what the callee left.
void call_out(CodeText& out);
// `return value;` with the copies written back first.
void leave(CodeText& out, const std::string& value);

// Reading general register n: r0 reads as 0.
std::string gpr(u32 n);
// Reading FPU register n's bits.
std::string fpr(u32 n);
// Writing a register (r0 is not written) and its copy.
void set_gpr(CodeText& out, u32 n, const std::string& value);
void set_gpr_effect(CodeText& out, u32 n, const std::string& value);
void set_fpr(CodeText& out, u32 n, const std::string& bits);
// Reloads every copy from the context.
void reload_registers(CodeText& out);

}  // namespace kestle::aotgen
