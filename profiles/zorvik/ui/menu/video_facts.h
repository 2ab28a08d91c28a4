#pragma once

// What the Video page reads from the renderer each frame, gathered in one
// record so that a page without a renderer (and a test) has plain values.

#include <cstdint>
#include <string>

namespace zorvik::ui {

struct VideoFacts {
    std::uint32_t target_width = 480, target_height = 272;
    float refresh = 0.0f;  // Hz, 0 when unknown
    double frame_rate_now = 30.0;
    bool mailbox = false, immediate = false;
    std::string texture_pack_status;
    std::string texture_pack_folder;
    std::string gpu_compat_status = "Off";
    bool adhoc = false;  // ad hoc networking on or a session active
};

// The renderer's values, or those of no renderer while none is attached.
VideoFacts renderer_video_facts();

// Tests install their own source; null restores the renderer's.
void set_video_facts_source(VideoFacts (*source)());

}  // namespace zorvik::ui
