// Placeholder of the QOL tab until its page lands.
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

void qol_page(Menu&) { paragraph("The game conveniences are not available in this build yet.", palette::muted); }

}  // namespace zorvik::ui
