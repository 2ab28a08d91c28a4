// The game's look of text on headless frames: the size and slot of a line,
// its caching, and the strip's pixels.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "profiles/zorvik/ui/menu/game_text.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {
namespace {

// Measures the game's text drawing from outside, through three things it leaves behind. The
// fixture turns the vertices one line adds to the window's draw list into a box, which gives
// position, width and height. The render counter shows whether a draw reused its slot's strip. A
// strip rendered directly, without a frame, lets the last test read single pixels.
class GameTextTest : public WidgetTest {
protected:
    // The quad of one line drawn at (100, 100).
    Box draw(const char32_t* text, float size, int slot) {
        Box box;
        frame([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The list may already hold the window's own vertices, so only those from this index
            // on belong to the line.
            const int first = list->VtxBuffer.Size;
            draw_game_text(list, {100, 100}, size, text, IM_COL32_WHITE, slot);
            for (int i = first; i < list->VtxBuffer.Size; ++i) box.add(list->VtxBuffer[i].pos);
        });
        return box;
    }
};

// Half-width characters advance half the clamped height: size 5 becomes 8, so "AB" is 4 + 4 wide,
// and size 100 becomes 64, so it is 32 + 32.
TEST_F(GameTextTest, HeightIsClampedAndLatinAdvancesHalfTheHeight) {
    const struct {
        const char32_t* text;
        float size;
        float width, height;
    } cases[] = {
        {U"AB", 20, 20, 20},
        {U"\u88c5", 20, 20, 20},      // a Japanese character takes the whole height
        {U"A \uff71", 20, 30, 20},    // a space and a half-width form advance too
        {U"AB", 5, 8, 8},
        {U"AB", 100, 64, 64},
        {U"AB", 20.4f, 20, 20},
    };
    for (const auto& c : cases) {
        const Box box = draw(c.text, c.size, 1);
        EXPECT_FLOAT_EQ(box.x0, 100) << c.size;
        EXPECT_FLOAT_EQ(box.y0, 100) << c.size;
        EXPECT_FLOAT_EQ(box.width(), c.width) << c.size;
        EXPECT_FLOAT_EQ(box.y1 - box.y0, c.height) << c.size;
    }
}

TEST_F(GameTextTest, ALineEndsAtTheLastGlyphThatFits) {
    const std::u32string long_line(110, U'A');  // 1100 pixels at 10 each
    // 1020 is 102 whole glyphs of 10; the other eight are left out rather than squeezed or cut.
    EXPECT_FLOAT_EQ(draw(long_line.c_str(), 20, 0).width(), 1020);
}

TEST_F(GameTextTest, SlotsAreClampedAndALineRendersOnceUntilTheFontReloads) {
    // The counter is compared with its value at the start, since earlier draws in the process may
    // have raised it.
    const std::uint64_t start = game_text_renders();
    draw(U"Hunt", 20, 0);
    EXPECT_EQ(game_text_renders(), start + 1);
    draw(U"Hunt", 20, -3);  // slot 0 again
    draw(U"Hunt", 20, 0);
    EXPECT_EQ(game_text_renders(), start + 1);
    draw(U"Gather", 20, 7);
    draw(U"Gather", 20, 12);  // slot 7 again
    EXPECT_EQ(game_text_renders(), start + 2);
    draw(U"Gather", 24, 7);  // another height
    EXPECT_EQ(game_text_renders(), start + 3);
    fonts::reload();
    draw(U"Hunt", 20, 0);
    EXPECT_EQ(game_text_renders(), start + 4);
    draw(U"Hunt", 20, 0);
    EXPECT_EQ(game_text_renders(), start + 4);
}

TEST_F(GameTextTest, TheStripIsWhiteWithCoverageInAlpha) {
    if (!fonts::metrics(U'H').found) GTEST_SKIP() << "no font with Latin letters on this host";
    TextStrip strip;
    render_strip(strip, 20, U"H ");
    EXPECT_EQ(strip.width, 20u);
    EXPECT_EQ(strip.height, 20u);
    EXPECT_EQ(strip.generation, fonts::generation());
    const auto* pixels = static_cast<const std::uint32_t*>(strip.texture->GetPixels());
    int covered = 0;
    for (int y = 0; y < strip_height; ++y) {
        for (int x = 0; x < strip_width; ++x) {
            const std::uint32_t p = pixels[y * strip_width + x];
            const bool inside_glyph = x < 10 && y < 20;
            if (!inside_glyph) {
                EXPECT_EQ(p, 0u) << x << "," << y;  // the space and the rest stay clear
                continue;
            }
            if (p == 0) continue;
            // The low three bytes are the color and stay full; only the top byte, alpha, may vary
            // with coverage.
            EXPECT_EQ(p & 0xFFFFFFu, 0xFFFFFFu);
            ++covered;
        }
    }
    // Without this a blank strip would pass, because the loop skips clear pixels inside the glyph.
    EXPECT_GT(covered, 20);
}

}  // namespace
}  // namespace zorvik::ui::testing
