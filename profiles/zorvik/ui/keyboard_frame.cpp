// One interface frame of the on-screen keyboard: its input, then its drawing.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "profiles/zorvik/ui/keyboard.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

using namespace keyboard;

// Runs one frame of the open keyboard against the shared KeyboardState: input first, then drawing.
// Typed characters, keys and gamepad buttons are applied through the state functions, and the
// window is then drawn from the result, so an edit shows in the same frame. Drawing handles input
// too, since a mouse click on a key presses it on the spot. Any press may close the keyboard and
// run its answer, so both stages return false to stop the frame there.
bool pressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(key, repeat); }

// Clamps the stored focus to the current layout and writes it back, so drawing highlights the same
// key that was pressed. Returns a copy because the grid is local.
KeyboardKey focused_key() {
    KeyboardState& s = state();
    const std::vector<Row> grid = keyboard_layout(s.symbols);
    s.focus_row = std::clamp<std::int32_t>(s.focus_row, 0, static_cast<std::int32_t>(grid.size()) - 1);
    const Row& row = grid[s.focus_row];
    s.focus_key = std::clamp<std::int32_t>(s.focus_key, 0, static_cast<std::int32_t>(row.size()) - 1);
    return row[s.focus_key];
}

// False when the keyboard closed.
bool handle_input() {
    KeyboardState& s = state();
    ImGuiIO& io = ImGui::GetIO();
    for (const ImWchar c : io.InputQueueCharacters) {
        // Control characters are skipped rather than passed on, as type_character would mark a
        // refused one as a rejection and turn the counter red. Backspace, Delete and Enter are
        // handled as keys below.
        if (c >= 0x20 && c != 0x7F) type_character(c);
    }
    // Emptied so that no ImGui widget later in the frame takes the same characters again.
    io.InputQueueCharacters.resize(0);
    if (pressed(ImGuiKey_Backspace, true)) erase_before();
    if (pressed(ImGuiKey_Delete, true)) delete_at();
    if (pressed(ImGuiKey_LeftArrow, true)) move_cursor(-1);
    if (pressed(ImGuiKey_RightArrow, true)) move_cursor(1);
    if (pressed(ImGuiKey_Home, false)) s.cursor = 0;
    if (pressed(ImGuiKey_End, false)) s.cursor = s.text.size();
    // Checked after the character queue, so text typed in the same frame is part of the accepted
    // reply.
    if (pressed(ImGuiKey_Enter, false) || pressed(ImGuiKey_KeypadEnter, false)) {
        close_keyboard(true);
        return false;
    }
    Layer& layer = Layer::get();
    if (layer.take_back()) {
        close_keyboard(false);
        return false;
    }
    // Returns true, so the keyboard is still drawn while gamepad buttons are ignored.
    if (!layer.gamepad_armed()) return true;
    const bool south = layer.confirm_south();
    // Confirm and cancel swap between the lower and right face buttons by the layer's setting. The
    // cancel button erases a character here instead of closing the keyboard.
    const ImGuiKey confirm = south ? ImGuiKey_GamepadFaceDown : ImGuiKey_GamepadFaceRight;
    const ImGuiKey cancel = south ? ImGuiKey_GamepadFaceRight : ImGuiKey_GamepadFaceDown;
    if (pressed(ImGuiKey_GamepadDpadLeft, true) || pressed(ImGuiKey_GamepadLStickLeft, true)) move_focus(-1, 0);
    if (pressed(ImGuiKey_GamepadDpadRight, true) || pressed(ImGuiKey_GamepadLStickRight, true)) move_focus(1, 0);
    if (pressed(ImGuiKey_GamepadDpadUp, true) || pressed(ImGuiKey_GamepadLStickUp, true)) move_focus(0, -1);
    if (pressed(ImGuiKey_GamepadDpadDown, true) || pressed(ImGuiKey_GamepadLStickDown, true)) move_focus(0, 1);
    if (pressed(ImGuiKey_GamepadL1, true)) move_cursor(-1);
    if (pressed(ImGuiKey_GamepadR1, true)) move_cursor(1);
    if (pressed(cancel, true)) erase_before();
    if (pressed(ImGuiKey_GamepadFaceLeft, false)) s.shift = (s.shift + 1) % 3;
    if (pressed(ImGuiKey_GamepadFaceUp, true)) type_character(0x20);
    if (pressed(ImGuiKey_GamepadBack, false)) s.symbols = !s.symbols;
    if (pressed(ImGuiKey_GamepadStart, false)) {
        close_keyboard(true);
        return false;
    }
    // Handled after focus moves and the shift and symbols buttons, so a press in the same frame
    // uses the new focus and layout. It does not repeat, so holding the button types one
    // character.
    if (pressed(confirm, false)) {
        press_key(focused_key());
        // Tests the state rather than the kind of key: the OK and Cancel keys close the keyboard,
        // but their answer may have opened it again.
        if (!s.open) return false;
    }
    return true;
}

std::string key_label(const KeyboardKey& key, const KeyboardState& s) {
    switch (key.kind) {
        case KeyKind::character: return encode_utf8(std::u32string(1, s.shift != 0 ? key.shifted : key.normal));
        case KeyKind::shift: return s.shift == 2 ? "CAPS" : "Shift";
        // Names the layout a press leads to, not the one being shown.
        case KeyKind::symbols: return s.symbols ? "abc" : "#+=";
        case KeyKind::space: return "Space";
        case KeyKind::erase: return "Delete";
        case KeyKind::system_keyboard: return "Steam";
        case KeyKind::cancel: return "Cancel";
        case KeyKind::ok: return "OK";
    }
    return {};
}

bool key_lit(const KeyboardKey& key, const KeyboardState& s) {
    return (key.kind == KeyKind::shift && s.shift != 0) || (key.kind == KeyKind::symbols && s.symbols) ||
           (key.kind == KeyKind::system_keyboard && s.system_keyboard) || key.kind == KeyKind::ok;
}

// Tests the character a press would type under the current shift. It only dims the label: the key
// can still be pressed, and that press then counts as a rejection. A full field does not dim keys.
bool key_refused(const KeyboardKey& key, const KeyboardState& s) {
    if (key.kind == KeyKind::character) return !accepts(s.shift != 0 ? key.shifted : key.normal);
    if (key.kind == KeyKind::space) return !accepts(0x20);
    return false;
}

void centred(ImDrawList* dl, float size, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text) {
    const ImVec2 t = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text.c_str(), text.c_str() + text.size());
    // Leaves equal room on both sides: for a key from 100 to 160 and a text 20 wide, x is (260 -
    // 20) / 2 = 120. Text wider than its key overhangs equally left and right.
    dl->AddText(ImGui::GetFont(), size, {(min.x + max.x - t.x) * 0.5f, (min.y + max.y - t.y) * 0.5f}, colour,
                text.c_str(), text.c_str() + text.size());
}

// False when a click closed the keyboard.
bool draw_keyboard() {
    KeyboardState& s = state();
    Layer& layer = Layer::get();
    const float F = layer.font_size();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, display, IM_COL32(12, 8, 5, 170));
    // The margin is 3% of the shorter side: a 1920 by 1080 display gives 32. It only matters when
    // 34 font sizes do not fit the width.
    const float m = std::round(0.03f * std::min(display.x, display.y));
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    // A height of 0 lets ImGui fit the window to its contents, and the 0.5 pivot above keeps it
    // centred as that height changes.
    ImGui::SetNextWindowSize({std::min(34 * F, display.x - 2 * m), 0}, ImGuiCond_Always);
    // Both navigation flags keep ImGui's own gamepad and keyboard navigation out of this window,
    // as handle_input moves the focus itself.
    ImGui::Begin("##keyboard", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavInputs |
                     ImGuiWindowFlags_NoNavFocus);
    const float W = ImGui::GetContentRegionAvail().x;
    const float base = ImGui::GetStyle().FontSizeBase;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    ImGui::PushFont(nullptr, 1.3f * base);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::bright);
    ImGui::TextUnformatted(s.request.title.c_str(), s.request.title.c_str() + s.request.title.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilledMultiColor(at, {at.x + W, at.y + px(2)}, palette::accent, palette::fade, palette::fade,
                                palette::accent);
    // Draw-list shapes take no room in the layout, so a Dummy moves the cursor past them; the
    // field below does the same.
    ImGui::Dummy({W, px(8)});
    if (!s.request.description.empty()) {
        paragraph(s.request.description, palette::muted);
        ImGui::Dummy({1, px(4)});
    }

    // The field.
    at = ImGui::GetCursorScreenPos();
    const float field_h = std::round(2.3f * F);
    const ImVec2 field_max(at.x + W, at.y + field_h);
    dl->AddRectFilled(at, field_max, IM_COL32(8, 5, 3, 150), px(6));
    dl->AddRect(at, field_max, palette::accent, px(6), 0, px(1.5f));
    const std::string counter_string = counter_text();
    const char* counter = counter_string.c_str();
    const auto now = std::chrono::steady_clock::now();
    // A zero time means nothing has been refused since opening. It is tested separately because a
    // steady clock may itself start near zero.
    const bool red = s.rejected_at != std::chrono::steady_clock::time_point{} &&
                     now - s.rejected_at < std::chrono::milliseconds(600);
    // A recent refusal wins over the length colours. With a limit of 8, seven characters show
    // muted and eight show the accent.
    const ImU32 counter_colour = red ? palette::warning
                                 : s.text.size() < s.request.limit ? palette::muted
                                                                   : palette::accent;
    const ImVec2 ct = ImGui::CalcTextSize(counter);
    dl->AddText({field_max.x - px(14) - ct.x, at.y + (field_h - ct.y) * 0.5f}, counter_colour, counter);
    const float text_size = 1.25f * base;
    // The cursor counts code points, so the part before it is cut first and encoded afterwards;
    // its drawn width then places the caret.
    const std::string before = encode_utf8(s.text.substr(0, s.cursor));
    const std::string all = encode_utf8(s.text);
    const float text_y = at.y + (field_h - text_size) * 0.5f;
    // Ends one padding short of the counter, so long text is cut off there instead of running
    // under it.
    dl->PushClipRect(at, {field_max.x - 2 * px(14) - ct.x, field_max.y}, true);
    dl->AddText(ImGui::GetFont(), text_size, {at.x + px(14), text_y}, palette::bright, all.c_str(),
                all.c_str() + all.size());
    const double since = std::chrono::duration<double>(now - s.opened_at).count();
    // The caret shows for the first 0.6 of each second since opening: at 2.3 s it is visible, at
    // 2.7 s hidden.
    if (since - std::floor(since) < 0.6) {
        const float x = at.x + px(14) +
                        ImGui::GetFont()->CalcTextSizeA(text_size, FLT_MAX, 0, before.c_str(), before.c_str() + before.size()).x;
        dl->AddRectFilled({x, text_y}, {x + px(2), text_y + text_size}, palette::accent);
    }
    dl->PopClipRect();
    ImGui::Dummy({W, field_h});
    ImGui::Dummy({1, px(10)});

    // The keys.
    const std::vector<Row> grid = keyboard_layout(s.symbols);
    const float row_h = std::round(2 * F), gap = px(6);
    // Each key gives up one gap on its right, so a gap is added to the width to make the last key
    // end exactly at W. With W 594 and gap 6, a unit is 60, a one-unit key is 54 wide and the row
    // ends at 600 - 6 = 594.
    const float u = (W + gap) / 10.0f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (std::size_t r = 0; r < grid.size(); ++r) {
        const std::vector<Span> spans = key_spans(grid[r]);
        for (std::size_t k = 0; k < grid[r].size(); ++k) {
            const KeyboardKey& key = grid[r][k];
            const ImVec2 min(origin.x + u * spans[k].start, origin.y + r * (row_h + gap));
            const ImVec2 max(origin.x + u * (spans[k].start + spans[k].width) - gap, min.y + row_h);
            ImGui::SetCursorScreenPos(min);
            // All buttons share one label, so the row and key numbers make the ID unique; this
            // holds while a row has fewer than 100 keys.
            ImGui::PushID(static_cast<int>(r * 100 + k));
            const bool clicked = ImGui::InvisibleButton("##key", {std::max(max.x - min.x, 1.0f), row_h});
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            const bool focused = s.focus_row == static_cast<int>(r) && s.focus_key == static_cast<int>(k);
            const bool lit = key_lit(key, s);
            ImU32 fill = lit ? palette::accent : (key.kind == KeyKind::character ? palette::faint : palette::track);
            if (hovered && !focused) fill = lit ? palette::bright : palette::hover_fill;
            dl->AddRectFilled(min, max, fill, px(6));
            // A lit key keeps its fill and gets just the ring, so focus does not hide that shift
            // or symbols is on.
            if (focused) {
                if (!lit) dl->AddRectFilled(min, max, palette::focus_fill, px(6));
                dl->AddRect({min.x - px(2), min.y - px(2)}, {max.x + px(2), max.y + px(2)}, palette::bright,
                            px(2) + px(6), 0, px(2));
            }
            const ImU32 label = lit ? palette::ink : (key_refused(key, s) ? palette::disabled : palette::text);
            centred(dl, (key.kind == KeyKind::character ? 1.2f : 0.9f) * base, min, max, label, key_label(key, s));
            if (clicked) {
                // Moves the focus to the clicked key, so a gamepad carries on from there.
                s.focus_row = static_cast<std::int32_t>(r);
                s.focus_key = static_cast<std::int32_t>(k);
                press_key(key);
                if (!s.open) {
                    // Begin needs its End on this early way out too.
                    ImGui::End();
                    return false;
                }
            }
        }
    }
    // The buttons were placed by hand, so the cursor is set below the grid, without the last row's
    // gap: five rows of 40 with gaps of 6 take 5 * 46 - 6 = 224. The Dummy after it submits an
    // item there, which ImGui needs to extend the window to that point.
    ImGui::SetCursorScreenPos({origin.x, origin.y + grid.size() * (row_h + gap) - gap});
    ImGui::Dummy({W, 0});

    at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled({at.x, at.y}, {at.x + W, at.y + px(1)}, palette::rule);
    ImGui::Dummy({W, px(8)});
    if (layer.input_device() == InputDevice::Gamepad) {
        hints({{HintKind::Confirm, "Type"}, {HintKind::Erase, "Delete"}, {HintKind::Shift, "Shift"},
               {HintKind::Space, "Space"}});
        ImGui::Dummy({1, px(4)});
        hints({{HintKind::Cursor, "Cursor"}, {HintKind::Symbols, "Symbols"}, {HintKind::Start, "OK"}});
    } else {
        hints({{HintKind::Start, "OK"}, {HintKind::Back, "Cancel"}, {HintKind::Erase, "Delete"},
               {HintKind::Cursor, "Cursor"}});
    }
    ImGui::End();
    return true;
}

}  // namespace

void text_input_frame() {
    if (!state().open) return;
    // Esc and L3+R3 never toggle the menu while the keyboard is shown.
    Layer::get().take_menu_toggle();
    // After a close nothing is drawn this frame, even if the answer opened a new keyboard; that
    // one first appears on the next call.
    if (!handle_input()) return;
    draw_keyboard();
}

}  // namespace zorvik::ui
