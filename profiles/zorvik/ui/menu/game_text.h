#pragma once

// Lines drawn in the look of the game's own text: each line is rendered from
// the game's font into a strip texture and drawn as one textured quad.

#include <imgui.h>

#include <cstdint>
#include <string>

#include "profiles/zorvik/ui/user_texture.h"

namespace zorvik::ui {

// The strip's texture goes with it: an owner of screens' state that a test
// drops takes its textures along.
struct TextStrip {
    ImTextureData* texture = nullptr;
    std::uint64_t generation = ~std::uint64_t{0};
    std::uint32_t height = 0;
    std::uint32_t width = 0;

    TextStrip() = default;
    ~TextStrip() { release_user_texture(texture); }
    TextStrip(const TextStrip&) = delete;
    TextStrip& operator=(const TextStrip&) = delete;
};

inline constexpr int strip_width = 1024, strip_height = 64;

// Renders `text` h pixels high into the strip (created on first use).
void render_strip(TextStrip& strip, int h, const char32_t* text);

// Lines rendered so far in this process; tests count renders with it.
std::uint64_t game_text_renders();

}  // namespace zorvik::ui
