#pragma once

// The texture pack rows at the end of the Video page and the import that
// opens from them: choose a folder, check it in the background, review what
// was found, then copy it into the data folder and install it, or use it
// where it lies. Menu thread only; the check and the copy run on their own
// threads and are only polled from here.

#include <filesystem>
#include <functional>
#include <string>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_key.h"

namespace zorvik::gpu {
// "quick", "xxh64", else "xxh32".
const char* texture_pack_hash_name(TexturePackHash hash);
}  // namespace zorvik::gpu

namespace zorvik::ui {

// What the page asks of the renderer and of the data folder; the real ones
// by default, a scripted renderer in tests (reset_texture_pack_link()).
struct TexturePackLink {
    std::function<std::filesystem::path()> textures_root;
    std::function<void(bool on)> set_texture_pack;
    std::function<void()> reload_texture_pack;
    std::function<void(bool hold)> hold_texture_pack;
    std::function<bool()> texture_pack_held;
    std::function<std::string()> texture_pack_status;
};

TexturePackLink real_texture_pack_link();
TexturePackLink& texture_pack_link();
void reset_texture_pack_link();

void texture_pack_rows();
// Draws the open import screen and returns true; false when none is open
// and in the frame in which the folder browser closes.
bool texture_pack_import_screen(bool back);
bool texture_pack_screen_open();
// A copy runs or waits to be installed: the menu must not close.
bool texture_pack_import_busy();
// Every menu frame, shown or not: finishes a copy.
void texture_pack_import_tick();

}  // namespace zorvik::ui
