/*
 * Draws the open menu one frame at a time and decides when it closes. frame() lets the text input
 * or the touch editor take a whole frame; otherwise it draws the tab strip, the page, the footer
 * and then the confirm dialog. Back is stored in the Menu before the page is drawn, so a page can
 * answer it. The tab, scroll and focus go into MenuMemory, which outlives the Menu: the
 * constructor reads the tab from it, and close_menu() writes the tab's name to the settings.
 */
#include "profiles/zorvik/ui/menu/menu.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cctype>

#include "profiles/zorvik/install/restart.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/mod_import_screens.h"
#include "profiles/zorvik/ui/data/mods_page.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/data/texture_pack_page.h"
#include "profiles/zorvik/ui/menu/control_presets.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

// The position is the tab's number, on which page(), footer() and sub_screen_open() switch, so a
// new order has to be carried into all three.
const char* const menu_tab_names[8] = {"Video", "Audio", "Controls", "Network", "Mods", "System", "QOL", "Debug"};

namespace {

// The menu stays open while a data screen copies (a texture pack, mods,
// saves): its result and any problem show on that screen when it ends.
bool data_copy_busy() { return texture_pack_import_busy() || mod_import_busy() || saves_copy_busy(); }

std::string lower(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
    // char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// "network" gives 3; an empty or unknown name gives 0, the Video tab. "debug" gives 7, which
// frame() turns into 0.
int tab_index_of(const std::string& name) {
    const std::string wanted = lower(name);
    for (int i = 0; i < 8; ++i) {
        if (lower(menu_tab_names[i]) == wanted) return i;
    }
    return 0;
}

MenuMemory& menu_memory() {
    MenuMemory& memory = menu_screens().memory;
    // The settings are read once. After that the remembered tab counts, even if the setting
    // changes.
    if (!memory.tab_read) {
        memory.tab = tab_index_of(settings::current().menu_tab);
        memory.tab_read = true;
    }
    return memory;
}

Menu::Menu(bool paused_) : paused(paused_), tab(menu_memory().tab), screens(&menu_screens()) {}

void Menu::close_menu() {
    // Clamped because it indexes the eight names. Tab 3 is stored as "network".
    const int remembered = std::clamp(menu_memory().tab, 0, 7);
    const std::string name = lower(menu_tab_names[remembered]);
    settings::Settings& settings = settings::current();
    if (settings.menu_tab != name) {
        settings.menu_tab = name;
        settings::mark_changed();
    }
    // Closed while a row was still held: its change is written now.
    settings::save_if_changed();
}

// While this is true, frame() leaves Back to the sub screen and does not record scroll or focus. A
// new sub screen has to be added here, or Back would close the whole menu from it.
bool Menu::sub_screen_open() const {
    // The data screens' room says for itself whether one of its screens is up.
    switch (tab) {
    case 0: return screens->font_list.open || texture_pack_screen_open();
    case 2: return screens->controllers.open;
    case 4: return mods_screen_open() || screens->armor.mode != 0;
    case 5: return save_screen_open();
    case 6: return loadouts[0] != 0;
    default: return false;
    }
}

void Menu::page() {
    switch (tab) {
    case 0: video_page(*this); break;
    case 1: audio_page(*this); break;
    case 2: controls_page(*this); break;
    case 3: network_page(*this); break;
    case 4: mods_page(*this); break;
    case 5: system_page(*this); break;
    case 6: qol_page(*this); break;
    default: break;
    }
}

void Menu::footer() {
    if (tab == 2) {
        switch (controls_focus()) {
        case ControlsFocus::Binding:
            // A binding that can be reset shows the reset hint in place of the Resume hint.
            if (controls_focus_resettable()) {
                hints({{HintKind::Confirm, "Rebind"}, {HintKind::Clear, "Clear"}, {HintKind::Reset, "Reset action"},
                       {HintKind::Back, "Back"}, {HintKind::Tabs, "Section"}});
            } else {
                hints({{HintKind::Confirm, "Rebind"}, {HintKind::Clear, "Clear"}, {HintKind::Back, "Back"},
                       {HintKind::Tabs, "Section"}, {HintKind::Toggle, "Resume"}});
            }
            return;
        case ControlsFocus::Add:
            hints({{HintKind::Confirm, "Add"}, {HintKind::Back, "Back"}, {HintKind::Tabs, "Section"},
                   {HintKind::Toggle, "Resume"}});
            return;
        case ControlsFocus::Reset:
            hints({{HintKind::Confirm, "Reset action"}, {HintKind::Back, "Back"}, {HintKind::Tabs, "Section"},
                   {HintKind::Toggle, "Resume"}});
            return;
        case ControlsFocus::Other:
            hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Back"}, {HintKind::Tabs, "Section"},
                   {HintKind::Toggle, "Resume"}});
            return;
        }
    }
    // Only tabs 0 to 3 get the hint for changing a value.
    if (tab <= 3) {
        hints({{HintKind::Confirm, "Select"}, {HintKind::Adjust, "Change"}, {HintKind::Back, "Back"},
               {HintKind::Tabs, "Section"}, {HintKind::Toggle, "Resume"}});
    } else {
        hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Back"}, {HintKind::Tabs, "Section"},
               {HintKind::Toggle, "Resume"}});
    }
}

bool Menu::frame() {
    if (text_input_open()) {
        text_input_frame();
        return true;
    }
    texture_pack_import_tick();
    Layer& layer = Layer::get();
    // The toggle is taken first, so one pressed during a copy is used up and ignored.
    if (layer.take_menu_toggle() && !data_copy_busy()) return false;
    const bool back_request = layer.take_back();
    // Back is whichever of the two face buttons does not confirm. Without key repeat, holding it
    // steps back once.
    const bool pad_back =
        ImGui::IsKeyPressed(layer.confirm_south() ? ImGuiKey_GamepadFaceRight : ImGuiKey_GamepadFaceDown, false);
    const bool start = ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false);
    // Read before the page runs, because the page may close its sub screen on this very Back. The
    // older answer keeps the same press from closing the menu below.
    const bool sub_open = sub_screen_open();
    back = back_request || pad_back;
    if (touch_editor_screen(*this)) {
        // The editor closed in this frame, so the focus is sent to the next row drawn.
        if (!screens->touch_editor.open) focus_next_row();
        return true;
    }

    begin_panel("##menu", "Project Vosk", paused ? "Paused" : "Running", true);
    if (tab > 6 || tab < 0) tab = 0;
    const bool changed = tab_bar(menu_tab_names, menu_tab_count, tab) || first_frame;
    const bool was_first = first_frame;
    first_frame = false;
    begin_content();

    MenuMemory& memory = menu_memory();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    bool restored = false;
    // The old place is restored only on the first frame, on the same tab and with no sub screen
    // up, where the remembered id and scroll still fit the page.
    if (was_first && memory.valid && memory.tab == tab && !sub_open) {
        ImGui::SetScrollY(memory.scroll);
        if (memory.focus != 0) {
            ImGui::SetFocusID(memory.focus, ImGui::GetCurrentWindow());
            ImGui::SetNavCursorVisible(true);
            restored = true;
        } else {
            focus_next_row();
        }
    } else if (changed) {
        focus_next_row();
        ImGui::SetScrollY(0);
    }

    page();

    // Only after the page is drawn is it known whether the remembered row still exists. If it does
    // not, the page starts from the top.
    if (restored && !(g.NavIdIsAlive && g.NavId == memory.focus)) {
        focus_next_row();
        ImGui::SetScrollY(0);
        restored = false;
    }
    if (!sub_open && !restored) {
        memory.valid = true;
        memory.tab = tab;
        memory.scroll = ImGui::GetScrollY();
        // A focus in another window, such as the dialog, is not recorded. After a change of tab
        // the old id is dropped, as it belongs to a row of the other tab.
        if (g.NavWindow == ImGui::GetCurrentWindow() && g.NavId != 0) {
            memory.focus = g.NavId;
        } else if (changed) {
            memory.focus = 0;
        }
    }

    begin_footer();
    footer();
    end_panel();
    bindings_capture_prompt();

    if (confirm != 0) {
        // confirm_shown still holds the last frame's value, so a Back pressed before the dialog
        // was drawn does not cancel it. While a question is open, Back and Start cannot close the
        // menu.
        if ((back_request || pad_back) && confirm_shown) confirm = 0;
    } else if (!sub_open && (((back_request || pad_back) && !item_was_active) || start)) {
        // item_was_active is from the last frame: a Back that ends an edit does not close the menu
        // as well. Start does not wait for that, but neither works over a sub screen.
        close = true;
    }
    // A running copy holds the menu open, except when the game is to quit.
    if (close && !quit && data_copy_busy()) close = false;
    if (!confirm_dialog()) return false;
    item_was_active = ImGui::IsAnyItemActive();
    return !close;
}

bool Menu::confirm_dialog() {
    // Opened once per question, since opening it again each frame would restart the popup.
    if (confirm != 0 && !ImGui::IsPopupOpen("##confirm")) ImGui::OpenPopup("##confirm");
    const ImGuiIO& io = ImGui::GetIO();
    const float F = Layer::get().font_size();
    ImGui::SetNextWindowPos({io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    // At a font size of 20 the dialog is 520 wide, or 90% of a narrower display; height 0 fits the
    // content.
    ImGui::SetNextWindowSize({std::min(26 * F, 0.9f * io.DisplaySize.x), 0});
    confirm_shown = false;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupModal("##confirm", nullptr, flags)) return true;
    // Back has cleared the question in frame(), but the popup can only be closed from inside it.
    if (confirm == 0) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return true;
    }
    confirm_shown = true;
    std::string title, text, action;
    switch (confirm) {
    case 1:
        title = "Quit the game?";
        text = "Progress since your last save is lost.";
        action = "Quit";
        break;
    case 2:
        title = "Set up game data again?";
        text = "Project Vosk closes the game and opens the setup, where you choose the disc image again. "
               "Progress since your last save is lost.";
        action = "Close and set up";
        break;
    // Any value but 0, 1 and 2 lands here and deletes the preset below, so a new question needs
    // its own case in both places.
    default:
        title = "Delete the preset " + settings::current().preset.name + "?";
        text = "Its bindings are lost, and the Default preset is chosen.";
        action = "Delete";
        break;
    }
    heading(title);
    paragraph(text, palette::muted);
    ImGui::Dummy({0, 0.6f * F});
    const float width = (ImGui::GetContentRegionAvail().x - 0.6f * F) / 2;
    const bool first = big_button(action.c_str(), width, true, false);
    ImGui::SameLine(0, 0.6f * F);
    // Puts the focus on the next widget, Cancel, so a hasty confirm does no harm. Done only on
    // appearing, or the focus could not be moved.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool cancel = big_button("Cancel", width, false, false);
    ImGui::Dummy({0, 0.2f * F});
    hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Cancel"}});
    bool keep = true;
    if (cancel) {
        confirm = 0;
    } else if (first) {
        if (confirm == 1) {
            quit = true;
            keep = false;
        } else if (confirm == 2) {
            install::request_setup_on_exit();
            quit = true;
            keep = false;
        } else {
            // Deleting a preset leaves the menu open, unlike the two answers above, which return
            // false through `keep`.
            delete_chosen_preset(preset_message);
            confirm = 0;
        }
    }
    if (confirm == 0 || !keep) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return keep;
}

}  // namespace zorvik::ui
