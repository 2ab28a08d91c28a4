// Placeholder of the Video tab until its page lands.
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

void video_page(Menu&) { paragraph("The video settings are not available in this build yet.", palette::muted); }
bool font_list_open() { return false; }
bool texture_pack_screen_open() { return false; }
void texture_pack_import_tick() {}
bool texture_pack_import_busy() { return false; }

}  // namespace zorvik::ui
