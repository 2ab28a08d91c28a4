#pragma once

// Hiding the game's HUD. Fifteen of the game's 2D drawing functions are
// wrapped: before the game's code runs, the guest call stack says whether
// the packet or text belongs to the HUD, and HUD packets are remembered as
// guest address ranges that the renderer's 2D draws are tested against.

#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace zorvik::gpu::hud {

// Once per frame: first-time set-up, the code check and the lazy install.
void frame(kestle::Runtime& runtime, std::uint64_t frames_presented);

// The renderer's test for a through-mode draw (installed by the first frame).
bool hides_draw(std::uint32_t command, std::uint32_t call_return);

bool hidden();
bool active();
bool available();
void set_hidden(bool hide);
void toggle();
void set_free_camera(bool flying);
std::string note_text();
double note_seconds_left();

// Forgets everything, as at start (the environment is read again).
void reset_state();

}  // namespace zorvik::gpu::hud
