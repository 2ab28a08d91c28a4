#include <gtest/gtest.h>
#include <imgui.h>

#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {
namespace {

TEST(DataColours, AreThePackedValuesTheScreensShare) {
    // Alpha, blue, green, red from the top byte: the same packing as IM_COL32.
    EXPECT_EQ(data_colours::normal, IM_COL32(0xF6, 0xDC, 0xAE, 0xFF));
    EXPECT_EQ(data_colours::muted, IM_COL32(0xAA, 0xBE, 0xCC, 0xFF));
    EXPECT_EQ(data_colours::warning, IM_COL32(0xD6, 0x66, 0x4C, 0xFF));
    EXPECT_EQ(data_colours::accent, IM_COL32(0xDD, 0xEE, 0xF7, 0xFF));
    EXPECT_EQ(data_colours::success, IM_COL32(0x96, 0xC4, 0x78, 0xFF));
    EXPECT_EQ(data_colours::emphasis, IM_COL32(0xA2, 0xC5, 0xD9, 0xFF));
}

using DataLayoutTest = WidgetTest;

TEST_F(DataLayoutTest, AnIndentedParagraphIsMutedUnlessToldAndStartsPx16In) {
    float left = 0;
    frame([&] {
        left = ImGui::GetCursorScreenPos().x;
        // One first letter for all: its bearing is then the same.
        paragraph("Plain text", data_colours::normal);
        indented_paragraph("Put in");
        indented_paragraph("Problem", data_colours::warning);
        paragraph("Plain again", data_colours::emphasis);
    });
    const Box plain = vertices_of(data_colours::normal);
    const Box muted = vertices_of(data_colours::muted);
    const Box warned = vertices_of(data_colours::warning);
    const Box after = vertices_of(data_colours::emphasis);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(muted.empty());
    ASSERT_FALSE(warned.empty());
    ASSERT_FALSE(after.empty());
    // At font size 20, px(16) is 16 pixels; glyphs start at the same bearing.
    EXPECT_NEAR(muted.x0 - plain.x0, 16.0f, 0.01f);
    EXPECT_NEAR(warned.x0 - plain.x0, 16.0f, 0.01f);
    // The indent ends with the paragraph.
    EXPECT_NEAR(after.x0, plain.x0, 0.01f);
    EXPECT_GE(plain.x0, left);
}

TEST_F(DataLayoutTest, AWrappedIndentedParagraphKeepsItsIndentOnEveryLine) {
    std::string words;
    for (int i = 0; i < 150; ++i) words += "word ";
    frame([&] {
        paragraph("w", data_colours::normal);
        indented_paragraph(words);
    });
    const Box plain = vertices_of(data_colours::normal);
    const Box muted = vertices_of(data_colours::muted);
    // Several lines, all starting at the indent and none past the window.
    EXPECT_GT(muted.y1 - muted.y0, 3 * ImGui::GetFontSize());
    EXPECT_NEAR(muted.x0 - plain.x0, 16.0f, 0.01f);
    EXPECT_LE(muted.x1, 1000.0f);
}

TEST_F(DataLayoutTest, TheClosingGapIsPx12High) {
    float before = 0, after = 0, plain_step = 0;
    frame([&] {
        const float a = ImGui::GetCursorPosY();
        ImGui::Dummy({0, 0});
        plain_step = ImGui::GetCursorPosY() - a;
        before = ImGui::GetCursorPosY();
        closing_gap();
        after = ImGui::GetCursorPosY();
    });
    EXPECT_FLOAT_EQ(after - before - plain_step, 12.0f);
}

TEST_F(DataLayoutTest, TheFocusFirstFlagFocusesItsRowOnceUntilTheScreenOpensAgain) {
    RowOptions first, second, third;
    first.help = "First row.";
    second.help = "Second row.";
    third.help = "Third row.";
    FocusFirst focus;
    const auto screen = [&] {
        focus.scroll_if_opened();
        button_row("First", first);
        focus.focus_here();
        button_row("Second", second);
        button_row("Third", third);
    };
    focus.open();
    EXPECT_TRUE(focus.pending());
    frame(screen);
    EXPECT_FALSE(focus.pending());
    frame(screen);
    EXPECT_EQ(layer().description(), "Second row.");

    // The user moves on: later frames leave the focus where the user put it.
    press_key(ImGuiKey_DownArrow, screen);
    frame(screen);
    EXPECT_EQ(layer().description(), "Third row.");

    // Opening the screen again brings the focus back.
    focus.open();
    frame(screen);
    frame(screen);
    EXPECT_EQ(layer().description(), "Second row.");
}

TEST_F(DataLayoutTest, OpeningAScreenScrollsItsContentToTheTop) {
    FocusFirst focus;
    float scroll = -1;
    float user_scroll = -1;
    const auto screen = [&] {
        ImGui::BeginChild("content", {0, 200});
        focus.scroll_if_opened();
        if (user_scroll >= 0) ImGui::SetScrollY(user_scroll);
        user_scroll = -1;
        for (int i = 0; i < 40; ++i) paragraph("line", data_colours::normal);
        scroll = ImGui::GetScrollY();
        ImGui::EndChild();
    };
    frame(screen);
    user_scroll = 300;
    frame(screen);
    frame(screen);
    ASSERT_GT(scroll, 0);
    focus.open();
    frame(screen);
    frame(screen);
    EXPECT_EQ(scroll, 0);
    // Once scrolled, the user's own scrolling is left alone.
    user_scroll = 120;
    frame(screen);
    frame(screen);
    frame(screen);
    EXPECT_EQ(scroll, 120);
}

}  // namespace
}  // namespace zorvik::ui::testing
