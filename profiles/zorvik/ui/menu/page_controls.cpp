// Placeholder of the Controls tab until its page and editors land.
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

void controls_page(Menu&) { paragraph("The control settings are not available in this build yet.", palette::muted); }
bool controllers_screen_open() { return false; }
bool touch_editor_open() { return false; }
void touch_editor_frame(bool) {}
void bindings_capture_prompt() {}
ControlsFocus controls_focus() { return ControlsFocus::Other; }
bool controls_focus_resettable() { return false; }

}  // namespace zorvik::ui

namespace zorvik::ui {

void draw_touch_controls_overlay() {}

}  // namespace zorvik::ui
