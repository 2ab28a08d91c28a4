// Glyph pages on a synthetic atlas: a CLUT4 page whose cells hold the
// glyphs the host font gave the game, some of them altered, with the glyph
// table pointing twenty code points at it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/ui_upscale/glyph_page.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "tests/profiles/zorvik/hle/fonts/font_test_support.h"

namespace zorvik::gpu::ui {
namespace {

using u32 = std::uint32_t;

constexpr u32 atlas = 0x08400000;
constexpr u32 clut_address = 0x08300000;
constexpr u32 page_number = 2;
constexpr u32 page_address = atlas + glyph_pages_offset + page_number * glyph_page_bytes;
constexpr int codes = 20;

// The sixteen palette entries are opaque greys, all different, so a wrong index shows up as a
// wrong colour: index 10 gives 0xFFA0A0A0.
u32 palette_colour(u32 index) { return 0xFF000000u | index * 0x00101010u; }

// The fixture owns the guest memory, but the atlas address lives in the fonts module and outlasts
// a test. SetUp writes palette, table and glyph cells so that every cell starts out equal to the
// font's glyph; tests then spoil single cells with alter().
class GlyphPages : public ::testing::Test {
protected:
    void SetUp() override {
        testing::use_test_font_settings(testing::dejavu_sans, 1);
        ::testing::internal::CaptureStdout();
        // Standard output is captured around this call, so whatever reloading prints stays out of
        // the test log.
        fonts::reload();
        ::testing::internal::GetCapturedStdout();
        fonts::set_game_atlas(atlas);
        for (u32 i = 0; i < 16; ++i) memory.store32(clut_address + 4 * i, palette_colour(i));
        // Every entry starts as 0xFFFF, so that only the code points set below can refer to a
        // cell.
        for (u32 c = 0; c < glyph_table_entries; ++c) memory.store16(atlas + glyph_table_offset + 2 * c, 0xFFFF);
        for (int n = 0; n < codes; ++n) {
            const u32 code = 'A' + static_cast<u32>(n);
            const u32 cell = cell_of(n);
            memory.store16(atlas + glyph_table_offset + 2 * code,
                           static_cast<std::uint16_t>(page_number * glyph_cells_per_page + cell));
            fonts::note_glyph_pass(code, 64 * 3, 64 * 2, true);
            const std::vector<std::uint8_t> glyph = fonts::glyph_cell(code, 1);
            // The loop below reads up to glyph[399]. In a SetUp that a test calls itself, a
            // failure here leaves only SetUp, and the test body carries on.
            ASSERT_EQ(glyph.size(), 400u);
            for (u32 j = 0; j < 20; ++j)
                for (u32 i = 0; i < 20; ++i) set_index(cell_x(cell) + i, cell_y(cell) + j, glyph[j * 20 + i]);
        }
        // A code point on another page does not count here.
        memory.store16(atlas + glyph_table_offset + 2 * u32{'z'}, static_cast<std::uint16_t>(5));
        // Something outside the cells: the gap rows below cell 0.
        set_index(3, 21, 9);
    }
    // Also clears the other atlas addresses some tests leave set, so none reaches the next test.
    void TearDown() override { fonts::set_game_atlas(0); }

    // For example n = 4 gives cell 25, column 1 of row 2, with its top left texel at (20, 44). The
    // last, n = 19, gives cell 115.
    static u32 cell_of(int n) { return static_cast<u32>(n) * 6 + 1; }  // spread over the page's rows
    static u32 cell_x(u32 cell) { return (cell % 12) * 20; }
    // Rows are 22 texels apart but a glyph is 20 high, which leaves two gap rows under each. The
    // twelve columns likewise fill 240 of the 256 texels.
    static u32 cell_y(u32 cell) { return (cell / 12) * 22; }
    u32 index_at(u32 x, u32 y) const {
        const u32 byte = memory.load8(page_address + (y * 256 + x) / 2);
        // Two texels share a byte, the even x in the low nibble. Texel (3, 21) is the high nibble
        // of byte 2689 of the page.
        return (x & 1) != 0 ? byte >> 4 : byte & 0xF;
    }
    // Rewrites one nibble and keeps the neighbouring texel in the other. The value must be below
    // 16, or it would spill over.
    void set_index(u32 x, u32 y, u32 value) {
        const u32 at = page_address + (y * 256 + x) / 2;
        const u32 byte = memory.load8(at);
        memory.store8(at, static_cast<std::uint8_t>((x & 1) != 0 ? (byte & 0x0F) | value << 4 : (byte & 0xF0) | value));
    }
    // The game drew another picture into the cell of code n.
    void alter(int n) {
        // Adding one modulo 16 always changes the index, so a single texel near the middle is all
        // that differs from the font's glyph.
        const u32 cell = cell_of(n);
        set_index(cell_x(cell) + 10, cell_y(cell) + 10, (index_at(cell_x(cell) + 10, cell_y(cell) + 10) + 1) & 15);
    }
    static TextureState page_state(u32 address = page_address) {
        TextureState s;
        s.address = address;
        s.width = s.height = s.buffer_width = 256;
        s.format = 4;
        s.clut_address = clut_address;
        s.clut_format = 3;
        s.clut_mask = 0xFF;
        return s;
    }

    kestle::GuestMemory memory{0x02000000};
};

TEST_F(GlyphPages, APageIsUsedWhileAtMostAFifthOfItsCellsDiffer) {
    const struct {
        int differ;
        bool used;
    } cases[] = {{0, true}, {5, true}, {6, false}};
    for (const auto& c : cases) {
        // Alterations stay in guest memory, so the page is rebuilt for each case; without this the
        // second case would begin with the first one's cells.
        SetUp();
        // Steps of three pick different cells, at most n = 15, which is within the twenty codes.
        for (int n = 0; n < c.differ; ++n) alter(n * 3);
        std::vector<u32> pixels;
        // The counts start at 9 to show that glyph_page sets them instead of adding to them. They
        // are expected even for the refused page: 6 differing and 14 redrawn.
        GlyphPageReport report{9, 9, 9};
        EXPECT_EQ(glyph_page(memory, page_state(), 2, pixels, report), c.used) << c.differ;
        EXPECT_EQ(report.cells, u32{codes}) << c.differ;
        EXPECT_EQ(report.differ, u32(c.differ)) << c.differ;
        EXPECT_EQ(report.redrawn, u32(codes - c.differ)) << c.differ;
    }
}

TEST_F(GlyphPages, MatchingCellsAreDrawnAgainAndTheRestIsMagnified) {
    alter(4);
    for (const int scale : {2, 3, 4, 5}) {
        std::vector<u32> pixels;
        GlyphPageReport report;
        ASSERT_TRUE(glyph_page(memory, page_state(), scale, pixels, report)) << scale;
        const u32 side = 256 * static_cast<u32>(scale);
        ASSERT_EQ(pixels.size(), std::size_t{side} * side) << scale;
        // True if the whole scale by scale block of output pixels has the one colour of source
        // texel (x, y). It reads the index back from guest memory, so it also holds for texels
        // SetUp never wrote.
        const auto block_is_original = [&](u32 x, u32 y) {
            for (u32 j = 0; j < u32(scale); ++j)
                for (u32 i = 0; i < u32(scale); ++i)
                    if (pixels[(y * scale + j) * side + x * scale + i] != palette_colour(index_at(x, y))) return false;
            return true;
        };
        // A redrawn cell holds the font's larger glyph in the page's colours.
        const u32 code = 'A';
        const std::vector<std::uint8_t> sharp = fonts::glyph_cell(code, scale);
        const u32 n = 20 * static_cast<u32>(scale);
        ASSERT_EQ(sharp.size(), std::size_t{n} * n);
        // 'A' is code 0 in cell 1, so at scale 2 its glyph starts at output pixel (40, 0) and
        // covers 40 by 40 pixels.
        const u32 left = cell_x(cell_of(0)) * scale, top = cell_y(cell_of(0)) * scale;
        for (u32 j = 0; j < n; ++j)
            for (u32 i = 0; i < n; ++i)
                ASSERT_EQ(pixels[(top + j) * side + left + i], palette_colour(sharp[j * n + i])) << scale;
        // The altered cell and everything outside the cells keep their pixels, magnified.
        for (u32 j = 0; j < 20; ++j)
            for (u32 i = 0; i < 20; ++i)
                ASSERT_TRUE(block_is_original(cell_x(cell_of(4)) + i, cell_y(cell_of(4)) + j)) << scale;
        EXPECT_TRUE(block_is_original(3, 21)) << scale;
        // The last texel of the page lies right of the twelve columns and below the last cell
        // used.
        EXPECT_TRUE(block_is_original(255, 255)) << scale;
        // So does every texel outside the redrawn cells, both nibbles of each byte.
        const auto redrawn = [](u32 x, u32 y) {
            for (int c = 0; c < codes; ++c) {
                const u32 cell = cell_of(c);
                // The subtraction is unsigned, so one comparison checks both edges: x = 10 against
                // a cell at 20 wraps to a huge number and is not below 20. Code 4 is left out
                // because its altered cell must be magnified, not redrawn.
                if (c != 4 && x - cell_x(cell) < 20 && y - cell_y(cell) < 20) return true;
            }
            return false;
        };
        for (u32 y = 0; y < 256; ++y) {
            for (u32 x = 0; x < 256; ++x) {
                if (!redrawn(x, y)) {
                    ASSERT_TRUE(block_is_original(x, y)) << scale << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(GlyphPages, OnlyThePagesOfTheKnownAtlasAtFullSizeAreGlyphPages) {
    const u32 first = atlas + glyph_pages_offset;
    // Pages 0 to 7 count, and only at their exact start address. Each later case changes one field
    // of a state that is otherwise accepted.
    const struct {
        const char* name;
        TextureState state;
        bool page;
    } cases[] = {
        {"page 0", page_state(first), true},
        {"page 7", page_state(first + 7 * glyph_page_bytes), true},
        {"page 8", page_state(first + 8 * glyph_page_bytes), false},
        {"between pages", page_state(first + glyph_page_bytes / 2), false},
        {"below the pages", page_state(first - glyph_page_bytes), false},
        {"8-bit indices", [] { auto s = page_state(); s.format = 5; return s; }(), false},
        {"half width", [] { auto s = page_state(); s.width = 128; return s; }(), false},
        {"half height", [] { auto s = page_state(); s.height = 128; return s; }(), false},
        {"wider rows", [] { auto s = page_state(); s.buffer_width = 512; return s; }(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_glyph_page(c.state), c.page) << c.name;
    // The same state is a glyph page while the atlas is set, so the refusal comes from the cleared
    // address alone.
    fonts::set_game_atlas(0);
    EXPECT_FALSE(is_glyph_page(page_state()));
    // An atlas so high that its pages would pass the top of the address space.
    fonts::set_game_atlas(0xFFFF0000);
    EXPECT_FALSE(is_glyph_page(page_state(0xFFFF0000u + glyph_pages_offset)));  // wrapped to 0x29700
}

TEST_F(GlyphPages, NoRedrawBelowScaleTwoOrWhenTheAtlasCannotBeRead) {
    std::vector<u32> pixels;
    GlyphPageReport report;
    EXPECT_FALSE(glyph_page(memory, page_state(), 1, pixels, report));
    EXPECT_FALSE(glyph_page(memory, page_state(atlas + glyph_pages_offset + 8 * glyph_page_bytes), 2, pixels, report));
    // The glyph table runs past the end of guest memory.
    const u32 high = 0x08000000 + 0x02000000 - glyph_table_offset - 0x100;
    fonts::set_game_atlas(high);
    EXPECT_FALSE(glyph_page(memory, page_state(high + glyph_pages_offset), 2, pixels, report));
    EXPECT_EQ(report.cells, 0u);
}

}  // namespace
}  // namespace zorvik::gpu::ui
