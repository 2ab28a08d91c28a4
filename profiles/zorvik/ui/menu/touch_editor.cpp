// Placeholder of the touch editor and the touch drawing until they land.
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {

void open_touch_editor() {}
bool touch_editor_open() { return false; }
void touch_editor_frame(bool) {}
void draw_touch_controls_overlay() {}

}  // namespace zorvik::ui
