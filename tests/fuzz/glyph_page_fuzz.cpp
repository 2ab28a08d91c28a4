// The game's glyph table and a font page as the guest left them, with any
// texture state and scale: the redraw never reads past what it checked, its
// counts hold together and a used page has its full size. The same bytes as
// a small picture go through MMPX.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "profiles/zorvik/gpu/ui_upscale/glyph_page.h"
#include "profiles/zorvik/gpu/ui_upscale/mmpx.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "tests/fuzz/fuzz_input.h"

namespace ui = zorvik::gpu::ui;
using kestle::u32;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestle::GuestMemory memory(0x2000000);
    constexpr u32 atlas = 0x08400000;
    constexpr u32 clut_at = 0x08300000;
    vosk::fuzz::Input input(data, size);
    zorvik::fonts::set_game_atlas(atlas);

    // The glyph table: a few entries set, the rest 0xFFFF (no cell).
    // One copy rather than a store per entry, which would take most of each run.
    static const std::vector<std::uint8_t> no_cells(2 * ui::glyph_table_entries, 0xFF);
    memory.copy_in(atlas + ui::glyph_table_offset, no_cells);
    const unsigned entries = input.take<std::uint8_t>() % 64;
    for (unsigned i = 0; i < entries; ++i) {
        const u32 code = input.take<std::uint16_t>() % ui::glyph_table_entries;
        memory.store16(atlas + ui::glyph_table_offset + 2 * code, input.take<std::uint16_t>());
        if (i < 3) zorvik::fonts::note_glyph_pass(code, input.take<std::uint16_t>() % 2048, 64, true);
    }

    zorvik::gpu::TextureState t;
    const unsigned page = input.take<std::uint8_t>() % 10;  // 8 and 9 lie past the atlas
    t.address = atlas + ui::glyph_pages_offset + page * ui::glyph_page_bytes + (input.take<std::uint8_t>() & 1) * 16;
    t.format = (input.take<std::uint8_t>() & 1) != 0 ? 4 : 5;
    t.width = t.height = t.buffer_width = 256;
    t.clut_address = clut_at;
    t.clut_format = input.take<std::uint8_t>() % 4;
    t.clut_mask = input.take<std::uint8_t>();
    t.clut_shift = input.take<std::uint8_t>() % 32;
    t.clut_offset = input.take<std::uint8_t>() % 32;
    // Scales 0 and 1 are refused; 4 takes the same paths as 3 with nearly
    // twice the pixels to fill.
    const int scale = input.take<std::uint8_t>() % 4;
    const auto bytes = input.rest();
    memory.zero(atlas + ui::glyph_pages_offset, ui::glyph_page_count * ui::glyph_page_bytes);
    if (page < ui::glyph_page_count) {
        memory.copy_in(t.address, bytes.first(std::min<std::size_t>(bytes.size(), ui::glyph_page_bytes)));
    }
    // The palette reaches 2 KiB past the table's start (offset 31, 32-bit
    // colours): a shorter input must not see the previous input's colours.
    memory.zero(clut_at, 2048);
    memory.copy_in(clut_at, bytes.first(std::min<std::size_t>(bytes.size(), 1024)));

    // Kept between inputs so a page is not fresh memory each run; emptied so
    // a result that is used must have been sized by the redraw.
    static std::vector<u32> pixels;
    pixels.clear();
    ui::GlyphPageReport report;
    const bool used = ui::glyph_page(memory, t, scale, pixels, report);
    if (report.cells > ui::glyph_cells_per_page || report.redrawn + report.differ > report.cells) std::abort();
    if (used && (pixels.size() != std::size_t{256} * 256 * static_cast<unsigned>(scale * scale) ||
                 report.cells < 4 * report.differ)) {
        std::abort();
    }

    // MMPX over the bytes as RGBA pixels of a small picture.
    const unsigned width = 1 + static_cast<unsigned>(bytes.size() / 4 % 13);
    const unsigned height = static_cast<unsigned>(bytes.size() / 4 / width);
    if (height > 0) {
        std::vector<u32> picture(std::size_t{width} * height);
        std::memcpy(picture.data(), bytes.data(), picture.size() * 4);
        std::vector<u32> out;
        ui::mmpx_2x(picture.data(), width, std::min(height, 64u), out);
        if (out.size() != std::size_t{width} * std::min(height, 64u) * 4) std::abort();
    }
    zorvik::fonts::set_game_atlas(0);
    return 0;
}
