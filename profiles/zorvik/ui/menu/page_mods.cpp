// Placeholders of the Mods tab's mods screens until they land.
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

void mods_page(bool) { paragraph("Mods are not available in this build yet.", palette::muted); }
bool mods_screen_open() { return false; }
bool take_mods_restart_request() { return false; }

}  // namespace zorvik::ui
