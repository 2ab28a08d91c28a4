#pragma once

// The state of the in-game menu's screens between frames, in one owner:
// where the menu was left, the bindings table, the controllers screen, the
// layered armor screens, the chat and hosting texts that outlive one
// opening and the menu services' notes (the data screens have their own
// owner, DataScreens). The program has
// one for its whole run; a test puts its own in use, so no screen's state
// reaches the next test. Emulation thread only.

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/layered_armor.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/menu/game_text.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/network_overlay.h"
#include "profiles/zorvik/ui/menu/touch_drawing.h"
#include "profiles/zorvik/ui/owner_in_use.h"

namespace zorvik::ui {

struct LayeredArmorScreen {
    int mode = 0;  // 0 closed, 1 parts, 2 the pieces of one part
    bool focus_request = false;
    std::uint8_t part = 0;
    bool hunter = false;
    std::string sex;
    std::array<std::string, 5> worn;
    std::array<std::string, 5> choice;
    std::vector<game::layered::Offer> offers;
};

// The Video tab's list of fonts, shown in the page's place.
struct FontListState {
    bool open = false;
    bool focus_current = false;   // the chosen font's row, when the list shows
    bool focus_font_row = false;  // the Font row, when the page shows again
};

// The Network tab's texts kept between openings.
struct NetworkTexts {
    std::string chat_line;
    std::string log_message;
    std::string copied_address;
    std::string typed_address;
    std::optional<std::uint32_t> join_to_confirm;
};

struct ChatState {
    std::deque<ChatEntry> history;
    bool shown = false;
};

// The button icons' texture over the game, redrawn when the strip changes.
struct IconTexture {
    ImTextureData* texture = nullptr;
    std::uint64_t version = 0;

    IconTexture() = default;
    ~IconTexture() { release_user_texture(texture); }
    IconTexture(const IconTexture&) = delete;
    IconTexture& operator=(const IconTexture&) = delete;
};

// What the frame hook and the overlays share with the menu over the game.
struct MenuServicesState {
    // The menu over the game while it is open.
    std::optional<Menu> over_game;
    bool quit_requested = false;
    bool menu_asked = false;
    std::chrono::steady_clock::time_point opened_at{};
    // When the hint naming the menu first showed over the game.
    std::optional<std::chrono::steady_clock::time_point> hint_shown_from;
    bool gpu_problem_seen = false;
    NoteState note;
    std::vector<Prompt> prompts;
    std::optional<std::array<float, 2>> marker;
};

struct MenuScreens {
    MenuMemory memory;
    // The loadouts screen was asked for from the game's frame; the QOL tab
    // takes it in the menu's next frame.
    bool loadouts_requested = false;
    BindingsState bindings;
    ControllersState controllers;
    LayeredArmorScreen armor;
    FontListState font_list;
    TouchEditorState touch_editor;
    NetworkTexts network;
    ChatState chat;
    // Read from the environment at first use.
    std::optional<bool> network_overlay_shown;
    // The last line traced per overlay panel, so only changes are traced.
    std::map<std::string, std::string> traced_overlay_lines;
    TextStrip font_preview;
    IconTexture icons;
    MenuServicesState services;
};

// The owner in use: the program's own unless a MenuScreensInUse holds another.
inline MenuScreens& menu_screens() { return owner_in_use<MenuScreens>(); }
using MenuScreensInUse = InUse<MenuScreens>;

}  // namespace zorvik::ui
