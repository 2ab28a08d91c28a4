// The prompt over everything while a chip waits for its new chord: what is
// bound, what was pressed so far, how to combine and how to cancel.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {
namespace {

// One text row of the panel. The first loop in bindings_capture_prompt fills in height and the
// second reads it; gap is the empty space above the row.
struct Line {
    std::string text;
    float size = 0;
    ImU32 colour = 0;
    float gap = 0;
    bool centred = false;
    float height = 0;
};

}  // namespace

// Returns five strings in a fixed order, or none. bindings_capture_prompt picks them by index to
// give each its size and colour, so a change of order or count here needs the same change there.
std::vector<std::string> capture_prompt_texts() {
    const BindingsState& st = bindings_state();
    Layer& layer = Layer::get();
    const input::Layout& layout = settings::current().layout;
    const CaptureTarget& t = st.target;
    // Row numbers count the actions first and then the combinations. A target past both has no row
    // any more, so this test comes before the lookups by t.row.
    if (t.row >= input::action_count + layout.combos.size()) return {};
    const input::PadStyle style = pad_style();
    const input::ChordSlots& slots = input::slots(layout, t.gamepad, t.row);
    std::string kind;
    if (t.add) {
        kind = input::count(slots) > 0 ? "Another binding" : "New binding";
    } else {
        // The slot number is held to 0..3 before it is used as an index, so a slot of 7 would read
        // entry 3.
        kind = "In place of " + input::label(shown_chord(slots[std::min<std::uint64_t>(t.slot, 3)], t.gamepad), style);
    }
    const std::vector<std::uint16_t> held = layer.capture_held();
    std::string pressed;
    for (const std::uint16_t code : held) {
        if (!pressed.empty()) pressed += " + ";
        pressed += input::label(code, style);
    }
    // Four codes fill a chord, so the trailing "…" appears for one to three held codes and goes
    // away at the fourth, when no more can join.
    if (held.empty()) {
        pressed = t.gamepad ? "Press a button" : "Press a key or a mouse button";
    } else if (held.size() < 4) {
        pressed += "  + …";
    }
    const std::string example =
        t.gamepad ? input::label(input::chord(778, 770), style) + " or " + input::label(input::chord(772, 770), style)
                  : std::string("Left Shift + F");
    std::string cancel;
    if (t.gamepad) {
        cancel = "Hold " + input::label(layer.pad_back_button(), style) + " to cancel   ·   Esc or a touch cancels";
        // The countdown is shown only while nothing is held; once a button is down the text leaves
        // it out.
        if (held.empty()) cancel += "   ·   gives up in " + std::to_string(layer.capture_seconds_left()) + " s";
    } else {
        cancel = "Esc, a gamepad button or a touch cancels";
    }
    return {std::string(t.gamepad ? "Gamepad" : "Keyboard and mouse") + "   ·   " + row_label(t.row), kind, pressed,
            "Up to four together, in any order, for a combination, such as " + example +
                ". It is kept when you let go of all of them.",
            cancel};
}

void bindings_capture_prompt() {
    const BindingsState& st = bindings_state();
    Layer& layer = Layer::get();
    // Both sides have to agree: the page's state says a capture is pending and the layer says it
    // is listening. If either has ended, nothing is drawn.
    if (!st.capture_pending || !layer.capturing_binding()) return;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    list->AddRectFilled(ImVec2(0, 0), display, IM_COL32(8, 5, 3, 150));
    const std::vector<std::string> texts = capture_prompt_texts();
    // The dimming is already in the draw list here, so without texts only the panel is left out.
    // The rows below index texts[0] to texts[4].
    if (texts.empty()) return;
    const CaptureTarget& t = st.target;
    const float F = layer.font_size();
    const float S = ImGui::GetStyle().FontSizeBase;
    std::vector<Line> lines = {
        {texts[0], 1.05f * S, palette::bright, 0},
        {texts[1], 0.85f * S, palette::muted, px(2)},
        {texts[2], 1.6f * S, palette::text, 0.9f * F, true},
        {texts[3], 0.85f * S, palette::muted, 0.9f * F},
        {texts[4], 0.85f * S, palette::muted, 0.5f * F},
    };
    // The panel is 28 font sizes wide, or narrower so that one font size stays free on each side.
    // With F = 20 a display 1280 wide gives 560, and one 500 wide gives 460.
    const float R = std::min(28 * F, display.x - 2 * F);
    const float V = 1.1f * F;
    const float wrap = R - 2 * V;
    ImFont* font = ImGui::GetFont();
    // The whole height is summed before anything of the panel is drawn, because the background has
    // to enter the draw list ahead of the text and needs its final size. Both vertical margins are
    // counted first.
    float height = 2 * V;
    for (Line& line : lines) {
        line.height = font->CalcTextSizeA(line.size, 1e9f, wrap, line.text.c_str()).y;
        height += line.gap + line.height;
    }
    // Room for the hold-to-cancel bar. It has to match the gap and bar height used after the text
    // loop, or the bar would eat into the bottom margin.
    if (t.gamepad) height += px(6) + 0.5f * F;
    const float left = std::round((display.x - R) / 2);
    const float top = std::round((display.y - height) / 2);
    list->AddRectFilled(ImVec2(left, top), ImVec2(left + R, top + height), palette::ink, px(12));
    list->AddRect(ImVec2(left, top), ImVec2(left + R, top + height), palette::accent, px(12), 0, px(2));
    float pen = top + V;
    for (const Line& line : lines) {
        pen += line.gap;
        float x = left + V;
        // Centres the row by its measured width. A text that wraps is centred as one block, with
        // its lines still starting at the same x.
        if (line.centred) x = left + (R - font->CalcTextSizeA(line.size, 1e9f, wrap, line.text.c_str()).x) / 2;
        list->AddText(font, line.size, ImVec2(x, pen), line.colour, line.text.c_str(), nullptr, wrap);
        pen += line.height;
    }
    if (t.gamepad) {
        const float y = pen + 0.5f * F;
        list->AddRectFilled(ImVec2(left + V, y), ImVec2(left + R - V, y + px(6)), palette::track, px(3));
        const float progress = layer.capture_cancel_progress();
        if (progress > 0) {
            // The fill is the progress times the track's width, so 0.5 covers half of it. At 0
            // nothing is drawn, and the track stays plain.
            list->AddRectFilled(ImVec2(left + V, y), ImVec2(left + V + progress * (R - 2 * V), y + px(6)),
                                palette::warning, px(3));
        }
    }
}

}  // namespace zorvik::ui
