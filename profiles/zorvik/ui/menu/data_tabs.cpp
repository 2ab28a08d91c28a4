// The parts of the Video, Mods and System tabs the data screens draw, and
// the restart they may ask for.
#include "profiles/zorvik/install/restart.h"
#include "profiles/zorvik/ui/data/mods_page.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/data/texture_pack_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {
namespace {

void restart_when(bool requested, Menu& menu) {
    if (!requested) return;
    install::request_restart_on_exit();
    menu.close = true;
    menu.quit = true;
}

}  // namespace

void mods_page(Menu& menu) {
    if (!layered_armor_screen(menu)) {
        if (!mods_screen_open()) layered_armor_row();
        mods_tab(menu.back);
    }
    restart_when(take_mods_restart_request(), menu);
}

bool texture_pack_screen(Menu& menu) { return texture_pack_import_screen(menu.back); }

bool save_screen(Menu& menu) {
    if (!saves_tab_screen(menu.back)) return false;
    restart_when(take_restart_request(), menu);
    return true;
}

}  // namespace zorvik::ui
