#pragma once

// The layout checks of one drawn frame, from what Dear ImGui produced and
// what the widgets noted in the layout probe: text inside its clip and its
// panel, no two widgets over each other, one selected button a window.

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/menu_fonts.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/ui_fixture.h"

namespace zorvik::ui::testing {

namespace layout_detail {

// Anti-aliased edges reach half a pixel past a shape, and windows clip at
// whole pixels while widgets sit at fractions of one.
inline constexpr float slack = 1.5f;

inline std::string where(ImVec2 a, ImVec2 b) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.0f,%.0f)-(%.0f,%.0f)", a.x, a.y, b.x, b.y);
    return text;
}

inline bool overlap(ImVec2 a0, ImVec2 a1, ImVec2 b0, ImVec2 b1) {
    return std::min(a1.x, b1.x) - std::max(a0.x, b0.x) > slack && std::min(a1.y, b1.y) - std::max(a0.y, b0.y) > slack;
}

inline const char* kind_name(layout_probe::Kind kind) {
    switch (kind) {
    case layout_probe::Kind::Row: return "row";
    case layout_probe::Kind::Button: return "button";
    case layout_probe::Kind::Chip: return "chip";
    case layout_probe::Kind::Tab: return "tab";
    case layout_probe::Kind::Hint: return "hint";
    case layout_probe::Kind::Text: return "text";
    }
    return "?";
}

inline std::string window_name(ImGuiID id) {
    const ImGuiWindow* window = ImGui::FindWindowByID(id);
    return window ? window->Name : "?";
}

// The glyph each top-left texture coordinate of the atlas stands for.
inline std::map<std::pair<float, float>, unsigned> glyph_corners() {
    std::map<std::pair<float, float>, unsigned> glyphs;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (int i = 0; i < atlas->Builder->BakedPool.Size; ++i) {
        for (const ImFontGlyph& g : atlas->Builder->BakedPool[i].Glyphs) {
            if (g.Visible) glyphs[{g.U0, g.V0}] = g.Codepoint;
        }
    }
    return glyphs;
}

// Whether a button is drawn with a selected face: more than half of it
// filled in the bright, accent or focus colour.
inline bool looks_selected(const layout_probe::Entry& button) {
    const ImGuiWindow* window = ImGui::FindWindowByID(button.window);
    if (!window) return false;
    const ImDrawList* list = window->DrawList;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const auto face = [](ImU32 c) { return c == palette::bright || c == palette::accent || c == palette::focus_fill; };
    float area = 0;
    for (int i = 0; i + 2 < list->IdxBuffer.Size; i += 3) {
        const ImDrawVert* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[list->IdxBuffer[i + k]];
        if (v[0]->uv.x != white.x || v[0]->uv.y != white.y || !face(v[0]->col) || v[1]->col != v[0]->col ||
            v[2]->col != v[0]->col) {
            continue;
        }
        const ImVec2 c((v[0]->pos.x + v[1]->pos.x + v[2]->pos.x) / 3, (v[0]->pos.y + v[1]->pos.y + v[2]->pos.y) / 3);
        if (c.x < button.min.x || c.x > button.max.x || c.y < button.min.y || c.y > button.max.y) continue;
        area += std::abs((v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                         (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y)) * 0.5f;
    }
    return area > 0.5f * (button.max.x - button.min.x) * (button.max.y - button.min.y);
}

}  // namespace layout_detail

// Every fault of the last frame, one line each; empty when the layout holds.
inline std::vector<std::string> layout_faults() {
    using namespace layout_detail;
    std::vector<std::string> faults;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::map<const ImDrawList*, const ImGuiWindow*> owner;
    for (const ImGuiWindow* w : g.Windows) {
        if (w->WasActive) owner[w->DrawList] = w;
    }
    const auto glyphs = glyph_corners();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        const auto it = owner.find(list);
        const ImGuiWindow* window = it == owner.end() ? nullptr : it->second;
        const ImRect panel = window ? window->RootWindow->Rect() : ImRect(0, 0, display.x, display.y);
        // Text may be cut at the top or bottom only by a window that scrolls.
        const bool scrolls = window && window->ScrollMax.y > 0;
        const std::string name = window ? window->Name : "the display";
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.ElemCount == 0 || cmd.UserCallback) continue;
            const ImVec4 clip = cmd.ClipRect;
            unsigned first = ~0u, last = 0;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const unsigned v = list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset;
                first = std::min(first, v), last = std::max(last, v);
            }
            bool shape_reported = false;
            for (unsigned v = first; v <= last && v < unsigned(list->VtxBuffer.Size); ++v) {
                const ImDrawVert& a = list->VtxBuffer[v];
                const auto glyph = glyphs.find({a.uv.x, a.uv.y});
                if (glyph != glyphs.end() && v + 2 <= last) {
                    const ImDrawVert& c = list->VtxBuffer[v + 2];
                    if (c.pos.x > a.pos.x && c.pos.y > a.pos.y) {
                        const bool cut_sideways = a.pos.x < clip.x - slack || c.pos.x > clip.z + slack;
                        const bool cut_vertically = !scrolls && (a.pos.y < clip.y - slack || c.pos.y > clip.w + slack);
                        const bool out = a.pos.x < panel.Min.x || a.pos.y < panel.Min.y || c.pos.x > panel.Max.x ||
                                         c.pos.y > panel.Max.y;
                        if (cut_sideways || cut_vertically || out) {
                            char text[160];
                            std::snprintf(text, sizeof text, "glyph U+%04X in %s at %s %s", glyph->second,
                                          name.c_str(), where(a.pos, c.pos).c_str(),
                                          out ? "leaves its panel" : "is cut by its clip");
                            faults.push_back(text);
                        }
                        v += 3;
                        continue;
                    }
                }
                // Shapes (focus rings, chips, fills) keep inside their clip sideways.
                if (!shape_reported && (a.pos.x < clip.x - slack || a.pos.x > clip.z + slack)) {
                    char colour[16];
                    std::snprintf(colour, sizeof colour, "%08X", a.col);
                    faults.push_back("a shape (colour " + std::string(colour) + ") in " + name +
                                     " is cut sideways at " + where(a.pos, a.pos) + " by " +
                                     where({clip.x, clip.y}, {clip.z, clip.w}));
                    shape_reported = true;
                }
            }
        }
    }
    const auto& entries = layout_probe::entries();
    std::map<ImGuiID, int> selected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const layout_probe::Entry& a = entries[i];
        if (a.kind == layout_probe::Kind::Button && looks_selected(a)) ++selected[a.window];
        // Text past the side of its clip is not even drawn, so the probe
        // tells what the draw lists cannot.
        if (a.kind == layout_probe::Kind::Text && (a.min.x < a.clip_min.x - slack || a.max.x > a.clip_max.x + slack)) {
            faults.push_back("text \"" + a.text + "\" " + where(a.min, a.max) + " is cut by its clip " +
                             where(a.clip_min, a.clip_max) + " in " + window_name(a.window));
        }
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            const layout_probe::Entry& b = entries[j];
            if (a.window != b.window || (a.kind == layout_probe::Kind::Text) != (b.kind == layout_probe::Kind::Text)) {
                continue;
            }
            if (overlap(a.min, a.max, b.min, b.max)) {
                faults.push_back(std::string(kind_name(a.kind)) + " \"" + a.text + "\" " + where(a.min, a.max) +
                                 " overlaps " + kind_name(b.kind) + " \"" + b.text + "\" " + where(b.min, b.max) +
                                 " in " + window_name(a.window));
            }
        }
    }
    for (const auto& [window, count] : selected) {
        if (count > 1) faults.push_back(std::to_string(count) + " buttons look selected in " + window_name(window));
    }
    return faults;
}

// A headless context at a display size with the program's own menu font,
// the layer's font size and theme taken from the display height, and the
// probe recording.
inline void layout_context(float width, float height) {
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    headless_gui(width, height);
    ImGuiIO& io = ImGui::GetIO();
    // As the layer sets them when it attaches.
    io.ConfigNavCursorVisibleAlways = true;
    io.ConfigNavEscapeClearFocusItem = false;
    load_menu_fonts();
    LayerAccess::forget_font_size(Layer::get());
    layout_probe::set_recording(true);
}

}  // namespace zorvik::ui::testing
