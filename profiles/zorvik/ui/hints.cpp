// Footer hints and the tab bar: key caps, arrow boxes and gamepad glyphs
// named for the device in use.
#include <imgui.h>
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

float font() { return Layer::get().font_size(); }

SDL_Gamepad* open_gamepad() {
    Layer& layer = Layer::get();
    return layer.attached() ? layer.renderer().gamepad() : nullptr;
}

bool nintendo(SDL_GamepadType type) {
    return type == SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO || type == SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR;
}

void shoulder_names(const char*& left, const char*& right) {
    left = "LB";
    right = "RB";
    if (Layer::get().input_device() == InputDevice::Keyboard) {
        left = "Q";
        right = "W";
        return;
    }
    SDL_Gamepad* pad = open_gamepad();
    if (!pad) return;
    const SDL_GamepadType type = SDL_GetGamepadType(pad);
    const char* name = SDL_GetGamepadName(pad);
    if (type == SDL_GAMEPAD_TYPE_PS3 || type == SDL_GAMEPAD_TYPE_PS4 || type == SDL_GAMEPAD_TYPE_PS5 ||
        (name && std::strstr(name, "Steam Deck"))) {
        left = "L1";
        right = "R1";
    } else if (nintendo(type)) {
        left = "L";
        right = "R";
    }
}

const char* back_button_label() {
    SDL_Gamepad* pad = open_gamepad();
    if (!pad) return "View";
    switch (SDL_GetGamepadType(pad)) {
        case SDL_GAMEPAD_TYPE_PS3: return "Select";
        case SDL_GAMEPAD_TYPE_PS4: return "Share";
        case SDL_GAMEPAD_TYPE_PS5: return "Create";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "\xE2\x88\x92";
        default: return "View";
    }
}

float draw_key_cap(ImVec2 at, const char* name) {
    const float F = font();
    const float h = 1.15f * F;
    const ImVec2 t = ImGui::CalcTextSize(name);
    const float w = std::max(t.x + 0.7f * F, h);
    const float top = at.y + (F - h) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect({at.x, top}, {at.x + w, top + h}, palette::muted, 0.3f * h, 0, px(1.5f));
    dl->AddText({at.x + (w - t.x) * 0.5f, top + (h - t.y) * 0.5f}, palette::text, name);
    return w;
}

float draw_arrow_boxes(ImVec2 at) {
    const float F = font();
    const float side = 1.15f * F;
    const float top = at.y + (F - side) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 2; ++i) {
        const float x = at.x + i * (side + px(6));
        dl->AddRect({x, top}, {x + side, top + side}, palette::muted, 0.3f * side, 0, px(1.5f));
        const float cx = x + side * 0.5f, cy = top + side * 0.5f, h = 0.4f * side * 0.5f;
        if (i == 0) {
            dl->AddTriangleFilled({cx + h, cy - h}, {cx - h, cy}, {cx + h, cy + h}, palette::text);
        } else {
            dl->AddTriangleFilled({cx - h, cy - h}, {cx + h, cy}, {cx - h, cy + h}, palette::text);
        }
    }
    return 2 * side + px(6);
}

float draw_button_glyph(ImVec2 at, SDL_GamepadButton button) {
    const float r = 0.62f * font();
    const ImVec2 c(at.x + r, at.y + font() * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, r, palette::accent);
    SDL_GamepadButtonLabel label = SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN;
    if (SDL_Gamepad* pad = open_gamepad()) label = SDL_GetGamepadButtonLabel(pad, button);
    const float e = 0.45f * r, stroke = std::max(0.16f * r, 1.5f);
    const char* letter = nullptr;
    switch (label) {
        case SDL_GAMEPAD_BUTTON_LABEL_A: letter = "A"; break;
        case SDL_GAMEPAD_BUTTON_LABEL_B: letter = "B"; break;
        case SDL_GAMEPAD_BUTTON_LABEL_X: letter = "X"; break;
        case SDL_GAMEPAD_BUTTON_LABEL_Y: letter = "Y"; break;
        case SDL_GAMEPAD_BUTTON_LABEL_CROSS:
            dl->AddLine({c.x - e, c.y - e}, {c.x + e, c.y + e}, palette::ink, stroke);
            dl->AddLine({c.x - e, c.y + e}, {c.x + e, c.y - e}, palette::ink, stroke);
            return 2 * r;
        case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: dl->AddCircle(c, 1.1f * e, palette::ink, 0, stroke); return 2 * r;
        case SDL_GAMEPAD_BUTTON_LABEL_SQUARE:
            dl->AddRect({c.x - e, c.y - e}, {c.x + e, c.y + e}, palette::ink, 0, 0, stroke);
            return 2 * r;
        case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE:
            dl->AddTriangle({c.x, c.y - 1.1f * e}, {c.x + 1.1f * e, c.y + 0.8f * e}, {c.x - 1.1f * e, c.y + 0.8f * e},
                            palette::ink, stroke);
            return 2 * r;
        default:
            letter = button == SDL_GAMEPAD_BUTTON_SOUTH  ? "A"
                     : button == SDL_GAMEPAD_BUTTON_EAST ? "B"
                     : button == SDL_GAMEPAD_BUTTON_WEST ? "X"
                                                         : "Y";
    }
    const ImVec2 t = ImGui::CalcTextSize(letter);
    dl->AddText({c.x - t.x * 0.5f, c.y - t.y * 0.5f}, palette::ink, letter);
    return 2 * r;
}

bool pad_only(HintKind kind) {
    return kind == HintKind::Option || kind == HintKind::Shift || kind == HintKind::Space ||
           kind == HintKind::Symbols || kind == HintKind::Reset;
}

}  // namespace

void hints(std::initializer_list<Hint> list) {
    const Layer& layer = Layer::get();
    const bool pad = layer.input_device() == InputDevice::Gamepad;
    const SDL_GamepadButton confirm = layer.confirm_south() ? SDL_GAMEPAD_BUTTON_SOUTH : SDL_GAMEPAD_BUTTON_EAST;
    const SDL_GamepadButton back = layer.confirm_south() ? SDL_GAMEPAD_BUTTON_EAST : SDL_GAMEPAD_BUTTON_SOUTH;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    bool first = true;
    for (const Hint& hint : list) {
        if (pad_only(hint.kind) && !pad) continue;
        if (!first) x += px(26);
        first = false;
        const ImVec2 at(x, start.y);
        const char* left = nullptr;
        const char* right = nullptr;
        float w = 0;
        switch (hint.kind) {
            case HintKind::Confirm: w = pad ? draw_button_glyph(at, confirm) : draw_key_cap(at, "Enter"); break;
            case HintKind::Back: w = pad ? draw_button_glyph(at, back) : draw_key_cap(at, "Esc"); break;
            case HintKind::Tabs:
                shoulder_names(left, right);
                w = draw_key_cap(at, left) + px(6);
                w += draw_key_cap({at.x + w, at.y}, right);
                break;
            case HintKind::Adjust: w = draw_arrow_boxes(at); break;
            case HintKind::Toggle:
                if (pad) {
                    w = draw_key_cap(at, "L3") + px(6);
                    w += draw_key_cap({at.x + w, at.y}, "R3");
                } else {
                    w = draw_key_cap(at, "Esc");
                }
                break;
            case HintKind::Start: w = draw_key_cap(at, pad ? "Start" : "Enter"); break;
            case HintKind::Option:
            case HintKind::Space: w = draw_button_glyph(at, SDL_GAMEPAD_BUTTON_NORTH); break;
            case HintKind::Erase: w = pad ? draw_button_glyph(at, back) : draw_key_cap(at, "Backspace"); break;
            case HintKind::Shift: w = draw_button_glyph(at, SDL_GAMEPAD_BUTTON_WEST); break;
            case HintKind::Symbols:
            case HintKind::Reset: w = draw_key_cap(at, back_button_label()); break;
            case HintKind::Cursor:
                if (pad) {
                    shoulder_names(left, right);
                    w = draw_key_cap(at, left) + px(6);
                    w += draw_key_cap({at.x + w, at.y}, right);
                } else {
                    w = draw_arrow_boxes(at);
                }
                break;
            case HintKind::Clear: w = pad ? draw_button_glyph(at, SDL_GAMEPAD_BUTTON_NORTH) : draw_key_cap(at, "Del"); break;
            default: break;
        }
        if (w > 0) x += w + px(6) + px(2);
        const char* text = hint.text ? hint.text : "";
        ImGui::GetWindowDrawList()->AddText({x, start.y}, palette::muted, text);
        x += ImGui::CalcTextSize(text).x;
    }
    ImGui::Dummy({std::max(0.0f, x - start.x - px(24)), font()});
}

bool tab_bar(const char* const* names, int count, int& current) {
    const int entry = current;
    if (count <= 0) return false;
    const bool typing = ImGui::GetIO().WantTextInput;
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) || (!typing && ImGui::IsKeyPressed(ImGuiKey_Q, false))) {
        current = (current + count - 1) % count;
    } else if (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false) || (!typing && ImGui::IsKeyPressed(ImGuiKey_W, false))) {
        current = (current + 1) % count;
    }
    const float F = font();
    const float strip = 1.9f * F;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const char* left = nullptr;
    const char* right = nullptr;
    shoulder_names(left, right);
    const float cap_y = at.y + (strip - F) * 0.5f;
    const float left_w = draw_key_cap({at.x, cap_y}, left);
    const float right_w = std::max(ImGui::CalcTextSize(right).x + 0.7f * F, 1.15f * F);
    draw_key_cap({at.x + width - right_w, cap_y}, right);
    const float tab_w = (width - left_w - right_w - px(28)) / float(count);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < count; ++i) {
        const ImVec2 min(at.x + left_w + px(14) + i * tab_w, at.y);
        const ImVec2 max(min.x + tab_w, at.y + strip);
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(i);
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        if (ImGui::InvisibleButton("tab", {std::max(tab_w, 1.0f), strip})) current = i;
        ImGui::PopItemFlag();
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (hovered && i != current) dl->AddRectFilled(min, max, palette::hover_fill, px(6));
        const ImVec2 t = ImGui::CalcTextSize(names[i]);
        dl->AddText({min.x + (tab_w - t.x) * 0.5f, min.y + (strip - t.y) * 0.5f},
                    i == current ? palette::bright : palette::muted, names[i]);
        if (i == current) {
            dl->AddRectFilled({min.x + 0.18f * tab_w, max.y - px(3)}, {min.x + 0.82f * tab_w, max.y}, palette::accent,
                              px(2));
        }
    }
    ImGui::SetCursorScreenPos({at.x, at.y + strip + px(8)});
    ImGui::Dummy({0, 0});
    return current != entry;
}

}  // namespace zorvik::ui
