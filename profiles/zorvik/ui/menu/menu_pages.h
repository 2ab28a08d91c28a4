#pragma once

// The pages of the in-game menu's tabs and the screens they open, in one
// shape: a page draws its tab for the menu, a screen draws in its page's
// place and says whether it did. Both read `back` and the screens' state
// from the menu.

namespace zorvik::ui {

class Menu;

void video_page(Menu& menu);
bool font_list_screen(Menu& menu);
bool texture_pack_screen(Menu& menu);
void audio_page(Menu& menu);
void controls_page(Menu& menu);
bool controllers_screen(Menu& menu);
// Over the whole menu: the touch editor.
bool touch_editor_screen(Menu& menu);
void network_page(Menu& menu);
// The layered armor screens and the data screens' Mods tab.
void mods_page(Menu& menu);
bool layered_armor_screen(Menu& menu);
void layered_armor_row();
// The saves rows and screens of the data screens are in it.
void system_page(Menu& menu);
bool save_screen(Menu& menu);
void qol_page(Menu& menu);
bool loadouts_screen(Menu& menu);

// Called every frame: the texture pack import, the
// capture prompt and what the Controls tab has focused (for the footer).
void texture_pack_import_tick();
bool texture_pack_import_busy();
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
