#pragma once

// C++ statements for one guest instruction that is not a branch or jump.
// The statements work on the names a unit part provides: `rt` (the
// runtime), `ctx` (the live context), `r` (ctx.gpr), the register copies
// below and `fast` (a local copy of the fast memory view, which guest
// stores cannot alias). Every result is written to the context by the statement
// that makes it. Traps and words that are not carried out report to the
// runtime and end in `return 0u;` (the unit part's "leave the entry").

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
// g31, f0 to f31) next to the context: guest stores could alias the
// context, so reading the context would mean a reload after each one. Every
// write goes to both at once, so the context stays complete; after a call
// that may change the context (a chained call) the copies are reloaded.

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
