/*
 * Small drawing and input helpers that take their sizes and the confirm button's place from the
 * layer.
 */
#include "profiles/zorvik/ui/data/setup_screen_parts.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui::setup_parts {

void gap(float lines) { ImGui::Dummy({1.0f, lines * Layer::get().font_size()}); }

int choice_buttons(const char* first, const char* second, bool focus) {
    const float f = Layer::get().font_size();
    gap(0.4f);
    // At font size 20, a width of 800 allows 394 per button, cut to 260; a width of 400 gives 194.
    const float width = std::min((ImGui::GetContentRegionAvail().x - 0.6f * f) / 2.0f, 13.0f * f);
    if (focus) focus_next_row();
    const bool first_pressed = big_button(first, width, true, false);
    ImGui::SameLine(0.0f, 0.6f * f);
    const bool second_pressed = big_button(second, width, false, false);
    // Checked only after both buttons are drawn, so the row stays whole in the frame of a press.
    if (second_pressed) return 2;
    return first_pressed ? 1 : 0;
}

bool pad_cancel_pressed() {
    const ImGuiKey key = Layer::get().confirm_south() ? ImGuiKey_GamepadFaceRight : ImGuiKey_GamepadFaceDown;
    return ImGui::IsKeyPressed(key, false);
}

void trace_screen(const char* name) {
    // Read once, at the first call; later changes to the environment have no effect.
    static const bool on = std::getenv("ZORVIK_TRACE_SETUP") != nullptr;
    if (on) std::cout << "[setup] screen " << name << std::endl;
}

}  // namespace zorvik::ui::setup_parts
