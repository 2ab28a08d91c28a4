#pragma once

// The motion map: a developer's rules file (ZORVIK_MOTION_MAP) reshapes how
// the hunter moves and attacks. A host function in place of the game's
// set-motion function replaces requested motions; once per displayed frame
// the rules start follow-up motions from button presses, create attacks,
// add a guard, a jump and a dash and blend part shapes. The file is read
// again whenever its last-write time changes. Emulation thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/runtime.h"

namespace zorvik::game {

inline constexpr std::uint32_t set_motion_address = 0x088D85BC;
inline constexpr std::uint32_t make_attack_address = 0x09B5E0F0;

// `previous` handles the set-motion address before the hook (the translated
// unit holding it). Does nothing without ZORVIK_MOTION_MAP, without
// `previous` or without a function at the address.
void prepare_motion_map(kestle::Runtime& runtime, kestle::RecompiledFunction previous);

// Once per displayed frame with the live context.
void motion_map_frame(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

// Each pad read: the buttons as the game is to see them, the buttons the map
// adds (none) and the left stick (128 = centre) for the dash.
std::uint32_t motion_map_pad(std::uint32_t buttons);
std::uint32_t motion_map_buttons();
void motion_map_stick(std::uint8_t x, std::uint8_t y);

// The pending note ("Sword mode"), emptied by taking it.
std::string motion_map_take_note();

// The clock every rule times against, in seconds; the steady clock unless
// replaced. An empty function restores it.
void set_motion_map_clock(std::function<double()> now);

// Drops the hook's state, for a run with a new runtime.
void forget_motion_map();

}  // namespace zorvik::game
