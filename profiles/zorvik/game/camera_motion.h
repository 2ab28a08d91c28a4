#pragma once

// Camera input from every device, gathered between flips: per source a
// rate (the right stick) integrated over time, and turns added directly
// (mouse, touch). The camera takes the sum once a flip. Emulation thread.

#include <cstdint>

namespace zorvik::camera {

// 0: right stick rate; 1: no producer; 2: mouse; 3: touch drag. Above 3: ignored.
using Source = std::uint32_t;

struct Rate {
    float x = 0.0f;
    float y = 0.0f;
};

struct Turn {
    float x = 0.0f;  // degrees
    float y = 0.0f;
    bool x_moved = false;
    bool y_moved = false;
};

void add_motion(Source s, float dx, float dy);
void set_rate(Source s, float x, float y);
Rate rate(Source s);
// Integrates the rates over at most 0.1 s of `seconds`.
void advance(float seconds, float degrees_per_second);
Turn peek(Source s);
Turn take(Source s);
// The rate turn and every source's turn, summed; all of them cleared, rates kept.
Turn take();
void discard();
void reset();

}  // namespace zorvik::camera
