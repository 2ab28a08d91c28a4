#pragma once

// Which register copies a unit part needs where. The part's code keeps the
// guest registers in host locals (g1 to g31, f0 to f31); this pass reads the
// code the emitters wrote for the part's slots and works out
// - per slot, the registers live where the part is entered at that slot
//   (only those are loaded from the context there),
// - per write-back point ("@WB@" lines), the registers that may have been
//   written since the copies last matched the context (only those go back),
// - per reload point ("@LOAD@" lines, after a call that may have changed the
//   context), the registers live after it,
// - per guest memory access (a possible guest memory error), the registers
//   the context must hold if an error unwinds through the part there.
// A write-back point and a memory access use the registers they write back,
// so those are always loaded or computed on every path that reaches them.

#include <string>
#include <vector>

#include "runtime/types.h"

namespace kestle::aotgen {

inline constexpr const char* kWriteBackMarker = "@WB@";
inline constexpr const char* kReloadMarker = "@LOAD@";

// Bits 0 to 31: general registers (bit 0 never set); bits 32 to 63: FPU registers.
using RegisterSet = u64;

struct PartRegisters {
    // The part's code with the markers replaced; each guest memory access
    // writes back its registers on its slow path (a view access inside a
    // loop, or with few of them, as its last argument) or before it (any
    // other access), after which they match the context again.
    std::string body;
    // Per slot of the part (first to last), the registers its entry loads.
    std::vector<RegisterSet> entry_loads;
    // The same for the slots' second copies ("cN:"), where the code has one.
    std::vector<RegisterSet> copy_entry_loads;
};

// `body` holds the code of slots first to last - 1 (each starting at its
// label "sN:"), run-on code after the last slot included, and possibly a
// second copy of some slots (labels "cN:"; gotos may name either). A block
// runs on into the block whose label follows it in the text. Throws
// std::runtime_error on code whose shape the pass does not know.
PartRegisters allocate_register_copies(const std::string& body, u32 first, u32 last);

// Statements that store the copies in `set` to the context, resp. load them.
std::string store_registers(RegisterSet set);
std::string load_registers(RegisterSet set);

}  // namespace kestle::aotgen
