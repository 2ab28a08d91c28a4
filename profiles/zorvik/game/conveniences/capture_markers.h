#pragma once

// Capture markers: on the quest map, a monster weak enough to be captured
// gets the program's marker in place of the game's own. The game's marker
// function is replaced; markers of one frame are published at the next.

#include <cstdint>
#include <span>

#include "runtime/runtime.h"

namespace zorvik::game {

struct CaptureMarker {
    float x = 0;  // PSP screen space, 0..480
    float y = 0;  // 0..272
    float depth = 0;
};

struct CaptureState {
    std::uint8_t kind = 0;
    std::int16_t health = 0;
    std::int16_t maximum_health = 0;
    std::uint8_t monster_class = 0;
    float capture_fraction = 0;
    bool marked = false;
    bool monster_map = false;
};

void capture_marker_frame(kestle::Runtime& runtime);
std::span<const CaptureMarker> capture_markers();
bool capture_ready(const CaptureState& state);

// Forgets the hook and the lists (a new runtime).
void reset_capture_markers();

}  // namespace zorvik::game
