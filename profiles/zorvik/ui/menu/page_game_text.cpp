// Placeholder of the game's look of text: the menu font until the game's
// own font drawing lands.
#include <algorithm>
#include <cmath>
#include <string>

#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {

void draw_game_text(ImDrawList* list, ImVec2 at, float size, const char32_t* text, ImU32 colour, int) {
    std::string bytes;
    for (const char32_t* c = text; *c != 0; ++c) bytes += *c < 0x80 ? static_cast<char>(*c) : '?';
    const float height = std::clamp(std::round(size), 8.0f, 64.0f);
    list->AddText(nullptr, height, at, colour, bytes.c_str());
}

}  // namespace zorvik::ui
