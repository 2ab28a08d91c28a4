#pragma once

// C++ statements for one guest instruction that is not a branch or jump.
// The statements work on the names a unit part provides: `rt` (the
// runtime), `ctx` (the live context), `r` (ctx.gpr), the register copies
// below and `fast` (a local copy of the fast memory view, which guest stores cannot alias).
// Traps and words that are not carried out report to the runtime and end in
// `return 0u;` (the unit part's "leave the entry").

#include <string>

#include "runtime/allegrex_decoder.h"
#include "runtime/types.h"
#include "tools/aotgen/code_text.h"
#include "tools/aotgen/register_flow.h"

namespace kestle::aotgen {

// What the statements of one instruction may do besides falling through.
enum class Lowered {
    falls_through,  // always goes on with the next word
    may_return,     // returns on some paths (a trapping subtract that overflows)
    always_returns, // a trap or a word that is not carried out
};

// `address_base`, when not 0, is a register that the word before summed into
// this load's base register: the load is written as one near that register
// (GuestMemory::AotPartView::aot_load32_near), which reads the same address.
//
// `shared_slow_slot`, when not kNoSharedSlow, is the index within its part
// of a word that works on the context and goes on with the next slot: an
// integer load or store there leaves its slow way to the part's one shared
// call (`goto slow_access;` with `slow_slot` set, see
// GuestMemory::AotPartView::aot_try_load), which resumes at the next slot.
// A `slow_jump` makes that test's jump the given text (see
// KESTLE_AOT_SLOW_UNLESS in runtime/guest_memory.h).
inline constexpr u32 kNoSharedSlow = 0xFFFFFFFFu;
Lowered lower_instruction(CodeText& out, const DecodedInstruction& insn, u32 pc, u32 address_base = 0,
                          u32 shared_slow_slot = kNoSharedSlow, const std::string& slow_jump = {});
// Whether `insn` is an access that lower_instruction can leave to the shared call.
bool has_shared_slow_access(const DecodedInstruction& insn);

// The VFPU part of lower_instruction (ops mfv to vsocp and vflush).
Lowered lower_vfpu_instruction(CodeText& out, const DecodedInstruction& insn, u32 pc);

// `rt.unsupported(pc, word, detail); return 0u;`
void emit_unsupported(CodeText& out, u32 pc, u32 word, const std::string& detail);

// The text a word gets when it is not carried out by translated code.
std::string not_lowered_detail(const DecodedInstruction& insn);

// Translated code keeps a local copy of every general and FPU register (g1 to
// g31, f0 to f31) and works on the copies alone: guest stores could alias
// the context, so every write to the context would stay a store and every
// read a load. The copies written go back to the context wherever anyone
// can look at it: before every return and every call out of the part (the
// write-back marker, filled in by the register flow pass with what may have
// been written since the copies last matched the context), and where a
// guest memory access leaves its fast path, before the call that can raise
// a guest memory error (the pass adds those stores).
// After a call that may change the context the copies are reloaded (the
// reload marker: the copies live after it).
inline constexpr const char* kWriteBack = kWriteBackMarker;
// Before a call out of the part: the copies go back (the callee reads the
// context, and an error it raises leaves the context as the callee left it).
void call_out(CodeText& out);
// `return value;` with the copies written back first.
void leave(CodeText& out, const std::string& value);

// Whether the statements work on the copies (the default) or on the context
// itself, reading every operand from it and writing every result to it at
// once. Code that runs once per call is smaller without copies: it needs no
// loads where it is entered, no stores where it is left and no write-backs on
// the slow paths of its memory accesses.
void use_register_copies(bool copies);
// Whether the words lowered next stand alone, each between barriers (code on
// the context, word by word): forms that keep the compiler from combining
// words are then smaller and cost nothing.
void lower_words_alone(bool alone);
bool uses_register_copies();

// Reading general register n: r0 reads as 0.
std::string gpr(u32 n);
// A 16-bit immediate as the signed word it stands for.
u32 sign_extend16(u32 imm);
// FPU register n's copy, a float (bit patterns, NaN payloads included, pass
// through float moves unchanged).
std::string fpr(u32 n);
// Writing a register (r0 is not written) and its copy.
void set_gpr(CodeText& out, u32 n, const std::string& value);
void set_gpr_effect(CodeText& out, u32 n, const std::string& value);
void set_fpr(CodeText& out, u32 n, const std::string& value);
// Reloads the copies from the context (those live after this point).
void reload_registers(CodeText& out);

}  // namespace kestle::aotgen
