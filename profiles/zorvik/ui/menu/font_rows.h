#pragma once

// The Video tab's text rows and the font list drawn in place of the page
// while it is open (MenuScreens::font_list says whether it is).

namespace zorvik::ui {

void font_rows();
// True when the list is open (it drew itself, or `back` closed it).
bool font_list(bool back);

}  // namespace zorvik::ui
