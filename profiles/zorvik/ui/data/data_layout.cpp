#include "profiles/zorvik/ui/data/data_layout.h"

#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

void indented_paragraph(const std::string& text, ImU32 colour) {
    const float indent = px(16);
    ImGui::Indent(indent);
    paragraph(text, colour);
    ImGui::Unindent(indent);
}

void closing_gap() { ImGui::Dummy({0.0f, px(12)}); }

void FocusFirst::scroll_if_opened() {
    if (!scroll_) return;
    ImGui::SetScrollY(0.0f);
    scroll_ = false;
}

void FocusFirst::focus_here() {
    if (!pending_) return;
    focus_next_row();
    pending_ = false;
}

}  // namespace zorvik::ui
