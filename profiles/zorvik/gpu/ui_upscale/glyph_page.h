#pragma once

// Pages of the game's font atlas redrawn at an integer scale from the host
// font's own glyph cells, so the letters are sharp instead of magnified.
// Emulation thread (reads guest memory and the font services).

#include <cstdint>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu::ui {

// Cells of the page that hold a code point, cells drawn again, cells whose
// content differs from the font services' glyph.
struct GlyphPageReport {
    std::uint32_t cells = 0;
    std::uint32_t redrawn = 0;
    std::uint32_t differ = 0;
};

// The atlas as the font services saw the game place it, relative to its base.
inline constexpr std::uint32_t glyph_table_offset = 0x5698;
inline constexpr std::uint32_t glyph_table_entries = 65520;
inline constexpr std::uint32_t glyph_pages_offset = 0x29700;
inline constexpr std::uint32_t glyph_page_bytes = 0x8000;
inline constexpr std::uint32_t glyph_page_count = 8;
inline constexpr std::uint32_t glyph_cells_per_page = 132;  // 11 rows of 12

// A page of the game's font atlas: CLUT4, 256 x 256 with a 256-texel row,
// at one of the atlas's eight page addresses.
bool is_glyph_page(const TextureState& state);

// The page drawn again at `scale` into (256 scale)^2 RGBA pixels, row by
// row. False, when the scale is below 2, the page or its glyph table cannot
// be read, or more than a fifth of its cells differ from the glyphs the
// font services gave the game: then the caller keeps the page as it is.
bool glyph_page(const kestle::GuestMemory& memory, const TextureState& state, int scale,
                std::vector<std::uint32_t>& pixels, GlyphPageReport& report);

}  // namespace zorvik::gpu::ui
