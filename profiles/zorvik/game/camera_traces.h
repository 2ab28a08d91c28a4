#pragma once

// Developer traces of the analog camera: each variable names a file, opened
// on first use and kept open for the run.
//   ZORVIK_TRACE_CAMERA_MODES: a line per flip and per call of the rotation helper
//   ZORVIK_TRACE_CAMERA_STATE: a line per follow update of the rotation hook
//   ZORVIK_TRACE_AIM: a line per aim update and per pointer aim shown anew

#include <cstdint>
#include <ostream>

#include "runtime/runtime.h"

namespace zorvik::camera::detail {

// Null when the variable is not set (or the file cannot be opened).
std::ostream* camera_modes_trace();
std::ostream* camera_state_trace();
std::ostream* aim_trace();

void trace_flip(std::ostream& out, const kestle::GuestMemory& memory, std::uint64_t frame, std::uint32_t camera);
// The helper's call from `ra`; with `hunter` non-zero its words are listed too.
void trace_call(std::ostream& out, const kestle::GuestMemory& memory, std::uint64_t frame,
                const kestle::AllegrexContext& ctx, std::uint32_t hunter);

struct FollowStateLine {
    std::uint64_t frame;
    std::uint32_t camera;
    bool analog;
    float turn_x, turn_y;
    std::uint16_t target_yaw, filtered_yaw;
    float eye_height, eye_distance, look_at;
    bool anchored;
    float anchored_angle;
    bool recentring, pitch_buttons;
    float written_height, written_distance;
};
void trace_follow_state(const FollowStateLine& line);

}  // namespace zorvik::camera::detail
