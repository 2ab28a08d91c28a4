#pragma once

// Shared between the interpreter's own files only.

#include "runtime/allegrex_decoder.h"
#include "runtime/cpu_context.h"
#include "runtime/guest_memory.h"
#include "runtime/types.h"

namespace kestle {

class Runtime;

namespace interpreter_detail {

// Carries out one VFPU instruction (the moves, prefixes, immediates, VFPU
// loads and stores, the vector, matrix and conversion operations, and every
// word of primary opcode 63). False when the run cannot go on; the runtime
// has then been told why.
bool execute_vfpu_instruction(Runtime& runtime, AllegrexContext& ctx, GuestMemory::AotFastView& memory,
                              AllegrexOp op, u32 word, u32 pc);

}  // namespace interpreter_detail
}  // namespace kestle
