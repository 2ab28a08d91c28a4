// Placeholder of the Network tab until its page lands.
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

void network_page(Menu&) { paragraph("The network settings are not available in this build yet.", palette::muted); }

}  // namespace zorvik::ui

namespace zorvik::ui {

bool network_overlay_shown() { return false; }
bool chat_frame() { return false; }
void draw_network_overlay() {}
void draw_chat_overlay(bool) {}

}  // namespace zorvik::ui
