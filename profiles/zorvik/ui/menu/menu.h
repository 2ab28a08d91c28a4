#pragma once

// One open in-game menu: the state its frame, its pages and its dialog
// share. Made at opening, closed (its tab remembered) at closing.

#include <imgui.h>

#include <cstdint>
#include <string>

namespace zorvik::ui {

inline constexpr int menu_tab_count = 7;
// The names the tab strip shows, and "Debug", a tab the strip never shows.
extern const char* const menu_tab_names[8];

// The index of the tab whose name equals `name` ignoring case, else 0.
int tab_index_of(const std::string& name);

struct MenuScreens;

class Menu {
public:
    // Over the screens' owner in use.
    explicit Menu(bool paused);

    // One frame of the panel; false when the menu closes after it.
    bool frame();
    // Stores the tab in ui.menu_tab when it changed (saves the settings).
    void close_menu();

    bool paused = false;
    std::int32_t tab = 0;
    bool first_frame = true;
    bool close = false;
    bool quit = false;
    bool item_was_active = false;
    bool back = false;
    std::int32_t confirm = 0;  // 0 none, 1 quit, 2 set up again, 3 delete the preset
    bool confirm_shown = false;
    std::string preset_message;
    std::string screenshot_message;
    // The loadouts screen: its state, the previous frame's, frames in the
    // state and the loadout being overwritten.
    std::int32_t loadouts[4] = {0, 0, 0, 0};
    // The state of the pages and screens, kept between openings.
    MenuScreens* screens = nullptr;

private:
    bool confirm_dialog();
    bool sub_screen_open() const;
    void page();
    void footer();
};

// Where the menu was last left, for the next opening.
struct MenuMemory {
    bool tab_read = false;  // the tab of the settings taken in
    bool valid = false;
    std::int32_t tab = 0;
    float scroll = 0;
    ImGuiID focus = 0;
};
MenuMemory& menu_memory();

}  // namespace zorvik::ui
