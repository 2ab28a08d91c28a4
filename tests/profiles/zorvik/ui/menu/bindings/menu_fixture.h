#pragma once

// The menu tests' settings: a data folder of their own, so that the live
// record starts from the defaults and save() writes into the test's folder.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "profiles/zorvik/settings/life_cycle.h"
#include "tests/profiles/zorvik/ui/menu/fresh_screens.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {

class MenuTest : public WidgetTest {
protected:
    settings::Settings& live() { return settings::current(); }

    std::string settings_file() const {
        settings::wait_for_saves();
        std::ifstream in(data_.path() / "settings.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace zorvik::ui::testing
