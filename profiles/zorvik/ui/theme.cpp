// The theme, the length unit and the small helpers shared by the widgets.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

// With a font size of 30, px(6) is round(1.5 * 6) = 9; at 20, whole lengths stay as they are.
float px(float x) { return std::round(Layer::get().font_size() / 20.0f * x); }

int wrap_index(int index, int step, int count) {
    if (count <= 0) return 0;
    // The inner remainder can be negative in C++, so count is added before the second one. For
    // index 0, step -1 and count 5 it is -1, then 4.
    return (count + (index + step) % count) % count;
}

RowOptions setting_options(const char* key, std::string help) {
    RowOptions options;
    options.help = std::move(help);
    // A non-null result names what overrides the setting. The row is then disabled, and text_row
    // shows the note below the help text.
    if (const char* variable = settings::overridden_by(key)) {
        options.disabled = true;
        options.note = std::string("Set by ") + variable;
    }
    return options;
}

// Starts from a fresh style on each call, so that scaling never builds up over repeated calls.
ImGuiStyle make_style(float scale, float font_size) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(26, 20);
    style.WindowRounding = 12;
    style.WindowBorderSize = 1.5f;
    style.ChildRounding = 8;
    style.PopupRounding = 10;
    style.PopupBorderSize = 1.5f;
    style.FramePadding = ImVec2(12, 7);
    style.FrameRounding = 6;
    style.ItemSpacing = ImVec2(10, 4);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 5;
    style.GrabRounding = 6;
    // Scaling has to follow the sizes above: a scale of 1.5 turns the window padding of 26 by 20
    // into 39 by 30. The font size is set afterwards and goes in as given.
    style.ScaleAllSizes(scale);
    style.FontSizeBase = font_size;
    ImVec4* c = style.Colors;
    // Turns 0..255 channels into the 0..1 floats of ImGui. NavCursor gets alpha 0, which hides
    // ImGui's own focus frame; text_row paints a focus fill instead.
    const auto set = [c](ImGuiCol slot, int r, int g, int b, int a) {
        c[slot] = ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    };
    set(ImGuiCol_Text, 246, 220, 174, 255);
    set(ImGuiCol_TextDisabled, 116, 135, 149, 255);
    set(ImGuiCol_WindowBg, 36, 46, 56, 246);
    set(ImGuiCol_ChildBg, 0, 0, 0, 0);
    set(ImGuiCol_PopupBg, 32, 43, 55, 252);
    set(ImGuiCol_Border, 105, 134, 154, 255);
    set(ImGuiCol_FrameBg, 221, 238, 247, 20);
    set(ImGuiCol_FrameBgHovered, 162, 197, 217, 28);
    set(ImGuiCol_FrameBgActive, 162, 197, 217, 64);
    set(ImGuiCol_ScrollbarBg, 0, 0, 0, 0);
    set(ImGuiCol_ScrollbarGrab, 105, 134, 154, 160);
    set(ImGuiCol_ScrollbarGrabHovered, 162, 197, 217, 200);
    set(ImGuiCol_ScrollbarGrabActive, 162, 197, 217, 255);
    set(ImGuiCol_Separator, 105, 134, 154, 120);
    set(ImGuiCol_TextSelectedBg, 162, 197, 217, 110);
    set(ImGuiCol_NavCursor, 0, 0, 0, 0);
    set(ImGuiCol_ModalWindowDimBg, 7, 12, 18, 150);
    return style;
}

namespace detail {

void fit_text(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text, bool centred,
              float full) {
    ImFont* font = ImGui::GetFont();
    const float room = std::max(max.x - min.x, 0.0f);
    if (full <= 0) full = ImGui::GetFontSize();
    const auto width = [&](float size, const std::string& t) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.c_str(), t.c_str() + t.size()).x;
    };
    float size = full;
    std::string shown = text;
    const float natural = width(full, text);
    if (natural > room) {
        // With a full size of 20 and room for 90, a width of 100 gives size 18. A width of 200
        // would give 9 and is raised to the lower bound of 15, so the text is measured again
        // before it is cut.
        size = std::max(std::floor(full * room / natural), std::round(0.75f * full));
        if (width(size, text) > room) {
            // Whole UTF-8 characters come off the end until the rest and
            // the ellipsis fit.
            const std::string ellipsis = "\xE2\x80\xA6";
            std::string head = text;
            // When not even the ellipsis fits, head runs empty and the ellipsis is drawn alone.
            while (!head.empty() && width(size, head + ellipsis) > room) {
                while (!head.empty()) {
                    const unsigned char c = static_cast<unsigned char>(head.back());
                    head.pop_back();
                    // Continuation bytes have the form 10xxxxxx. For C3 A9 the loop removes A9,
                    // goes on, removes C3 and stops, so no partial character is left.
                    if ((c & 0xC0) != 0x80) break;
                }
            }
            shown = head + ellipsis;
        }
    }
    const float w = width(size, shown);
    const ImVec2 at(centred ? min.x + (room - w) * 0.5f : min.x, std::round((min.y + max.y - size) * 0.5f));
    text_sized(list, size, at, colour, shown.c_str(), shown.c_str() + shown.size());
}

void outline(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour, float rounding, float thickness) {
    // A stroke is centred on its path, so the path moves in by half the thickness: 1.5 for a
    // thickness of 3. The corner radius shrinks with it, but not below zero.
    const float h = thickness * 0.5f;
    list->AddRect({min.x + h, min.y + h}, {max.x - h, max.y - h}, colour, std::max(rounding - h, 0.0f), 0, thickness);
}

Rect ring_around(ImVec2 min, ImVec2 max, float gap) {
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
    const float edge = px(2);  // half the ring's stroke and its soft edge
    // With a gap of 4, an edge of 2 and both widget and clip starting at 100, the ring starts at
    // 102 instead of 96.
    return {{std::max(min.x - gap, clip_min.x + edge), std::max(min.y - gap, clip_min.y + edge)},
            {std::min(max.x + gap, clip_max.x - edge), std::min(max.y + gap, clip_max.y - edge)}};
}

const char* label_end(const char* label) {
    // The result points into label and is valid only as long as label is.
    const char* hashes = std::strstr(label, "##");
    return hashes ? hashes : label + std::strlen(label);
}

// Outside text is always drawn as bytes, never read as a format.
void text_at(ImDrawList* list, ImVec2 at, ImU32 colour, const char* begin, const char* end) {
    text_sized(list, ImGui::GetFontSize(), at, colour, begin, end);
}

void text_sized(ImDrawList* list, float size, ImVec2 at, ImU32 colour, const char* begin, const char* end) {
    list->AddText(ImGui::GetFont(), size, at, colour, begin, end);
    // The text is measured a second time only while the probe records, and end is passed on even
    // when null.
    if (layout_probe::recording()) {
        const ImVec2 t = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
        layout_probe::note_text(at, {at.x + t.x, at.y + t.y}, begin, end);
    }
}

}  // namespace detail

}  // namespace zorvik::ui
