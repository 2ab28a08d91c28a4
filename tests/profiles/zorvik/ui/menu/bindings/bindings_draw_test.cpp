// The bindings table and its capture prompt drawn headless: what the prompt
// says and where its box stands, warning chips and notes while a conflict
// stands, and the new-combination chip at the limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "profiles/zorvik/ui/chip.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/bindings/menu_fixture.h"

namespace zorvik::ui::testing {
namespace {

// Draws the capture prompt, the bindings table and the combinations section in headless frames,
// then checks texts and the bounding box of all vertices drawn in one colour; an empty box means
// that colour was not drawn. The prompt tests set the binding state and the layer's capture
// directly instead of activating a chip. The combination tests click the real chip through queued
// mouse events, so they first draw a frame to learn where it stands. Expected positions are for a
// display of 1000 by 588.
constexpr ImU32 prompt_backdrop = IM_COL32(8, 5, 3, 150);

class BindingsDraw : public MenuTest {
protected:
    // Target and pending flag tell the prompt what to draw, while the layer's capture collects the
    // input. Both halves must be set: with the flag down the prompt draws nothing, even if the
    // target is still filled in.
    void capture(CaptureTarget target, Layer::Capture kind) {
        bindings_state().target = target;
        bindings_state().capture_pending = true;
        layer().set_interactive(true);
        layer().begin_binding_capture(kind);
    }
};

TEST_F(BindingsDraw, TheKeyboardPromptShowsWhatIsBoundAndWhatWasPressed) {
    // The target reads row, gamepad, slot, add. With add set the prompt says "Another binding";
    // without it, as in the gamepad test, it names the chord to be replaced.
    capture({0, false, 0, true}, Layer::Capture::Keys);
    std::vector<std::string> texts = capture_prompt_texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Keyboard and mouse   ·   Move forward");
    EXPECT_EQ(texts[1], "Another binding");
    EXPECT_EQ(texts[2], "Press a key or a mouse button");
    EXPECT_EQ(texts[3],
              "Up to four together, in any order, for a combination, such as Left Shift + F. It is kept when you let "
              "go of all of them.");
    EXPECT_EQ(texts[4], "Esc, a gamepad button or a touch cancels");
    // The ellipsis stands while the combination has room for more. Three more keys make four, the
    // limit, and it goes.
    send(key(true, SDL_SCANCODE_LSHIFT));
    EXPECT_EQ(capture_prompt_texts()[2], "Left Shift  + …");
    for (const SDL_Scancode k : {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C}) send(key(true, k));
    EXPECT_EQ(capture_prompt_texts()[2], "Left Shift + A + B + C");

    frame([] { bindings_capture_prompt(); });
    const Box backdrop = vertices_of(prompt_backdrop);
    EXPECT_EQ(backdrop.x0, 0);
    EXPECT_EQ(backdrop.y0, 0);
    EXPECT_EQ(backdrop.x1, 1000);
    EXPECT_EQ(backdrop.y1, 588);
    // The box: 28 F wide, centred; no cancel track for the keyboard.
    const Box box = vertices_of(palette::accent);
    // (1000 - 560) / 2 = 220 and 220 + 560 = 780, so 28 F are 560 px and F is 20 px here.
    EXPECT_NEAR(box.x0, 220, 1.5);
    EXPECT_NEAR(box.x1, 780, 1.5);
    EXPECT_NEAR((box.y0 + box.y1) / 2, 294, 1.0);
    EXPECT_TRUE(vertices_of(palette::track).empty());
    EXPECT_FALSE(vertices_of(palette::text).empty());
    // Nothing once the capture is taken.
    bindings_state().capture_pending = false;
    frame([] { bindings_capture_prompt(); });
    EXPECT_TRUE(vertices_of(prompt_backdrop).empty());
}

TEST_F(BindingsDraw, TheGamepadPromptCountsDownAndDrawsTheCancelTrack) {
    capture({4, true, 0, false}, Layer::Capture::Pad);
    const input::PadStyle style = pad_style();
    std::vector<std::string> texts = capture_prompt_texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Gamepad   ·   △");
    EXPECT_EQ(texts[1], "In place of " + input::label(settings::current().layout.pad[4][0], style));
    EXPECT_EQ(texts[2], "Press a button");
    EXPECT_EQ(texts[4], "Hold " + input::label(layer().pad_back_button(), style) +
                            " to cancel   ·   Esc or a touch cancels   ·   gives up in 6 s");
    // 6 - 2.5 leaves 3.5 s, which the prompt must show as 4, not cut down to 3.
    clock_.advance(std::chrono::milliseconds(2500));
    EXPECT_NE(capture_prompt_texts()[4].find("gives up in 4 s"), std::string::npos);
    frame([] { bindings_capture_prompt(); });
    const Box track = vertices_of(palette::track);
    ASSERT_FALSE(track.empty());
    // The track is inset by 22 px from each side of the box, which spans 220 to 780 as for the
    // keyboard.
    EXPECT_NEAR(track.x0, 220 + 22, 0.5);
    EXPECT_NEAR(track.x1, 780 - 22, 0.5);
    EXPECT_NEAR(track.y1 - track.y0, 6, 0.5);
    EXPECT_TRUE(vertices_of(palette::warning).empty());
    // A removed combination's capture draws only the backdrop.
    capture({28, true, 0, true}, Layer::Capture::Pad);
    // Row 28 is the first combination, the rows below it being actions. None was added here, so
    // the target points at a row that does not exist and there is nothing to name.
    EXPECT_TRUE(capture_prompt_texts().empty());
    frame([] { bindings_capture_prompt(); });
    EXPECT_FALSE(vertices_of(prompt_backdrop).empty());
    EXPECT_TRUE(vertices_of(palette::accent).empty());
}

TEST_F(BindingsDraw, AStandingConflictWarnsUntilItIsKept) {
    std::string note;
    // The default layout draws no warning colour, so any found later comes from the conflict made
    // below.
    frame([&] { bindings_editor(note); });
    EXPECT_TRUE(vertices_of(palette::warning).empty());
    // Keypad 7 goes to rows 4 and 7 alike, which makes the conflict. The edit reports success only
    // if both additions were accepted.
    ASSERT_TRUE(edit_controls(note, [](input::Layout& l) {
        return input::add(l.keys[4], input::single(SDL_SCANCODE_KP_7)) &&
               input::add(l.keys[7], input::single(SDL_SCANCODE_KP_7));
    }));
    frame([&] { bindings_editor(note); });
    const Box warned = vertices_of(palette::warning);
    ASSERT_FALSE(warned.empty());
    // The notes start at the keyboard column, left of it stands the "!" disc.
    EXPECT_LT(warned.x0, 0.27f * 1000);
    const std::vector<input::Conflict> list = row_conflicts(false, 4);
    ASSERT_EQ(list.size(), 1u);
    // Kept from row 4 alone, yet the whole table must be free of the warning colour afterwards,
    // row 7's side of the conflict included.
    keep_conflict(false, 4, list[0]);
    frame([&] { bindings_editor(note); });
    EXPECT_TRUE(vertices_of(palette::warning).empty());
}

TEST_F(BindingsDraw, TheNinthCombinationChipIsDisabledAndSaysWhy) {
    std::string note;
    for (int n = 0; n < 8; ++n) ASSERT_TRUE(new_combination(note));
    bindings_state().picker_open = false;
    // Declared outside the body because the mouse position below needs the x measured while
    // drawing.
    BindingColumns c;
    float chip_top = 0;
    const auto body = [&] {
        c.x = ImGui::GetCursorScreenPos().x;
        c.width = ImGui::GetContentRegionAvail().x;
        c.label_width = std::round(0.27f * c.width);
        // For a width of 1000: label 270, each column floor((1000 - 270 - 36 - 30) / 2) = 332,
        // gamepad column at 612 and ending at 944, reset button at 959.
        c.column_width = std::floor((c.width - c.label_width - 36 - 30) / 2);
        c.keys_x = c.x + c.label_width;
        c.pad_x = c.keys_x + c.column_width + 10;
        c.reset_x = c.x + c.width - 36 - 5;
        combinations_section(c, false, pad_style(), note);
        // The chip is not the last item of the section, so its top is worked out backwards from
        // the item below it, one chip height and a gap of px(6) higher.
        chip_top = ImGui::GetItemRectMin().y - chip_height() - px(6);
    };
    frame(body);
    const ImVec2 middle(c.x + px(16) + 10, chip_top + chip_height() / 2);
    ImGui::GetIO().AddMousePosEvent(middle.x, middle.y);
    frame(body);
    EXPECT_EQ(layer().description(), "At most 8 combinations.");
    // Press and release go into separate frames to make a full click. The chip must ignore it,
    // leaving the count at 8.
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    frame(body);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    frame(body);
    EXPECT_EQ(settings::current().layout.combos.size(), 8u);
}

TEST_F(BindingsDraw, TheNewCombinationChipAddsARowWithItsPicker) {
    std::string note;
    float chip_top = 0, x = 0;
    const auto body = [&] {
        BindingColumns c;
        // Keeps x for the mouse position, since the columns are local to the body here.
        c.x = x = ImGui::GetCursorScreenPos().x;
        c.width = ImGui::GetContentRegionAvail().x;
        c.label_width = std::round(0.27f * c.width);
        // 66 is the 36 + 30 of the test above, and 41 below is its 36 + 5.
        c.column_width = std::floor((c.width - c.label_width - 66) / 2);
        c.keys_x = c.x + c.label_width;
        c.pad_x = c.keys_x + c.column_width + 10;
        c.reset_x = c.x + c.width - 41;
        combinations_section(c, false, pad_style(), note);
        chip_top = ImGui::GetItemRectMin().y - chip_height() - px(6);
    };
    frame(body);
    const float y = chip_top + chip_height() / 2;
    ImGui::GetIO().AddMousePosEvent(x + px(16) + 10, y);
    frame(body);
    // Below the limit the hovered chip explains what it adds, instead of why it cannot.
    EXPECT_NE(layer().description().find("An action of your own"), std::string::npos);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    frame(body);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    frame(body);
    ASSERT_EQ(settings::current().layout.combos.size(), 1u);
    EXPECT_TRUE(bindings_state().picker_open);
    EXPECT_EQ(row_label(28), "New combination");
    // The open picker's name chip is filled in the accent.
    frame(body);
    EXPECT_FALSE(vertices_of(palette::accent).empty());
}

}  // namespace
}  // namespace zorvik::ui::testing
