#pragma once

// The game can run with a fan patch whose code lives in guest RAM from
// 0x08A35910 to 0x08A3FFFF and which places jumps into the game's code at
// run time. Translated code carries the unpatched instructions, so at the few
// sites the patch rewrites it first asks this hook whether the live word is
// one of the patch's jumps, and if so lets the interpreter follow it.
//
// Both functions are exported to overlay libraries by name: the library of
// the module "lobby_task" holds its own copy of the hook and calls
// prepare_tesk_overlay. Keep their names and arguments.

#include <cstdint>

#include "runtime/cpu_context.h"
#include "runtime/guest_memory.h"

namespace kestle {
class Runtime;
}

namespace zorvik {

// pc: the site, the instruction before which translated code calls the hook.
// True when the hook executed the live jump (with its delay slot) and set
// ctx.pc: the caller returns to the dispatcher at once. False: nothing was
// changed and the caller goes on with its own code.
bool follow_tesk_gather_hook(kestle::Runtime& rt, kestle::AllegrexContext& ctx,
                             kestle::GuestMemory::AotFastView& view, std::uint32_t pc);

// When the patch is about to handle one of the files it rewrites, installs
// the library for overlay slot 0 while the image is still as the game loaded
// it, so its code hash still matches.
void prepare_tesk_overlay(kestle::Runtime& rt, const kestle::AllegrexContext& ctx);

}  // namespace zorvik
