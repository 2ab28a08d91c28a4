// What a controller reports, drawn live from its raw state: a cell per
// button, a line per hat, a bar per axis, and what SDL makes of it as a
// gamepad. Also the short texts the Controllers screen shows of a device.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// The value is a set of SDL's hat bits: 1 up, 2 right, 4 down, 8 left. Diagonals are sums, such as
// 12 = 4 + 8 for down left; opposite directions together, such as 5, have no word.
const char* hat_word(std::uint8_t value) {
    switch (value) {
    case 0: return "centred";
    case 1: return "up";
    case 2: return "right";
    case 3: return "up right";
    case 4: return "down";
    case 6: return "down right";
    case 8: return "left";
    case 9: return "up left";
    case 12: return "down left";
    default: return "?";
    }
}

// The cells go straight to the draw list at absolute positions, which does not move ImGui's
// cursor. The Dummy reserves their area so that the next item starts below them.
void button_cells(const input::mapping::Snapshot& s, float left, float width, float F) {
    const float c = std::round(1.5f * F);
    const float g = px(6);
    const int count = static_cast<int>(s.buttons.size());
    // The last cell in a line needs no gap after it, hence width + g. With c = 24, g = 6 and width
    // = 114, 120 / 30 gives 4 cells, which fill exactly 4 * 24 + 3 * 6 = 114. The minimum of 1
    // covers a very narrow window and keeps the divisions below away from zero.
    const int n = std::max(1, static_cast<int>(std::floor((width + g) / (c + g))));
    const float y = ImGui::GetCursorScreenPos().y;
    // Division rounded up: 17 buttons at 8 a line give (17 + 7) / 8 = 3 lines.
    const int lines = (count + n - 1) / n;
    ImGui::Dummy({std::max(width, 1.0f), px(4) + static_cast<float>(lines) * (c + g)});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float small = 0.8f * F;
    for (int i = 0; i < count; ++i) {
        const bool held = s.buttons[static_cast<std::size_t>(i)];
        const ImVec2 min(left + static_cast<float>(i % n) * (c + g), y + px(4) + static_cast<float>(i / n) * (c + g));
        dl->AddRectFilled(min, {min.x + c, min.y + c}, held ? palette::accent : palette::track, px(4));
        const std::string index = std::to_string(i);
        const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(small, FLT_MAX, 0.0f, index.c_str());
        detail::text_sized(dl, small, {min.x + (c - size.x) * 0.5f, min.y + (c - size.y) * 0.5f},
                           held ? palette::ink : palette::muted, index.c_str());
    }
}

void hat_lines(const input::mapping::Snapshot& s, float left) {
    for (std::size_t i = 0; i < s.hats.size(); ++i) {
        const std::string line = "Hat " + std::to_string(i) + ": " + hat_word(s.hats[i]);
        // After each text ImGui returns the cursor to the start of the line, so the indent is set
        // again for each hat while y runs on.
        ImGui::SetCursorScreenPos({left, ImGui::GetCursorScreenPos().y});
        ImGui::PushStyleColor(ImGuiCol_Text, s.hats[i] != 0 ? palette::bright : palette::muted);
        ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
        ImGui::PopStyleColor();
    }
}

void axis_bars(const input::mapping::Snapshot& s, float left, float width, float F) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float small = 0.8f * F;
    for (std::size_t i = 0; i < s.axes.size(); ++i) {
        const float y = ImGui::GetCursorScreenPos().y;
        ImGui::Dummy({std::max(width, 1.0f), 1.2f * F});
        // SDL's axis range is not symmetric: -32768 comes out slightly below -1, which is why the
        // bar's reach is clamped further down.
        const float v = static_cast<float>(s.axes[i]) / 32767.0f;
        char label[48];
        std::snprintf(label, sizeof label, "Axis %zu  %+.2f", i, static_cast<double>(v));
        const float top = y + px(2);
        // The label lights up from a raw value of 16384, the same limit as in gamepad_line.
        detail::text_sized(dl, small, {left, top}, std::fabs(v) > 0.5f ? palette::bright : palette::muted, label);
        const float x0 = left + 5.0f * F;
        const float x1 = left + width;
        // With no room to the right of the label the bar is left out. The Dummy has already moved
        // the cursor, so the next axis still gets its own line.
        if (x1 <= x0) continue;
        const float h = std::round(0.5f * F);
        const float mid = top + 0.5f * F;
        const float b0 = mid - 0.5f * h;
        const float b1 = mid + 0.5f * h;
        dl->AddRectFilled({x0, b0}, {x1, b1}, palette::track, h * 0.5f);
        const float centre = (x0 + x1) * 0.5f;
        // Signed distance from the centre. For a bar from 100 to 300 and v = -0.5 it is -50, and
        // the fill runs from 150 to 200; the min and max below put the corners in order for either
        // sign.
        const float reach = (x1 - x0) * 0.5f * std::clamp(v, -1.0f, 1.0f);
        if (reach != 0.0f) {
            dl->AddRectFilled({std::min(centre, centre + reach), b0}, {std::max(centre, centre + reach), b1},
                              palette::accent);
        }
        // Drawn last so that the centre mark stays visible over the fill.
        dl->AddLine({centre, b0 - px(2)}, {centre, b1 + px(2)}, palette::muted, px(1));
    }
}

// SDL's own reading of a gamepad: its held buttons and its pushed axes.
void gamepad_line(std::uint32_t instance, float left) {
    if (!SDL_IsGamepad(instance)) return;
    // SDL finds a gamepad by its id only once it has been opened; for one that is not open there
    // is no line.
    SDL_Gamepad* pad = SDL_GetGamepadFromID(instance);
    if (pad == nullptr) return;
    std::string held;
    // Builds a comma-separated list in which axes carry their direction, such as "a, leftx+".
    const auto add = [&held](const char* name, const char* sign) {
        if (!held.empty()) held += ", ";
        held += name ? name : "?";
        held += sign;
    };
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) {
        if (SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) {
            add(SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(b)), "");
        }
    }
    for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
        const int value = SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(a));
        // An axis is listed from half its travel, so small stick drift does not appear. Triggers
        // rest at 0 in SDL and only go up, so they show with a plus.
        if (std::abs(value) > 16383) {
            add(SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(a)), value > 0 ? "+" : "-");
        }
    }
    ImGui::Dummy({1, px(4)});
    ImGui::SetCursorScreenPos({left, ImGui::GetCursorScreenPos().y});
    const std::string text = "As a gamepad: " + (held.empty() ? std::string("nothing held") : held);
    ImGui::PushStyleColor(ImGuiCol_Text, held.empty() ? palette::muted : palette::bright);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace

// All the raw parts draw from one snapshot and so agree within a frame; the gamepad line asks SDL
// itself. The width is less by px(32), a margin of px(16) on both sides.
void controller_report(std::uint32_t instance) {
    const input::mapping::Snapshot s = input::devices::snapshot(instance);
    const float F = Layer::get().font_size();
    const float left = ImGui::GetCursorScreenPos().x + px(16);
    const float width = ImGui::GetContentRegionAvail().x - px(32);
    if (!s.buttons.empty()) button_cells(s, left, width, F);
    hat_lines(s, left);
    axis_bars(s, left, width, F);
    gamepad_line(instance, left);
}

std::string controller_status(const input::devices::Info& device) {
    if (device.gamepad) {
        Layer& layer = Layer::get();
        // The renderer is asked for its gamepad only while the layer is attached. Without one, a
        // gamepad is reported without the game's mark.
        SDL_Gamepad* driving = layer.attached() ? layer.renderer().gamepad() : nullptr;
        return driving != nullptr && SDL_GetGamepadID(driving) == device.id ? "Gamepad, the game's" : "Gamepad";
    }
    return input::devices::unmapped_gamepad(device) ? "Not set up" : "Joystick, not set up";
}

std::string controller_inputs(const input::devices::Info& device) {
    return std::to_string(device.buttons) + (device.buttons == 1 ? " button, " : " buttons, ") +
           std::to_string(device.axes) + (device.axes == 1 ? " axis, " : " axes, ") + std::to_string(device.hats) +
           (device.hats == 1 ? " hat" : " hats");
}

// Each id is padded to four hex digits, so 0x12 prints as 0012. The buffer holds the nine
// characters and the terminator with room to spare.
std::string usb_ids(const input::devices::Info& device) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", unsigned(device.vendor), unsigned(device.product));
    return text;
}

// A mapping line has no spaces, so one after each comma gives the text places to break. This form
// is for display; copy_details uses the mapping as it is.
std::string spaced_mapping(std::string_view mapping) {
    std::string out;
    for (char c : mapping) {
        out += c;
        if (c == ',') out += ' ';
    }
    return out;
}

void controllers_paragraph(const std::string& text, ImU32 colour) {
    const float indent = px(16);
    ImGui::Indent(indent);
    paragraph(text, colour);
    ImGui::Unindent(indent);
}

// Call it directly before the row that should take the focus. The flag is cleared here, so a
// request moves the focus once and does not pull it back in every frame.
void honour_controllers_focus() {
    ControllersState& st = controllers_state();
    if (!st.focus_request) return;
    st.focus_request = false;
    focus_next_row();
    ImGui::SetNavCursorVisible(true);
}

}  // namespace zorvik::ui
