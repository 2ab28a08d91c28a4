#pragma once

#include <array>
#include <span>

#include "runtime/types.h"

namespace zorvik::gpu {

using kestle::u32;
using kestle::u64;

// The Xbox prompt switch; the frame hook sets it every frame from the
// settings. Read by decoding threads without a lock.
void set_xbox_button_icons(bool on);

// The step every fast or snapshot texture decode runs on its result. On the
// game's 256 x 256 button glyph texture (found by its pixel signature) it
// repaints the face buttons as B, A, Y, X discs and the shoulder labels as LB
// and RB while the switch is on, and captures the top 112 x 16 glyph strip
// either way. Any thread.
void apply_button_icons(u32 width, u32 height, std::span<u32> pixels);

// Copies the captured strip (112 x 16, row-major) into out and returns its
// change counter; 0, leaving out untouched, before the first capture.
u64 button_icons(std::array<u32, 1792>& out);

}  // namespace zorvik::gpu
