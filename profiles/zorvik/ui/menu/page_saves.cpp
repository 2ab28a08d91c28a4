// Placeholders of the System tab's saves rows and screens until they land.
#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {

void save_rows() {}
bool save_screen(bool) { return false; }
bool save_screen_open() { return false; }
bool take_restart_request() { return false; }

}  // namespace zorvik::ui
