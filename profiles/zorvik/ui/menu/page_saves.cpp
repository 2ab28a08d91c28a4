// The System tab's saves rows and screens: for now only the cloud rows and
// the cloud file chooser; the local saves rows are still to come.
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {

// The cloud rows head the saves rows and open the section they continue in.
void save_rows() { cloud_rows(); }
bool save_screen(bool back) { return cloud_screen(back); }
bool save_screen_open() { return cloud_screen_open(); }
bool take_restart_request() { return false; }

}  // namespace zorvik::ui
