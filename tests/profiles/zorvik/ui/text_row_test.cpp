// The text row: inline editing with the keyboard and mouse, the on-screen
// keyboard from a gamepad, and the rule on empty texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "profiles/zorvik/ui/keyboard.h"
#include "profiles/zorvik/ui/text_input.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {
namespace {

class TextRowTest : public WidgetTest {
protected:
    // One frame of the row and of the keyboard; the row's changes add up.
    void row_frame(bool accept_empty) {
        frame([&] {
            changes += text_row("name", "Name", value, 16, accept_empty, hunter_name_character, RowOptions{});
        });
        if (text_input_open()) {
            layer().begin_frame();
            text_input_frame();
            layer().end_frame();
        }
    }
    void click_box(bool accept_empty) {
        const float right = 1000 - ImGui::GetStyle().WindowPadding.x;
        const float width = right - ImGui::GetStyle().WindowPadding.x;
        const float box = std::min(12 * 20.0f, 0.45f * width);
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(right - 16 - box / 2, ImGui::GetStyle().WindowPadding.y + 19);
        row_frame(accept_empty);
        io.AddMouseButtonEvent(0, true);
        row_frame(accept_empty);
        io.AddMouseButtonEvent(0, false);
        row_frame(accept_empty);
    }
    void key(ImGuiKey k, bool accept_empty) {
        ImGui::GetIO().AddKeyEvent(k, true);
        row_frame(accept_empty);
        ImGui::GetIO().AddKeyEvent(k, false);
        row_frame(accept_empty);
    }

    std::string value = "Old";
    int changes = 0;
};

TEST_F(TextRowTest, InlineEditingKeepsTheRuleAndAnEmptyTextWhenNotAccepted) {
    click_box(false);
    ImGui::GetIO().AddInputCharactersUTF8("%New");
    row_frame(false);
    key(ImGuiKey_Enter, false);
    EXPECT_EQ(value, "OldNew");
    EXPECT_EQ(changes, 1);

    changes = 0;
    click_box(false);
    for (int i = 0; i < 6; ++i) key(ImGuiKey_Backspace, false);
    key(ImGuiKey_Enter, false);
    EXPECT_EQ(value, "OldNew");
    EXPECT_EQ(changes, 0);

    click_box(true);
    for (int i = 0; i < 6; ++i) key(ImGuiKey_Backspace, true);
    key(ImGuiKey_Enter, true);
    EXPECT_EQ(value, "");
    EXPECT_EQ(changes, 1);
}

TEST_F(TextRowTest, FromAGamepadTheKeyboardOpensAndItsAnswerComesBack) {
    SDL_Event axis{};
    axis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    axis.gaxis.axis = SDL_GAMEPAD_AXIS_LEFTX;
    axis.gaxis.value = 20000;
    send(axis);
    ASSERT_EQ(layer().input_device(), InputDevice::Gamepad);

    click_box(false);
    ASSERT_TRUE(text_input_open());
    EXPECT_EQ(keyboard::state().request.title, "Name");
    EXPECT_EQ(keyboard::encode_utf8(keyboard::state().text), "Old");
    // Emptied on the keyboard and accepted: the row keeps its value.
    for (int i = 0; i < 3; ++i) keyboard::erase_before();
    keyboard::close_keyboard(true);
    row_frame(false);
    EXPECT_EQ(value, "Old");
    EXPECT_EQ(changes, 0);

    click_box(false);
    ASSERT_TRUE(text_input_open());
    keyboard::type_character('!');
    keyboard::close_keyboard(true);
    row_frame(false);
    EXPECT_EQ(value, "Old!");
    EXPECT_EQ(changes, 1);
}

// A row keeps its state while frames draw it: one the frame before did not
// draw is gone, unless the keyboard still answers for it.
TEST_F(TextRowTest, ARowNoLongerDrawnIsDroppedUnlessTheKeyboardAnswersForIt) {
    std::string other;
    const auto draw = [&](const char* id) {
        frame([&] { text_row(id, "Other", other, 16, true, printable_ascii, RowOptions{}); });
    };
    // One new row a frame, as a list whose rows change: the one drawn and
    // the one before stay.
    for (int i = 0; i < 50; ++i) {
        draw(("row" + std::to_string(i)).c_str());
        ASSERT_EQ(layer().text_rows().size(), i == 0 ? 1u : 2u) << i;
    }
    EXPECT_EQ(layer().text_rows().count("row48"), 1u);
    EXPECT_EQ(layer().text_rows().count("row49"), 1u);
    draw("row49");
    EXPECT_EQ(layer().text_rows().count("row48"), 0u);
    EXPECT_EQ(layer().text_rows().size(), 1u);

    SDL_Event axis{};
    axis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    axis.gaxis.axis = SDL_GAMEPAD_AXIS_LEFTX;
    axis.gaxis.value = 20000;
    send(axis);
    click_box(false);
    ASSERT_TRUE(text_input_open());
    // The menu draws only the keyboard while it is open.
    for (int i = 0; i < 5; ++i) {
        layer().begin_frame();
        text_input_frame();
        layer().end_frame();
    }
    keyboard::type_character('!');
    keyboard::close_keyboard(true);
    draw("row49");
    draw("row49");
    EXPECT_EQ(layer().text_rows().count("name"), 1u);
    row_frame(false);
    EXPECT_EQ(value, "Old!");
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace zorvik::ui::testing
