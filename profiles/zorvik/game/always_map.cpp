/*
 * Makes the guest function at has_map_address return 1 while the always_map setting is on. The
 * hook goes in only where the expected instruction words are found, and passes other calls to the
 * function registered before it.
 */
#include "profiles/zorvik/game/always_map.h"

#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::camera {

namespace {

constexpr int reg_v0 = 2, reg_ra = 31;

bool code_matched = false;
kestle::RecompiledFunction previous = nullptr;

void has_map_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    // The setting is read on every call, so switching it acts at once.
    if (ctx.pc != has_map_address || !settings::current().always_map) {
        previous(runtime, ctx);
        return;
    }
    // Sets the return value, then continues at the return address, so the guest function's body is
    // skipped.
    ctx.gpr[reg_v0] = 1;
    ctx.pc = ctx.gpr[reg_ra];
}

}  // namespace

void prepare_always_map(kestle::Runtime& runtime) {
    const kestle::GuestMemory& memory = runtime.memory();
    if (memory.raw_pointer(has_map_address, 64) == nullptr || memory.load32(has_map_address) != 0x27BDFFF0 ||
        memory.load32(0x08844638) != 0x2405035F) {
        return;
    }
    // Set before the lookup below, so it can be true although no hook was installed.
    code_matched = true;
    previous = runtime.function_at(has_map_address);
    if (previous == nullptr) return;
    runtime.register_function(has_map_address, has_map_hook, "zorvik_has_map");
}

bool game_code_matched() { return code_matched; }

}  // namespace zorvik::camera
