// Placeholder of the controllers screen and its rows until they land.
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {

bool controllers_screen(bool) { return false; }
void controllers_rows() {}
bool controllers_screen_open() { return false; }

}  // namespace zorvik::ui
