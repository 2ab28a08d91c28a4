#pragma once

namespace zorvik::ui {

// The menu font into the current ImGui atlas: ZORVIK_UI_FONT, else the
// first system font found, with one Japanese font merged in; Dear ImGui's
// own font when none is found. True when a system font was loaded.
bool load_menu_fonts();

}  // namespace zorvik::ui
