#pragma once

// The pages of the in-game menu's tabs and the screens they open. The menu
// frame calls these; the data screens' pages (saves, mods) live in their own
// room and are declared here for it.

namespace zorvik::ui {

class Menu;

// Tab 0.
void video_page(Menu& menu);
bool font_list_open();
bool texture_pack_screen_open();
// Tab 2.
void controls_page(Menu& menu);
bool controllers_screen_open();
// Tab 3.
void network_page(Menu& menu);
// Tab 4: the layered armor screen and the Mods tab of the data screens.
bool layered_armor_screen(bool back);
bool layered_armor_screen_open();
void layered_armor_row();
void mods_page(bool back);
bool mods_screen_open();
bool take_mods_restart_request();
// Tab 5: the saves rows and screens of the data screens.
void save_rows();
bool save_screen(bool back);
bool save_screen_open();
bool take_restart_request();

// Called every frame: the texture pack import, the touch editor, the
// capture prompt and what the Controls tab has focused (for the footer).
void texture_pack_import_tick();
bool texture_pack_import_busy();
bool touch_editor_open();
void touch_editor_frame(bool back);
void bindings_capture_prompt();

enum class ControlsFocus { Other = 0, Binding = 1, Add = 2, Reset = 3 };
ControlsFocus controls_focus();
bool controls_focus_resettable();

}  // namespace zorvik::ui

#include <imgui.h>

namespace zorvik::ui {

// Over the game: the network overlay and chat, the touch controls, and the
// game's look of text (the button prompts).
bool& network_overlay_shown();
// The chat intake of every frame; true when the chat window has lines.
bool chat_frame();
void draw_network_overlay();
void draw_chat_overlay(bool over_game);
void draw_touch_controls_overlay();
void draw_game_text(ImDrawList* list, ImVec2 at, float size, const char32_t* text, ImU32 colour, int slot);

}  // namespace zorvik::ui
