#include "profiles/zorvik/gpu/ui_upscale/glyph_page.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "profiles/zorvik/gpu/ge/texture_decode.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"

namespace zorvik::gpu::ui {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 page_side = 256;
constexpr u32 cell_columns = 12;
constexpr u32 cell_width = 20;
constexpr u32 cell_height = 22;  // 20 rows of glyph and two of spacing
constexpr u32 glyph_side = 20;
constexpr u16 no_cell = 0xFFFF;

// The page's 16 colours through the normal decoder and its colour table: a
// 16 x 1 image of the indices 0 to 15.
bool page_palette(const kestle::GuestMemory& memory, const TextureState& page, std::array<u32, 16>& palette) {
    TextureState tiny = page;
    tiny.width = 16;
    tiny.height = 1;
    tiny.buffer_width = 16;
    tiny.swizzled = 0;
    TextureSnapshot snapshot;
    if (!snapshot_texture(memory, tiny, snapshot)) {
        return false;
    }
    snapshot.data = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    std::vector<u32> colours;
    if (!decode_snapshot(snapshot, colours) || colours.size() != palette.size()) {
        return false;
    }
    std::copy(colours.begin(), colours.end(), palette.begin());
    return true;
}

// One page row (two texels a byte, the low nibble first) widened to `scale`
// pixels a texel. Scales known when compiled write each texel's run without
// an inner loop.
template <std::size_t Scale>
void widen_row(const u8* texels, const std::array<u32, 16>& palette, std::size_t scale, u32* out) {
    const std::size_t s = Scale != 0 ? Scale : scale;
    for (u32 x = 0; x < page_side / 2; ++x, out += 2 * s) {
        const u32 low = palette[texels[x] & 0xF];
        const u32 high = palette[texels[x] >> 4];
        std::fill_n(out, s, low);
        std::fill_n(out + s, s, high);
    }
}

}  // namespace

bool is_glyph_page(const TextureState& state) {
    const std::uint64_t atlas = fonts::game_atlas();
    if (atlas == 0 || state.format != 4 || state.width != page_side || state.height != page_side ||
        state.buffer_width != page_side) {
        return false;
    }
    const std::uint64_t first = atlas + glyph_pages_offset;
    if (state.address < first) {
        return false;
    }
    const std::uint64_t offset = state.address - first;
    return offset % glyph_page_bytes == 0 && offset < std::uint64_t{glyph_page_count} * glyph_page_bytes;
}

bool glyph_page(const kestle::GuestMemory& memory, const TextureState& state, int scale,
                std::vector<std::uint32_t>& pixels, GlyphPageReport& report) {
    report = {};
    if (!is_glyph_page(state) || scale < 2) {
        return false;
    }
    const u32 atlas = fonts::game_atlas();
    const u32 page = (state.address - atlas - glyph_pages_offset) / glyph_page_bytes;
    const u8* table = memory.raw_pointer(atlas + glyph_table_offset, u64{glyph_table_entries} * 2);
    const u8* indices = memory.raw_pointer(state.address, glyph_page_bytes);
    std::array<u32, 16> palette{};
    if (table == nullptr || indices == nullptr || !page_palette(memory, state, palette)) {
        return false;
    }

    std::array<u32, glyph_cells_per_page> code_of{};
    std::array<bool, glyph_cells_per_page> used{};
    // One unsigned comparison per entry: the page's cells are one range,
    // and no_cell lies past the last page's.
    static_assert(no_cell >= glyph_page_count * glyph_cells_per_page);
    const u32 first_cell = page * glyph_cells_per_page;
    // Most code points have no cell: four absent entries are passed over at once.
    static_assert(no_cell == 0xFFFF && glyph_table_entries % 4 == 0);
    for (u32 code = 0; code < glyph_table_entries; code += 4) {
        u64 four;
        std::memcpy(&four, table + code * 2, sizeof four);
        if (four == ~u64{0}) {
            continue;
        }
        for (u32 c = code; c < code + 4; ++c) {
            const u32 k = (u32{table[c * 2]} | u32{table[c * 2 + 1]} << 8) - first_cell;
            if (k < glyph_cells_per_page) {
                code_of[k] = c;  // a later code point wins
                used[k] = true;
            }
        }
    }
    const auto index_at = [&](u32 x, u32 y) {
        const u8 byte = indices[(y * page_side + x) / 2];
        return (x & 1) != 0 ? byte >> 4 : byte & 0xF;
    };

    const std::size_t s = static_cast<std::size_t>(scale);
    const std::size_t side = page_side * s;
    // Each page row is widened once and appended s times: every value is
    // written once, with no zero-fill of the whole page first.
    pixels.clear();
    pixels.reserve(side * side);
    std::vector<u32> row(side);
    const auto widen = s == 2 ? &widen_row<2> : s == 3 ? &widen_row<3> : s == 4 ? &widen_row<4> : &widen_row<0>;
    for (u32 y = 0; y < page_side; ++y) {
        widen(indices + y * page_side / 2, palette, s, row.data());
        for (std::size_t j = 0; j < s; ++j) {
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
    }

    for (u32 k = 0; k < glyph_cells_per_page; ++k) {
        if (!used[k]) {
            continue;
        }
        ++report.cells;
        const u32 left = (k % cell_columns) * cell_width;
        const u32 top = (k / cell_columns) * cell_height;
        const std::vector<u8> given = fonts::glyph_cell(code_of[k], 1);
        if (given.size() != std::size_t{glyph_side} * glyph_side) {
            continue;
        }
        bool same = true;
        for (u32 j = 0; j < glyph_side && same; ++j) {
            for (u32 i = 0; i < glyph_side && same; ++i) {
                same = left + i < page_side && top + j < page_side &&
                       index_at(left + i, top + j) == given[j * glyph_side + i];
            }
        }
        if (!same) {
            // The game drew something else here (another font, an effect).
            ++report.differ;
            continue;
        }
        const std::vector<u8> sharp = fonts::glyph_cell(code_of[k], scale);
        const std::size_t n = glyph_side * s;
        if (sharp.size() != n * n) {
            continue;
        }
        for (std::size_t j = 0; j < n; ++j) {
            u32* row = pixels.data() + (top * s + j) * side + left * s;
            for (std::size_t i = 0; i < n; ++i) {
                row[i] = palette[sharp[j * n + i] & 0xF];
            }
        }
        ++report.redrawn;
    }
    return report.cells >= 4 * report.differ;
}

}  // namespace zorvik::gpu::ui
