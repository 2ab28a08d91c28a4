/*
 * Makes the choices behind in-between presents from plain values, without touching the renderer.
 * It reads the frame-rate cycle from text, picks the picture for a blend factor, and decides
 * whether a texture offset is blended or held. The functions keep no state between calls.
 */
#include "profiles/zorvik/gpu/frames/present_choice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "profiles/zorvik/gpu/frames/motion_blend.h"

namespace zorvik::gpu::pacing {
namespace {

// The position of a name is cast to settings::FrameRate and back, so the order here must match
// that enum.
constexpr const char* rate_names[] = {"30", "45", "60", "90", "120", "display"};

// Above this t a present shows the newer frame as it is; below 1 - it, the older.
constexpr float plain_edge = 0.001f;

}  // namespace

std::vector<settings::FrameRate> parse_frame_rate_cycle(const char* text) {
    std::vector<settings::FrameRate> cycle;
    if (!text) return cycle;
    std::string_view rest(text);
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        for (std::int32_t i = 0; i < 6; ++i) {
            if (piece == rate_names[i]) cycle.push_back(static_cast<settings::FrameRate>(i));
        }
        if (comma == std::string_view::npos) break;
        // Empty and unknown pieces add nothing and repeats are kept: "30,,90,30" gives three
        // entries.
        rest.remove_prefix(comma + 1);
    }
    return cycle;
}

std::uint32_t frame_rate_cycle_seconds(const char* text) {
    if (!text || !*text) return 10;
    char* end = nullptr;
    // Trailing text is ignored, so "90s" gives 90, while "abc" gives 10 and "-5" gives 1.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text) return 10;
    if (value < 2) return 1;
    return value > 86400 ? 86400u : static_cast<std::uint32_t>(value);
}

const char* frame_rate_name(settings::FrameRate rate) {
    const auto i = static_cast<std::int32_t>(rate);
    return i >= 0 && i < 6 ? rate_names[i] : "30";
}

PictureChoice choose_picture(float t, bool older_picture, bool pair_blendable, bool textures_kept) {
    // The ends are tested first, because showing a finished picture needs neither a blendable pair
    // nor kept textures.
    if (t >= 1.0f - plain_edge || !older_picture) return PictureChoice::newest;
    if (t <= plain_edge) return PictureChoice::older;
    if (!pair_blendable) return PictureChoice::older_cut;
    if (!textures_kept) return PictureChoice::older_textures;
    return PictureChoice::blend;
}

OffsetBlend blend_texture_offset(float older, float newer, float older_scale, float newer_scale, float t,
                                 bool guard_off) {
    if (older == newer || older_scale != newer_scale) return {older, false};
    const float limit = guard_off ? 0.5f : 0.1f;
    // The negated test also reports a NaN difference as held.
    const bool held = !(std::fabs(newer - older) < limit);
    return {interpolation::blend_offset(older, newer, t, limit), held};
}

}  // namespace zorvik::gpu::pacing
