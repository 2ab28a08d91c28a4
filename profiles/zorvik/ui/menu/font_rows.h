#pragma once

// The Video tab's text rows; the font list they open is a screen of the
// pages (font_list_screen).

namespace zorvik::ui {

void font_rows();

}  // namespace zorvik::ui
