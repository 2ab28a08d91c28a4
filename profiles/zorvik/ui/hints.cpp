// Footer hints and the tab bar: key caps, arrow boxes and gamepad glyphs
// named for the device in use.
#include <imgui.h>
#include <imgui_internal.h>
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

float font() { return Layer::get().font_size(); }

// Null when the layer is not attached or no gamepad is open. attached() is asked before renderer()
// is used, and callers have to handle null.
SDL_Gamepad* open_gamepad() {
    Layer& layer = Layer::get();
    return layer.attached() ? layer.renderer().gamepad() : nullptr;
}

bool nintendo(SDL_GamepadType type) {
    return type == SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO || type == SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR;
}

// Sets both names. The keyboard is checked first, so a connected but idle gamepad does not change
// the names. Without an open gamepad, or with one of another type, LB and RB stay.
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

// Null `dl` measures without drawing.
float draw_key_cap(ImDrawList* dl, ImVec2 at, const char* name) {
    // The cap is a little taller than the text line and centred on it: with a font size of 20 it
    // is 23 high and starts 1.5 above the line. The width is at least the height, so a text 8
    // wide, which would need 22, still gets a square cap of 23.
    const float F = font();
    const float h = 1.15f * F;
    const ImVec2 t = ImGui::CalcTextSize(name);
    const float w = std::max(t.x + 0.7f * F, h);
    if (!dl) return w;
    const float top = at.y + (F - h) * 0.5f;
    dl->AddRect({at.x, top}, {at.x + w, top + h}, palette::muted, 0.3f * h, 0, px(1.5f));
    detail::text_at(dl, {at.x + (w - t.x) * 0.5f, top + (h - t.y) * 0.5f}, palette::text, name);
    return w;
}

float draw_arrow_boxes(ImDrawList* dl, ImVec2 at) {
    const float F = font();
    const float side = 1.15f * F;
    // The measuring result has to equal the drawn width returned at the end, since the layout of
    // the whole line is decided from it.
    if (!dl) return 2 * side + px(6);
    const float top = at.y + (F - side) * 0.5f;
    for (int i = 0; i < 2; ++i) {
        const float x = at.x + i * (side + px(6));
        dl->AddRect({x, top}, {x + side, top + side}, palette::muted, 0.3f * side, 0, px(1.5f));
        // Here h is half the arrow's extent, a fifth of the box side. The first box points left,
        // the second right.
        const float cx = x + side * 0.5f, cy = top + side * 0.5f, h = 0.4f * side * 0.5f;
        if (i == 0) {
            dl->AddTriangleFilled({cx + h, cy - h}, {cx - h, cy}, {cx + h, cy + h}, palette::text);
        } else {
            dl->AddTriangleFilled({cx - h, cy - h}, {cx + h, cy}, {cx - h, cy + h}, palette::text);
        }
    }
    return 2 * side + px(6);
}

// Draws the label the open gamepad carries at this position, so one SDL button can show as a
// letter or as a PlayStation shape. With a null list only the width, twice the radius, is
// returned; at a font size of 20 that is 24.8.
float draw_button_glyph(ImDrawList* dl, ImVec2 at, SDL_GamepadButton button) {
    const float r = 0.62f * font();
    if (!dl) return 2 * r;
    const ImVec2 c(at.x + r, at.y + font() * 0.5f);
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
        // Zero segments lets ImGui pick the count from the radius. The shapes return here, while
        // letters go on to be centred below.
        case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: dl->AddCircle(c, 1.1f * e, palette::ink, 0, stroke); return 2 * r;
        case SDL_GAMEPAD_BUTTON_LABEL_SQUARE:
            dl->AddRect({c.x - e, c.y - e}, {c.x + e, c.y + e}, palette::ink, 0, 0, stroke);
            return 2 * r;
        case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE:
            dl->AddTriangle({c.x, c.y - 1.1f * e}, {c.x + 1.1f * e, c.y + 0.8f * e}, {c.x - 1.1f * e, c.y + 0.8f * e},
                            palette::ink, stroke);
            return 2 * r;
        // With no gamepad or an unknown label the position decides the letter. Any button other
        // than south, east or west gets "Y".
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

// These kinds have no keyboard glyph in hint_glyph(), so hints() drops them unless the gamepad is
// in use. Clear is not among them because it has the Del key.
bool pad_only(HintKind kind) {
    return kind == HintKind::Option || kind == HintKind::Shift || kind == HintKind::Space ||
           kind == HintKind::Symbols || kind == HintKind::Reset;
}

}  // namespace

namespace {

// The key a hint names, so that two hints on one key show once ("Esc" is
// both Back and Resume on the keyboard).
std::string hint_key(const Hint& hint, bool pad) {
    const char* left = nullptr;
    const char* right = nullptr;
    // Must stay in step with hint_glyph(): kinds that draw the same glyph need the same string
    // here, or the same key appears twice. On a gamepad Option, Space and Clear all share the
    // north button; on the keyboard Confirm and Start share Enter.
    switch (hint.kind) {
        case HintKind::Confirm: return pad ? "pad:confirm" : "Enter";
        case HintKind::Back:
        case HintKind::Erase: return pad ? "pad:back" : (hint.kind == HintKind::Back ? "Esc" : "Backspace");
        case HintKind::Tabs: shoulder_names(left, right); return std::string(left) + "+" + right;
        case HintKind::Adjust: return "arrows";
        case HintKind::Toggle: return pad ? "L3+R3" : "Esc";
        case HintKind::Start: return pad ? "Start" : "Enter";
        case HintKind::Option:
        case HintKind::Space:
        case HintKind::Clear: return pad ? "pad:north" : "Del";
        case HintKind::Shift: return "pad:west";
        case HintKind::Symbols:
        case HintKind::Reset: return back_button_label();
        case HintKind::Cursor:
            if (!pad) return "arrows";
            shoulder_names(left, right);
            return std::string(left) + "+" + right;
    }
    // Kinds without a glyph are told apart by their text, so only a repeated text is dropped. The
    // prefix keeps a text such as "Enter" from matching a real key.
    return std::string("text:") + (hint.text ? hint.text : "");
}

// Draws one hint's glyph at `at` (measures only with a null list); its width.
float hint_glyph(ImDrawList* dl, const Hint& hint, ImVec2 at, bool pad) {
    const Layer& layer = Layer::get();
    // Confirm and back sit on south and east, and swap together with the layer's setting, so they
    // never name the same button.
    const SDL_GamepadButton confirm = layer.confirm_south() ? SDL_GAMEPAD_BUTTON_SOUTH : SDL_GAMEPAD_BUTTON_EAST;
    const SDL_GamepadButton back = layer.confirm_south() ? SDL_GAMEPAD_BUTTON_EAST : SDL_GAMEPAD_BUTTON_SOUTH;
    // Places the second cap after the first one's width and a gap. With a null list both calls
    // only measure, so the sum is the same as when drawing.
    const auto pair = [&](const char* a, const char* b) {
        const float w = draw_key_cap(dl, at, a) + px(6);
        return w + draw_key_cap(dl, {at.x + w, at.y}, b);
    };
    const char* left = nullptr;
    const char* right = nullptr;
    switch (hint.kind) {
        case HintKind::Confirm: return pad ? draw_button_glyph(dl, at, confirm) : draw_key_cap(dl, at, "Enter");
        case HintKind::Back: return pad ? draw_button_glyph(dl, at, back) : draw_key_cap(dl, at, "Esc");
        case HintKind::Tabs: shoulder_names(left, right); return pair(left, right);
        case HintKind::Adjust: return draw_arrow_boxes(dl, at);
        case HintKind::Toggle: return pad ? pair("L3", "R3") : draw_key_cap(dl, at, "Esc");
        case HintKind::Start: return draw_key_cap(dl, at, pad ? "Start" : "Enter");
        case HintKind::Option:
        case HintKind::Space: return draw_button_glyph(dl, at, SDL_GAMEPAD_BUTTON_NORTH);
        case HintKind::Erase: return pad ? draw_button_glyph(dl, at, back) : draw_key_cap(dl, at, "Backspace");
        case HintKind::Shift: return draw_button_glyph(dl, at, SDL_GAMEPAD_BUTTON_WEST);
        case HintKind::Symbols:
        case HintKind::Reset: return draw_key_cap(dl, at, back_button_label());
        case HintKind::Cursor:
            if (!pad) return draw_arrow_boxes(dl, at);
            shoulder_names(left, right);
            return pair(left, right);
        case HintKind::Clear:
            return pad ? draw_button_glyph(dl, at, SDL_GAMEPAD_BUTTON_NORTH) : draw_key_cap(dl, at, "Del");
    }
    // Zero means there is no glyph; the callers then leave out the gap before the text as well.
    return 0;
}

// Adds up the same glyph, gaps and text as the drawing loop in hints(). If one changes, the other
// must too, or hints are dropped too early or run past the edge.
float hint_width(const Hint& hint, bool pad) {
    const float glyph = hint_glyph(nullptr, hint, {0, 0}, pad);
    return (glyph > 0 ? glyph + px(6) + px(2) : 0) + ImGui::CalcTextSize(hint.text ? hint.text : "").x;
}

// Confirm, Back and Start (which finishes the on-screen keyboard) are
// dropped last, the others from the right.
bool most_needed(HintKind kind) {
    return kind == HintKind::Confirm || kind == HintKind::Back || kind == HintKind::Start;
}

}  // namespace

// Works in three steps: filter out hints that do not apply or repeat a key, drop hints until the
// line fits, then draw the rest from left to right.
void hints(std::initializer_list<Hint> list) {
    const bool pad = Layer::get().input_device() == InputDevice::Gamepad;
    std::vector<Hint> shown;
    std::vector<std::string> keys;
    for (const Hint& hint : list) {
        if (pad_only(hint.kind) && !pad) continue;
        std::string key = hint_key(hint, pad);
        // The first hint for a key wins, so the caller's order matters: Back followed by Toggle on
        // the keyboard shows only Back, as both are Esc.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(std::move(key));
        shown.push_back(hint);
    }
    // Hints that do not fit in the line are left out, the least needed first;
    // the most needed one always shows.
    // A window sized to its contents may grow up to the display's width.
    const bool grows = ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_AlwaysAutoResize;
    // A self-sizing window's available width follows its present contents, so measuring against it
    // would keep the line from ever growing. The display width less the padding is used instead.
    const float room = grows ? ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x
                             : ImGui::GetContentRegionAvail().x;
    const auto line_width = [&] {
        float w = 0;
        // The gap of px(26) goes between hints, so the first one has none.
        for (std::size_t i = 0; i < shown.size(); ++i) w += (i ? px(26) : 0) + hint_width(shown[i], pad);
        return w;
    };
    // Keeps at least one hint, and drops none while the room is zero or negative.
    while (shown.size() > 1 && line_width() > room && room > 0) {
        // Searches from the right for a hint that is not among the most needed, and takes the
        // rightmost one if all are. Confirm, Back, Tabs, Adjust thus lose Adjust, then Tabs, then
        // Back, which leaves Confirm.
        auto drop = std::find_if(shown.rbegin(), shown.rend(), [](const Hint& h) { return !most_needed(h.kind); });
        if (drop == shown.rend()) drop = shown.rbegin();
        // A reverse iterator's base() points one past its element, so stepping on by one first
        // gives the forward iterator to that same element. Erasing invalidates iterators, hence
        // the new search in each round.
        shown.erase(std::next(drop).base());
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i) x += px(26);
        const float left = x;
        const float w = hint_glyph(dl, shown[i], {x, start.y}, pad);
        // Without a glyph the text starts right at the hint's left edge.
        if (w > 0) x += w + px(6) + px(2);
        const char* text = shown[i].text ? shown[i].text : "";
        detail::text_at(dl, {x, start.y}, palette::muted, text);
        x += ImGui::CalcTextSize(text).x;
        layout_probe::note(layout_probe::Kind::Hint, {left, start.y}, {x, start.y + font()});
    }
    // The whole line, so that a window sized to its contents holds it.
    ImGui::Dummy({std::max(0.0f, x - start.x), font()});
}

// Draws the tabs and updates current from shoulder buttons, Q and W, or a click; true when it ends
// up different. With a positive count, current must already lie from 0 to count - 1, because it
// indexes the widths below.
bool tab_bar(const char* const* names, int count, int& current) {
    const int entry = current;
    if (count <= 0) return false;
    // Q and W are ordinary letters while a text field is active, so they switch tabs only outside
    // one. The shoulder buttons work either way.
    const bool typing = ImGui::GetIO().WantTextInput;
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) || (!typing && ImGui::IsKeyPressed(ImGuiKey_Q, false))) {
        // Adding count - 1 steps back without going negative: with four tabs, 0 becomes (0 + 3) %
        // 4 = 3. The step forward wraps from 3 to 0.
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
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cap_y = at.y + (strip - F) * 0.5f;
    const float left_w = draw_key_cap(dl, {at.x, cap_y}, left);
    // Measured before drawing, because the right cap is placed back from the right edge by its own
    // width.
    const float right_w = draw_key_cap(nullptr, {}, right);
    draw_key_cap(dl, {at.x + width - right_w, cap_y}, right);
    // The px(28) is a gap of px(14) on either side of the tabs; the left one appears again where
    // each tab is positioned.
    const float room = width - left_w - right_w - px(28);
    // Tabs share the strip evenly when every name fits its share; otherwise
    // the strip shows the run of whole tabs around the current one that
    // fits, and moves along as the current tab does.
    std::vector<float> need(count);
    float widest = 0;
    for (int i = 0; i < count; ++i) {
        need[i] = ImGui::CalcTextSize(names[i]).x + px(20);
        widest = std::max(widest, need[i]);
    }
    int first = 0, last = count - 1;
    // The widest name decides, since equal shares must fit every name.
    if (widest * float(count) > room) {
        first = last = current;
        float used = need[current];
        // Grows the run by turns to the right and left until neither neighbour fits. With four
        // tabs needing 100 each, room for 350 and current 1, the run takes tab 2, then tab 0, and
        // stops at 300 because tab 3 would make 400. The current tab is in the run even if it
        // alone is too wide.
        for (bool grew = true; grew;) {
            grew = false;
            if (last + 1 < count && used + need[last + 1] <= room) used += need[++last], grew = true;
            if (first > 0 && used + need[first - 1] <= room) used += need[--first], grew = true;
        }
    }
    const int shown = last - first + 1;
    // The tabs shown share the whole room, so in that example three tabs get about 117 each. The
    // run holds at least the current tab, so this does not divide by zero.
    const float tab_w = room / float(shown);
    for (int i = first; i <= last; ++i) {
        const ImVec2 min(at.x + left_w + px(14) + float(i - first) * tab_w, at.y);
        const ImVec2 max(min.x + tab_w, at.y + strip);
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(i);
        // Keeps directional navigation from stopping on the tabs; they can still be clicked.
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        // ImGui does not accept a zero-sized invisible button, so the width is held to at least 1
        // in a very narrow window.
        if (ImGui::InvisibleButton("tab", {std::max(tab_w, 1.0f), strip})) current = i;
        ImGui::PopItemFlag();
        // Refers to the last item submitted, so it has to be read before another item is added.
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        layout_probe::note(layout_probe::Kind::Tab, min, max);
        if (hovered && i != current) dl->AddRectFilled(min, max, palette::hover_fill, px(6));
        detail::fit_text(dl, {min.x + px(4), min.y}, {max.x - px(4), max.y}, i == current ? palette::bright : palette::muted,
                         names[i], true);
        if (i == current) {
            // The underline covers the middle 64 percent of the tab, from 0.18 to 0.82 of its
            // width.
            dl->AddRectFilled({min.x + 0.18f * tab_w, max.y - px(3)}, {min.x + 0.82f * tab_w, max.y}, palette::accent,
                              px(2));
        }
    }
    // The tabs were placed by hand, so the cursor is set below the strip for whatever follows. The
    // empty Dummy submits an item there, which makes ImGui count the moved position in the
    // window's content size.
    ImGui::SetCursorScreenPos({at.x, at.y + strip + px(8)});
    ImGui::Dummy({0, 0});
    return current != entry;
}

}  // namespace zorvik::ui
