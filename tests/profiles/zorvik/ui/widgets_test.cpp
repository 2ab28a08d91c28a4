// The rows on headless ImGui frames: their results for keys and clicks and
// what their draw lists hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {
namespace {

TEST_F(WidgetTest, TheFontSizeMakesPxTheUnitOfTheInterface) {
    EXPECT_EQ(layer().font_size(), 20);
    EXPECT_EQ(px(4), 4);
    EXPECT_EQ(px(1.5f), 2);
}

TEST_F(WidgetTest, AToggleThatIsOffIgnoresLeftAndTurnsOnWithRight) {
    struct Case {
        bool value;
        ImGuiKey key;
        bool flips;
    };
    const Case cases[] = {
        {false, ImGuiKey_LeftArrow, false},
        {false, ImGuiKey_RightArrow, true},
        {true, ImGuiKey_RightArrow, false},
        {true, ImGuiKey_LeftArrow, true},
    };
    for (const Case& c : cases) {
        bool flipped = false;
        focus_next_row();
        frame([&] { toggle_row("Switch", c.value); });
        ImGui::GetIO().AddKeyEvent(c.key, true);
        frame([&] { flipped = toggle_row("Switch", c.value) || flipped; });
        ImGui::GetIO().AddKeyEvent(c.key, false);
        frame([] {});
        EXPECT_EQ(flipped, c.flips) << "value " << c.value << " key " << ImGui::GetKeyName(c.key);
    }
}

class ClickTest : public WidgetTest {
protected:
    // A click at x on the row's vertical centre; the results of every frame
    // are added up.
    int click_choice(float x, const std::string& value) {
        int total = 0;
        const auto row = [&] { total += choice_row("Choice", value); };
        ImGuiIO& io = ImGui::GetIO();
        frame(row);
        const float y = ImGui::GetStyle().WindowPadding.y + std::round(1.9f * 20) / 2;
        io.AddMousePosEvent(x, y);
        frame(row);
        io.AddMouseButtonEvent(0, true);
        frame(row);
        io.AddMouseButtonEvent(0, false);
        frame(row);
        frame(row);
        io.AddMousePosEvent(-100, -100);
        frame(row);
        return total;
    }
};

TEST_F(ClickTest, AChoiceRowClickedOnItsLeftArrowStepsBackAndElsewhereForward) {
    const std::string value = "Medium";
    const float F = 20;
    const float right = 1000 - ImGui::GetStyle().WindowPadding.x;
    frame([] {});
    const float value_width = ImGui::CalcTextSize(value.c_str()).x;
    const float left_arrow = right - px(16) - 1.1f * F - value_width - 0.65f * F;
    EXPECT_EQ(click_choice(left_arrow, value), -1);
    EXPECT_EQ(click_choice(left_arrow - F + 1, value), -1);
    EXPECT_EQ(click_choice(left_arrow + 0.6f * F - 1, value), -1);
    EXPECT_EQ(click_choice(left_arrow - F - 2, value), 1);
    EXPECT_EQ(click_choice(right - px(16) - 0.45f * F, value), 1);
    EXPECT_EQ(click_choice(200, value), 1);
}

TEST_F(WidgetTest, ASliderWithMinEqualToMaxKeepsItsValueAndDrawsNoFill) {
    int value = 7;
    bool changed = false;
    focus_next_row();
    const auto row = [&] { changed = slider_row("Slider", value, 7, 7, 1, "%d") || changed; };
    frame(row);
    press_key(ImGuiKey_RightArrow, row);
    press_key(ImGuiKey_LeftArrow, row);
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(vertices_of(palette::accent).empty() || vertices_of(palette::accent).width() <= 4.0f);

    // The other side: a range steps and clamps.
    int ranged = 9;
    focus_next_row();
    const auto ranged_row = [&] { slider_row("Ranged", ranged, 0, 10, 2, "%d"); };
    frame(ranged_row);
    press_key(ImGuiKey_RightArrow, ranged_row);
    EXPECT_EQ(ranged, 10);
    press_key(ImGuiKey_LeftArrow, ranged_row);
    EXPECT_EQ(ranged, 8);
}

TEST_F(WidgetTest, ADisabledRowNeverReportsAChangeButTakesTheFocusAndShowsItsHelp) {
    RowOptions off;
    off.disabled = true;
    off.help = "Why it matters.";
    off.note = "Set by ZORVIK_TEST";
    int slider = 5;
    int changes = 0;
    const auto rows = [&] {
        changes += button_row("Button", off);
        changes += value_row("Value", "v", off);
        changes += toggle_row("Toggle", false, off);
        changes += choice_row("Choice", "c", off) != 0;
        changes += slider_row("Slider", slider, 0, 10, 1, "%d", off);
    };
    for (int focused = 0; focused < 5; ++focused) {
        frame([&] {
            changes += button_row("Button", off);
            changes += value_row("Value", "v", off);
            if (focused == 2) focus_next_row();
            changes += toggle_row("Toggle", false, off);
            if (focused == 3) focus_next_row();
            changes += choice_row("Choice", "c", off) != 0;
            if (focused == 4) focus_next_row();
            changes += slider_row("Slider", slider, 0, 10, 1, "%d", off);
        });
        if (focused < 2) {
            // Nothing asked for the first two: walk there with the keyboard.
            continue;
        }
        frame(rows);
        EXPECT_EQ(layer().description(), "Why it matters.\nSet by ZORVIK_TEST");
        press_key(ImGuiKey_RightArrow, rows);
        press_key(ImGuiKey_LeftArrow, rows);
        press_key(ImGuiKey_Enter, rows);
        press_key(ImGuiKey_Space, rows);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(slider, 5);
}

// Every disabled row says why beside its value: the note, in the muted
// colour, ends px(18) left of the value; an enabled row draws no note.
TEST_F(WidgetTest, EveryDisabledRowShowsItsNoteLeftOfItsValue) {
    struct Case {
        const char* name;
        std::function<void(const RowOptions&)> row;
        bool has_value;  // a button row has only its chevron
    };
    int slider = 5;
    const Case cases[] = {
        {"button", [](const RowOptions& o) { button_row("Row", o); }, false},
        {"value", [](const RowOptions& o) { value_row("Row", "v", o); }, true},
        {"toggle", [](const RowOptions& o) { toggle_row("Row", true, o); }, true},
        {"choice", [](const RowOptions& o) { choice_row("Row", "c", o); }, true},
        {"slider", [&](const RowOptions& o) { slider_row("Row", slider, 0, 100, 5, "%d%%", o); }, true},
    };
    RowOptions plain;
    RowOptions noted;
    noted.note = "No audio device";
    for (const Case& c : cases) {
        const auto muted_with = [&](RowOptions options, bool disabled) {
            options.disabled = disabled;
            frame([&] { c.row(options); });
            return vertices_of(palette::muted);
        };
        const Box note = muted_with(noted, true);
        ASSERT_FALSE(note.empty()) << c.name;
        // Beside the label (which ends before x 70) and within the row.
        EXPECT_GT(note.x0, 70.0f) << c.name;
        EXPECT_GT(note.y0, 0.0f) << c.name;
        EXPECT_LT(note.y1, std::round(1.9f * 20) + 8) << c.name;
        Box value;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
            for (const ImDrawVert& v : list->VtxBuffer) {
                if (v.col == palette::disabled && v.pos.x > note.x1) value.add(v.pos);
            }
        }
        ASSERT_FALSE(value.empty()) << c.name;
        if (c.has_value) {
            EXPECT_NEAR(value.x0 - note.x1, 18.0f, 2.5f) << c.name;
        } else {
            EXPECT_GT(value.x0 - note.x1, 18.0f) << c.name;
        }
        // Without a note, or enabled, the row draws nothing more in muted.
        EXPECT_TRUE(muted_with(plain, true).empty()) << c.name;
        const Box enabled = muted_with(plain, false);
        const Box enabled_noted = muted_with(noted, false);
        EXPECT_EQ(enabled.empty(), enabled_noted.empty()) << c.name;
        EXPECT_EQ(enabled.x0, enabled_noted.x0) << c.name;
        EXPECT_EQ(enabled.x1, enabled_noted.x1) << c.name;
    }
    EXPECT_EQ(slider, 5);
}

TEST_F(WidgetTest, AFocusedRowIsTintedWithAFourPixelAccentBarOnItsLeftEdge) {
    focus_next_row();
    frame([] { button_row("Focused"); });
    frame([] { button_row("Focused"); });
    const Box fill = vertices_of(palette::focus_fill);
    ASSERT_FALSE(fill.empty()) << "no vertex in (162,197,217,64)";
    const float left = ImGui::GetStyle().WindowPadding.x;
    EXPECT_FLOAT_EQ(fill.x0, left);
    EXPECT_FLOAT_EQ(fill.width(), 1000 - 2 * left);
    EXPECT_FLOAT_EQ(fill.y1 - fill.y0, 38);
    // The accent of the bar; the chevron is drawn in accent too, so only the
    // vertices at the row's left edge count.
    Box bar;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col == palette::accent && v.pos.x < left + 100) bar.add(v.pos);
        }
    }
    ASSERT_FALSE(bar.empty());
    EXPECT_FLOAT_EQ(bar.x0, left);
    EXPECT_FLOAT_EQ(bar.width(), 4);
    EXPECT_FLOAT_EQ(bar.y1 - bar.y0, 38);

    // An unfocused row has neither.
    frame([] { button_row("Other"); });
    EXPECT_TRUE(vertices_of(palette::focus_fill).empty());
}

// A label too long for the room its value leaves wraps and the row grows;
// a value too wide to leave the label a third of the row goes under it.
TEST_F(WidgetTest, ARowLabelThatDoesNotFitBesideItsValueWrapsAndTheRowGrows) {
    const char* label = "Camera speed";
    const std::string value = "Fast";
    // Label, gaps and the value's part: px(16) + label + px(12) + 1.1 x font + value.
    const float needed = 16 + ImGui::CalcTextSize(label).x + 12 + 22 + ImGui::CalcTextSize(value.c_str()).x;
    struct Case {
        float content;  // the window's content width
        std::string value;
        float height;
    };
    const Case cases[] = {
        {needed + 0.5f, value, 38},                   // an exact fit: one line, the usual height
        {needed - 1, value, 58},                      // a pixel short: two lines of label
        {900, value, 38},                             // plenty of room
        {300, std::string(30, 'W'), 68},              // the value takes a line of its own
    };
    for (const Case& c : cases) {
        float height = 0;
        layer().begin_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({c.content + 2 * ImGui::GetStyle().WindowPadding.x, 400});
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
        value_row(label, c.value);
        height = ImGui::GetItemRectSize().y;
        ImGui::End();
        layer().end_frame();
        EXPECT_EQ(height, c.height) << "content " << c.content << ", value " << c.value;
    }
}

TEST(WrapIndex, CyclesAtBothEnds) {
    EXPECT_EQ(wrap_index(0, -1, 3), 2);
    EXPECT_EQ(wrap_index(2, 1, 3), 0);
    EXPECT_EQ(wrap_index(1, 1, 3), 2);
    EXPECT_EQ(wrap_index(0, -4, 3), 2);
}

TEST_F(WidgetTest, OutsideTextIsDrawnAsItStandsNeverAsAFormat) {
    const std::string name = "%s%n%x 100%";
    frame([&] {
        heading(name);
        paragraph(name, palette::text);
        value_row("Row", name);
        list_row("##file", name, name, ListIcon::File, false);
        info_row("Label", name);
        begin_panel("##panel", name, name, true);
        begin_content();
        button_row(name.c_str());
        begin_footer();
        hints({{HintKind::Confirm, "%s"}});
        end_panel();
    });
    SUCCEED();
}

}  // namespace
}  // namespace zorvik::ui::testing
