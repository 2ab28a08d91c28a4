// The chip's natural width against what it draws, and its clear rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "profiles/zorvik/ui/chip.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {
namespace {

// Each test asks chip_width for a width and hands it to chip in the same frame, the way a caller
// lays a chip out. The first test then measures the vertices drawn in one palette colour, and the
// second gathers the flags chip returns while mouse events arrive. The expected sizes are written
// out from the font size, so changed paddings in the chip must be changed here too.
class ChipTest : public WidgetTest {};

TEST_F(ChipTest, TheNaturalWidthHoldsTheDrawnChipAndItsText) {
    const float F = 20;
    // With F at 20 this is 29, the height expected of every filled chip below.
    const float H = std::round(1.45f * F);
    struct Case {
        ChipKind kind;
        std::string text;
        ImU32 text_colour;
    };
    const Case cases[] = {
        {ChipKind::binding, "Left Shift + W", palette::text},
        {ChipKind::button, "Keep both", palette::text},
        {ChipKind::add, "+", palette::muted},
        {ChipKind::reset, "", palette::text},
    };
    for (const Case& c : cases) {
        const ImVec2 at(100, 100);
        float width = 0;
        frame([&] {
            width = chip_width(c.text, c.kind);
            chip("##chip", at, width, c.text, c.kind, false, false, false);
        });
        const float t = ImGui::CalcTextSize(c.text.c_str()).x;
        switch (c.kind) {
            // For binding the parts are 21 for the clear mark, 9 before the text and 6 between
            // them, so a text 100 wide gives 136. An add chip is never narrower than 38, from 1.3
            // * 29 = 37.7. The reset width of 34.8 stays unrounded.
            case ChipKind::binding: EXPECT_EQ(width, std::round(std::round(1.05f * F) + 0.45f * F + t + 0.3f * F)); break;
            case ChipKind::add: EXPECT_EQ(width, std::round(std::max(t + F, 1.3f * H))); break;
            case ChipKind::reset: EXPECT_FLOAT_EQ(width, 1.2f * H); break;
            case ChipKind::button: EXPECT_EQ(width, std::round(t + F)); break;
        }
        if (c.kind != ChipKind::add) {
            // The resting fill covers exactly the natural width and height.
            const Box fill = vertices_of(palette::faint);
            ASSERT_FALSE(fill.empty()) << int(c.kind);
            EXPECT_FLOAT_EQ(fill.x0, at.x);
            EXPECT_FLOAT_EQ(fill.width(), width) << int(c.kind);
            EXPECT_FLOAT_EQ(fill.y1 - fill.y0, H);
        }
        if (!c.text.empty()) {
            const Box text = vertices_of(c.text_colour);
            ASSERT_FALSE(text.empty()) << int(c.kind);
            EXPECT_GE(text.x0, at.x);
            if (c.kind == ChipKind::binding) {
                // Nothing of the text reaches into the clear mark's area.
                EXPECT_LE(text.x1, at.x + width - std::round(1.05f * F));
                EXPECT_NEAR(text.x0, at.x + 0.45f * F, 2.0f);
            } else {
                EXPECT_LE(text.x1, at.x + width);
                // Left gap minus right gap: a button has about 10 on each side, so the difference
                // stays near zero.
                EXPECT_NEAR((text.x0 - at.x) - (at.x + width - text.x1), 0.0f, 2.0f) << "centred";
            }
        }
    }
}

TEST_F(ChipTest, AClickOnTheClearMarkClearsAndElsewhereActivates) {
    const std::string text = "F";
    const ImVec2 at(100, 100);
    float width = 0;
    ChipResult total;
    const auto draw = [&](bool disabled) {
        // The returned lambda runs after draw has returned, so it must copy the parameter
        // disabled. The flags are or-ed together because a click may be reported in just one of
        // the frames.
        return [&, disabled] {
            width = chip_width(text, ChipKind::binding);
            const ChipResult r = chip("##b", at, width, text, ChipKind::binding, false, false, disabled);
            total.activated = total.activated || r.activated;
            total.clear_requested = total.clear_requested || r.clear_requested;
        };
    };
    // Move, press, release and leave each get a frame of their own, so the chip sees every step of
    // the click. Clearing total first keeps an earlier click out of the answer.
    const auto click = [&](float x, bool disabled) {
        total = {};
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x, at.y + 10);
        frame(draw(disabled));
        io.AddMouseButtonEvent(0, true);
        frame(draw(disabled));
        io.AddMouseButtonEvent(0, false);
        frame(draw(disabled));
        io.AddMousePosEvent(-100, -100);
        frame(draw(disabled));
        return total;
    };
    // This frame fills in width, which is still 0 and which the first click position is computed
    // from.
    frame(draw(false));
    ChipResult r = click(at.x + width - 5, false);
    EXPECT_TRUE(r.clear_requested);
    EXPECT_FALSE(r.activated);
    r = click(at.x + 5, false);
    EXPECT_TRUE(r.activated);
    EXPECT_FALSE(r.clear_requested);
    r = click(at.x + width - 5, true);
    EXPECT_FALSE(r.activated);
    EXPECT_FALSE(r.clear_requested);
}

}  // namespace
}  // namespace zorvik::ui::testing
