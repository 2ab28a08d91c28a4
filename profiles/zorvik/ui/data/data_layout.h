#pragma once

// Layout pieces the data screens share: the indented paragraph, the gap
// above closing buttons and the one-shot focus of a screen's first row.

#include <imgui.h>

#include <string>

#include "profiles/zorvik/ui/data/data_palette.h"

namespace zorvik::ui {

// A wrapped paragraph indented by px(16).
void indented_paragraph(const std::string& text, ImU32 colour = data_colours::muted);

// The empty item px(12) high above a screen's closing buttons.
void closing_gap();

// Set when a screen opens; the row named as taking the focus asks it just
// before it is drawn, and only the first ask after opening moves the focus.
class FocusFirst {
public:
    // Also scrolls the content back to the top on the next frame.
    void open() { pending_ = scroll_ = true; }
    // Call at the start of the screen's content region.
    void scroll_if_opened();
    // Call just before the focused row: focuses it once.
    void focus_here();
    bool pending() const { return pending_; }

private:
    bool pending_ = false;
    bool scroll_ = false;
};

}  // namespace zorvik::ui
