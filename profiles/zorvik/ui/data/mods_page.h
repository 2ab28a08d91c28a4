#pragma once

// The Mods tab: the list of installed mods, a mod's details, the import
// screens and the equipment slots. One process-wide record keeps the tab's
// state between frames. Emulation thread only, inside the menu's frame.

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "profiles/zorvik/mods/mod_import.h"
#include "profiles/zorvik/mods/mod_session.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/file_browser.h"

namespace zorvik::ui {

// A GUI texture made from a mod's picture; unregistered when dropped.
struct ModPictureTexture {
    ImTextureData* data = nullptr;
    int width = 0;
    int height = 0;
    ~ModPictureTexture();
};

struct ModPicture {
    std::unique_ptr<ModPictureTexture> texture;
    bool tried = false;
};

struct PendingSlot {
    std::uint64_t index = 0;
    std::string text;
};

struct ModsPageState {
    int screen = 0;  // 0 list, 1 details, 2 import folder, 3 import review, 4 import result, 5 copying
    std::string selected;
    std::unique_ptr<FileBrowser> browser;
    std::filesystem::path last_folder;
    mods::ImportCheck check;
    mods::ImportResult result;
    FocusFirst focus_first;
    bool focus_list = false;
    std::string focus_key;
    bool restart_requested = false;
    std::map<std::filesystem::path, ModPicture> pictures;
    std::optional<PendingSlot> pending_slot;
    std::string fill_mod;
    std::string fill_message;
    bool fill_failed = false;
};

ModsPageState& mods_page_state();

// What the menu calls.
void mods_tab(bool back);
bool mods_screen_open();
bool take_mods_restart_request();

// The screens, for the session the tab was drawn with.
void mod_list(mods::ModSession& session);
void details(mods::ModSession& session, bool back);
void restart_notice(mods::ModSession& session);
void close_mods_screen();
void take_row_focus();
// Sets the screen and asks for its first row's focus and a scroll to the top.
void open_mods_screen(int screen);

struct ModPicturePixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// Sides at most this long are shown; the header says before any decode.
inline constexpr int mod_picture_side_limit = 1024;

// 8-bit RGBA of a picture file's bytes; none when its header gives a side
// outside 1..1024 or the bytes do not decode.
std::optional<ModPicturePixels> decode_mod_picture(std::span<const unsigned char> bytes);

// The picture cache entry of a path: read and decoded once per run.
const ModPicture& mod_picture(const std::filesystem::path& path);
// Full decodes mod_picture has run in this process (a refused size is never
// decoded).
std::uint64_t mod_picture_decodes();

}  // namespace zorvik::ui
