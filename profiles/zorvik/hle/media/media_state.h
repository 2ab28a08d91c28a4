#pragma once

// The record the display, controller, GE, audio and SAS modules share.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/media/frame_step_lists.h"

namespace zorvik {

struct AudioChannel {
    bool reserved = false;
    std::uint32_t sample_count = 0;  // frames per output call
    std::uint32_t format = 0;        // bit 4 (0x10): mono, else stereo
    std::uint64_t busy_until = 0;    // virtual microsecond at which the queued sound ends
    std::uint64_t mix_cursor = 0;    // the channel's write position in the sink's frame timeline
};

// The guest functions a GE callback block names, with their arguments.
struct GeCallback {
    std::uint32_t signal_function = 0;
    std::uint32_t signal_argument = 0;
    std::uint32_t finish_function = 0;
    std::uint32_t finish_argument = 0;
};

struct GeList {
    std::uint32_t current = 0;  // where the walk goes on
    std::uint32_t stall = 0;    // 0: none
    std::int32_t callback = 0;
    bool done = false;
};

// Destroyed at exit member by member from the last: the renderer goes
// before the GE state and the maps.
struct MediaState {
    std::uint32_t display_mode = 0;
    std::uint32_t display_width = 0;
    std::uint32_t display_height = 0;
    std::uint32_t frame_buffer_address = 0;
    std::uint32_t frame_buffer_width = 0;
    std::uint32_t pixel_format = 0;
    std::uint32_t sampling_cycle = 0;
    std::uint32_t sampling_mode = 0;
    std::map<std::int32_t, GeCallback> ge_callbacks;
    std::int32_t next_callback_id = 0;
    std::map<std::int32_t, GeList> ge_lists;
    std::int32_t next_list_id = 1;
    std::array<AudioChannel, 8> audio_channels{};
    gpu::GeState ge;
    std::unique_ptr<gpu::VulkanRenderer> renderer;
    // The photo mode's kept lists, freed first at exit.
    FrameStepLists frame_lists;       // of the frame being drawn
    FrameStepLists last_frame_lists;  // of the frame shown last
};

// The one record, built on first use.
MediaState& media_state();
// The held renderer when it exists and can draw, else null.
gpu::VulkanRenderer* active_renderer();

}  // namespace zorvik
