// The decisions of in-between presents that need no GPU: the frame-rate
// cycle of the test aid, which picture a present shows, the time budget of
// presents made from polls, and the flipbook guard on texture offsets.
#pragma once

#include <cstdint>
#include <vector>

#include "profiles/zorvik/settings/option_lists.h"

namespace zorvik::gpu::pacing {

// ZORVIK_FRAME_RATE_CYCLE: comma-separated pieces, each exactly one of "30",
// "45", "60", "90", "120", "display"; other pieces are skipped.
std::vector<settings::FrameRate> parse_frame_rate_cycle(const char* text);
// ZORVIK_FRAME_RATE_CYCLE_SECONDS: 10 when unset or unreadable, 1 below 2.
std::uint32_t frame_rate_cycle_seconds(const char* text);
const char* frame_rate_name(settings::FrameRate rate);

// What an in-between present at blend factor t shows.
enum class PictureChoice : std::uint8_t {
    newest,          // t at the newer frame, or no older picture
    older,           // t at the older frame
    older_cut,       // the two frames may not be blended
    older_textures,  // a texture the older frame used was dropped since
    blend,           // the older frame drawn again, blended toward the newer
};
PictureChoice choose_picture(float t, bool older_picture, bool pair_blendable, bool textures_kept);

// Presents made from the kernel's polls may spend at most half a game frame
// per game frame; the rest of the frame belongs to the game.
struct PresentBudget {
    std::int64_t spent_ns = 0;
    bool exhausted(std::int64_t frame_us) const { return 2 * spent_ns > frame_us * 1000; }
    void add(std::int64_t ns) { spent_ns += ns; }
    void reset() { spent_ns = 0; }
};

// A texture offset of a replayed draw at t. A jump of the limit or more is a
// flipbook stepping to its next picture: it holds the older value, and
// `held` says so. Offsets are blended only between equal scales.
struct OffsetBlend {
    float value = 0.0f;
    bool held = false;
};
OffsetBlend blend_texture_offset(float older, float newer, float older_scale, float newer_scale, float t,
                                 bool guard_off);

}  // namespace zorvik::gpu::pacing
