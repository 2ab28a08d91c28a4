#pragma once

// Pieces every setup screen is drawn from: gaps in font sizes, the row of
// two big buttons, the pad's cancel button and the screen trace.

namespace zorvik::ui::setup_parts {

// An empty item `lines` font sizes high.
void gap(float lines);

// Two big buttons on one line, the first primary; focuses the first when
// `focus` is set. 2 when the second was pressed, 1 the first, else 0.
int choice_buttons(const char* first, const char* second, bool focus);

// The pad's cancel face button: the right one when confirm sits on the
// bottom one, else the bottom one.
bool pad_cancel_pressed();

// "[setup] screen <name>" on standard output as a screen opens, with
// ZORVIK_TRACE_SETUP set; scripted runs wait for it before they press.
void trace_screen(const char* name);

}  // namespace zorvik::ui::setup_parts
