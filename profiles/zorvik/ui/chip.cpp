/*
 * Lays out, hit-tests and paints one chip as an immediate-mode ImGui item. Sizes derive from the
 * layer's current font size, and chip_width reserves the same strip for the clear mark that chip
 * later tests and draws in. An invisible button supplies press, focus and hover, the result is
 * settled from these, and the look is then painted by hand. Nothing is kept between frames, so the
 * caller must act on the returned result at once.
 */
#include "profiles/zorvik/ui/chip.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

float font() { return Layer::get().font_size(); }
// Width of the strip at a binding chip's right end that takes clear clicks: 21 at font size 20.
float clear_area() { return std::round(1.05f * font()); }

}  // namespace

float chip_height() { return std::round(1.45f * font()); }

float chip_width(const std::string& text, ChipKind kind) {
    const float F = font();
    const float H = chip_height();
    const float t = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x;
    switch (kind) {
        // Strip, left padding, text and gap: at font size 20 with text 60 wide, 21 + 9 + 60 + 6 =
        // 96.
        case ChipKind::binding: return std::round(clear_area() + 0.45f * F + t + 0.3f * F);
        // The height sets a minimum for short labels: at font size 20, text 10 wide would give 30,
        // but 1.3 x 29 rounds to 38.
        case ChipKind::add: return std::round(std::max(t + F, 1.3f * H));
        case ChipKind::reset: return 1.2f * H;
        case ChipKind::button: return std::round(t + F);
    }
    return std::round(t + F);
}

ChipResult chip(const char* id, ImVec2 position, float width, const std::string& text, ChipKind kind, bool warn,
                bool active, bool disabled) {
    ChipResult result;
    const float F = font();
    const float H = chip_height();
    ImGui::SetCursorScreenPos(position);
    // ImGui rejects a zero-sized button, hence the minimum width. Without EnableNav an invisible
    // button is skipped by keyboard and gamepad navigation.
    const bool pressed = ImGui::InvisibleButton(id, {std::max(width, 1.0f), H}, ImGuiButtonFlags_EnableNav);
    result.focused = ImGui::IsItemFocused();
    result.hovered = ImGui::IsItemHovered();
    const ImVec2 min = position, max(position.x + width, position.y + H);
    layout_probe::note(layout_probe::Kind::Chip, min, max);
    const ImGuiIO& io = ImGui::GetIO();
    const float x_left = max.x - clear_area();
    const bool mouse_in_x = io.MousePos.x >= x_left && io.MousePos.x < max.x && io.MousePos.y >= min.y &&
                            io.MousePos.y < max.y;
    if (kind == ChipKind::binding && !disabled) {
        // The release test separates a mouse click from a key or pad press, which must activate
        // the chip even when the pointer happens to rest on the mark.
        const bool clicked_x = pressed && mouse_in_x && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        const bool right_click = result.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
        // While a text field takes input, Backspace and Delete belong to it and must not clear the
        // focused chord.
        const bool key_clear = result.focused && !io.WantTextInput &&
                               (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceUp, false) ||
                                ImGui::IsKeyPressed(ImGuiKey_Delete, false) ||
                                ImGui::IsKeyPressed(ImGuiKey_Backspace, false));
        result.clear_requested = clicked_x || right_click || key_clear;
        result.activated = pressed && !clicked_x;
    } else {
        // A disabled binding also lands here: it reports focus and hover, but neither activation
        // nor clearing.
        result.activated = pressed && !disabled;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rounding = 0.3f * H;
    // The first match wins: active, then focused, then hovered. An add chip at rest gets no fill,
    // just its outline.
    if (active) {
        dl->AddRectFilled(min, max, palette::accent, rounding);
    } else if (result.focused) {
        dl->AddRectFilled(min, max, palette::focus_fill, rounding);
    } else if (result.hovered) {
        dl->AddRectFilled(min, max, palette::hover_fill, rounding);
    } else if (kind != ChipKind::add) {
        dl->AddRectFilled(min, max, palette::faint, rounding);
    }
    const ImU32 border = result.focused ? palette::bright
                         : warn         ? palette::warning
                         : kind != ChipKind::binding ? palette::disabled
                                                     : palette::border;
    detail::outline(dl, min, max, border, rounding, result.focused ? px(2.5f) : px(1.5f));
    if (result.focused && !active) {
        const detail::Rect ring = detail::ring_around(min, max, px(3));
        dl->AddRect(ring.min, ring.max, IM_COL32(251, 230, 166, 90), rounding + px(3), 0, px(1.5f));
    }
    const bool lit = result.focused || result.hovered;
    // Active comes first because the text then sits on the accent fill. An add chip at rest stays
    // muted even when disabled or warned.
    const ImU32 colour = active                        ? palette::ink
                         : kind == ChipKind::add && !lit ? palette::muted
                         : disabled                    ? palette::disabled
                         : warn                        ? palette::warning
                                                       : palette::text;
    if (kind == ChipKind::binding) {
        // The label ends at the strip even when no mark is drawn, so its room does not change with
        // the chip's state.
        detail::fit_text(dl, {min.x + 0.45f * F, min.y}, {x_left, max.y}, colour, text, false);
        if (!disabled && !active) {
            const float e = 0.18f * F;
            const float cx = x_left + 0.4f * clear_area(), cy = (min.y + max.y) * 0.5f;
            const ImU32 mark = result.hovered && mouse_in_x ? palette::warning : (lit ? palette::text : palette::muted);
            const float thick = std::max(0.0576f * F, 1.5f);
            dl->AddLine({cx - e, cy - e}, {cx + e, cy + e}, mark, thick);
            dl->AddLine({cx - e, cy + e}, {cx + e, cy - e}, mark, thick);
        }
    } else if (kind == ChipKind::reset) {
        const float r = 0.26f * H;
        const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        const ImU32 arrow = lit ? palette::bright : palette::accent;
        constexpr float degrees = 3.14159265f / 180.0f;
        // With y pointing down, the arc covers 306 degrees and leaves a gap of 54 centred at the
        // top. The arrowhead sits on its start, at the upper right, and points left into the gap.
        dl->PathArcTo(c, r, -63 * degrees, 243 * degrees, 20);
        dl->PathStroke(arrow, ImDrawFlags_None, std::max(0.22f * r, 1.5f));
        const ImVec2 p(c.x + r * std::cos(-63 * degrees), c.y + r * std::sin(-63 * degrees));
        const float q = 0.55f * r;
        dl->AddTriangleFilled({p.x + 0.35f * q, p.y + 0.6f * q}, {p.x + 0.6f * q, p.y - 0.9f * q}, {p.x - q, p.y - 0.2f * q},
                              arrow);
    } else {
        detail::fit_text(dl, {min.x + 0.3f * F, min.y}, {max.x - 0.3f * F, max.y}, colour, text, true);
    }
    return result;
}

}  // namespace zorvik::ui
