#include "profiles/zorvik/ui/menu/menu_screens.h"

#include <memory>

namespace zorvik::ui {
namespace {

// Made on first use, kept to the end of the run.
std::unique_ptr<MenuScreens> program_screens;
MenuScreens* in_use = nullptr;

}  // namespace

MenuScreens& menu_screens() {
    if (in_use == nullptr) {
        if (!program_screens) program_screens = std::make_unique<MenuScreens>();
        in_use = program_screens.get();
    }
    return *in_use;
}

MenuScreensInUse::MenuScreensInUse(MenuScreens& screens) : previous_(in_use) { in_use = &screens; }

MenuScreensInUse::~MenuScreensInUse() { in_use = previous_; }

}  // namespace zorvik::ui
