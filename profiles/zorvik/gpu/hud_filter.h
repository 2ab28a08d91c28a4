// Whether HUD hiding drops a through-mode draw, asked by draw submission.
// The game features install the test when they start; without one nothing
// is hidden.
#pragma once

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu::hud {

using HidesTest = bool (*)(u32 command_address, u32 return_address);

// Emulation thread, before any GE work; null removes it.
void set_hides_test(HidesTest test);
bool hides(u32 command_address, u32 return_address);

}  // namespace zorvik::gpu::hud
