#pragma once

// Headless frames of the in-game menu: the texts a frame drew, read back
// from its glyph quads, and an injected clock for notes.

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "tests/profiles/zorvik/ui/menu/fresh_screens.h"
#include "tests/profiles/zorvik/ui/widget_harness.h"

namespace zorvik::ui::testing {

struct Glyph {
    char c;
    ImVec2 at;
    ImU32 colour;
};

// Every glyph the last frame drew, in drawing order, with where and how;
// spaces are left out (they draw nothing).
inline std::vector<Glyph> drawn_glyphs() {
    std::map<std::pair<float, float>, char> glyphs;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (int i = 0; i < atlas->Builder->BakedPool.Size; ++i) {
        for (const ImFontGlyph& g : atlas->Builder->BakedPool[i].Glyphs) {
            if (g.Visible && g.Codepoint > 32 && g.Codepoint < 127) glyphs[{g.U0, g.V0}] = static_cast<char>(g.Codepoint);
        }
    }
    std::vector<Glyph> out;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        // Glyph quads are four vertices with the glyph's top left UV first.
        for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
            const ImDrawVert& a = list->VtxBuffer[v];
            const auto it = glyphs.find({a.uv.x, a.uv.y});
            if (it == glyphs.end()) continue;
            const ImDrawVert& c = list->VtxBuffer[v + 2];
            if (c.pos.x <= a.pos.x || c.pos.y <= a.pos.y) continue;
            out.push_back({it->second, a.pos, a.col});
            v += 3;
        }
    }
    return out;
}

// The glyphs of the last frame as text: "44100 Hz" reads "44100Hz". With a
// colour, only the glyphs drawn in it.
inline std::string drawn_text(std::optional<ImU32> colour = std::nullopt) {
    std::string text;
    for (const Glyph& g : drawn_glyphs()) {
        if (!colour || g.colour == *colour) text += g.c;
    }
    return text;
}

inline std::string squeezed(std::string text) {
    std::erase(text, ' ');
    return text;
}

// The clock of notes and of the menu's closing line.
struct MenuClock {
    static inline std::chrono::steady_clock::time_point now{std::chrono::hours(100)};
    static std::chrono::steady_clock::time_point read() { return now; }
    static void install() { set_menu_clock(read); }
};

// Headless frames of the whole menu on the menu clock.
class MenuFrameTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        MenuClock::install();
    }
    bool frame(Menu& menu) {
        layer().begin_frame();
        const bool more = menu.frame();
        layer().end_frame();
        return more;
    }
    // Two frames: auto-sized windows show from their second.
    std::string show(Menu& menu) {
        frame(menu);
        frame(menu);
        return drawn_text();
    }
    // One frame with the key down, one with it up; false when either closed.
    bool press(Menu& menu, ImGuiKey key) {
        ImGui::GetIO().AddKeyEvent(key, true);
        const bool a = frame(menu);
        ImGui::GetIO().AddKeyEvent(key, false);
        const bool b = frame(menu);
        return a && b;
    }
    // Once the settings writer has written what it was handed.
    std::filesystem::path settings_file() const {
        settings::wait_for_saves();
        return data_.path() / "settings.ini";
    }
};

}  // namespace zorvik::ui::testing
