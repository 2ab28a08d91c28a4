// The touch editor: a full-screen mode of the menu over the dimmed game in
// which the action elements are dragged, resized, rebound and hidden, with a
// panel of rows for the chosen element or for the whole layout. Every change
// is saved at once, a drag when it is let go.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/touch_drawing.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

namespace touch = input::touch;
using touch::Element;

// The editor's state lives with the menu's other screens, so the selection, the drag and the
// panel's side last from one frame to the next. The functions below share it through this
// reference rather than by passing it on.
TouchEditorState& state() { return menu_screens().touch_editor; }

// Has a meaning only while has_selection is set: dropping a selection clears that flag and leaves
// `selected` at its last value, so test the flag first.
Element selected_element() { return static_cast<Element>(state().selected); }

struct Frame {
    touch::Area area;
    float scale = 1.0f;
};

// Where the renderer places the action scheme now; without a window (or
// before its first size) the whole display at the settings' size.
Frame editor_frame() {
    Frame f;
    Layer& layer = Layer::get();
    if (layer.attached()) {
        const touch::ActionControls& controls = layer.renderer().action_touch_controls();
        f.area = controls.area();
        f.scale = controls.scale();
    }
    // Written as a negation so that a NaN size takes the fallback too. It also covers an attached
    // renderer whose area is still empty, and then replaces area and scale together so that they
    // match.
    if (!(f.area.w > 0.0f && f.area.h > 0.0f)) {
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        f.area = touch::safe_area(display.x, display.y, {});
        f.scale = settings::current().touch_size;
    }
    return f;
}

// The element under the pointer: of all hit, the one with the smallest
// radius x half width, so a small button wins over the wide swipe area.
std::optional<Element> hit(const std::array<touch::Placed, touch::element_count>& placed, ImVec2 p) {
    std::optional<Element> best;
    float best_key = 0.0f;
    for (std::size_t i = 0; i < touch::element_count; ++i) {
        const auto element = static_cast<Element>(i);
        const touch::Placed& at = placed[i];
        const float dx = p.x - at.x;
        const float dy = p.y - at.y;
        // The swipe area is tested as a rectangle, the rest as circles a fifth larger than drawn
        // and at least 12 in radius for small ones: r = 8 is hit within 12, r = 20 within 24.
        const bool inside = element == Element::swipe
                                ? std::fabs(dx) <= at.half_width && std::fabs(dy) <= at.r
                                : std::hypot(dx, dy) <= std::max(12.0f, 1.2f * at.r);
        if (!inside) continue;
        const float key = at.r * at.half_width;
        // With strict less-than, two equal keys go to the element with the lower number.
        if (!best || key < best_key) {
            best = element;
            best_key = key;
        }
    }
    return best;
}

// Rounds to the nearest whole percent, so 0.846 reads 85. Truncating would show a float stored
// just under a whole percent as one less.
int percent(float fraction) { return static_cast<int>(std::lroundf(fraction * 100.0f)); }

// Puts the panel where it covers the least: beside a chosen element on the other half of the
// display, otherwise centred at the top or bottom. It sets ImGui's next-window state, so it has to
// run right before the panel's Begin.
void place_panel(const std::array<touch::Placed, touch::element_count>& placed) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float F = Layer::get().font_size();
    const float e = 0.5f * F;
    float width = 0.0f;
    ImVec2 pos;
    ImVec2 pivot{0.0f, 0.0f};
    if (state().has_selection) {
        width = std::min(22.0f * F, 0.46f * display.x);
        // On a display 800 wide an element centred at x = 600 is past 400, so the panel goes to
        // the left margin; at x = 300 it goes to the right one.
        const bool element_right = placed[state().selected].x > 0.5f * display.x;
        pos = {element_right ? e : display.x - e - width, e};
    } else {
        width = std::min(26.0f * F, 0.62f * display.x);
        pos = {0.5f * (display.x - width), state().panel_bottom ? display.y - e : e};
        // The panel's height is not known until its rows are laid out, so at the bottom the pivot
        // makes pos.y its lower edge.
        if (state().panel_bottom) pivot.y = 1.0f;
    }
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
    // Equal minimum and maximum width fix the width, while the height follows the rows up to the
    // display less a margin at both ends. The max keeps that limit from going negative on a tiny
    // display.
    ImGui::SetNextWindowSizeConstraints({width, 0.0f}, {width, std::max(0.0f, display.y - 2.0f * e)});
}

void element_rows(settings::Settings& s) {
    const Element element = selected_element();
    touch::Placement& placement = s.touch_actions.at(element);
    const touch::Placement& first = touch::default_action_layout().at(element);
    heading(std::string(touch::info(element).label));
    if (touch::rebindable(element)) {
        const int step = choice_row("Presses", touch::buttons_label(placement.buttons),
                                    {false, "", "The PSP button, or two pressed in the same frame."});
        if (step != 0) {
            const std::vector<touch::ButtonChoice>& choices = touch::button_choices();
            // Stays 0 when the stored buttons match none of the choices, so stepping then starts
            // from the first choice.
            int at = 0;
            for (std::size_t i = 0; i < choices.size(); ++i) {
                if (choices[i].buttons == placement.buttons) at = static_cast<int>(i);
            }
            placement.buttons = choices[static_cast<std::size_t>(wrap_index(at, step, static_cast<int>(choices.size())))]
                                    .buttons;
            settings::mark_changed();
        }
    }
    // A size from the file beyond the slider's range is shown at its end and
    // kept until the slider is moved.
    int size = std::clamp(percent(placement.size / first.size), 50, 250);
    if (slider_row("Size", size, 50, 250, 5, "%d%%", {false, "", "Of the element's own default size."})) {
        // The slider's percentage is turned back into a size and held within 0.02 to 0.25. With a
        // default of 0.12, 250% would be 0.30 and is stored as 0.25, which the row then shows as
        // 208%.
        placement.size = std::clamp(static_cast<float>(size) * first.size / 100.0f, 0.02f, 0.25f);
        settings::mark_changed();
    }
    RowOptions shown{false, "", "A hidden element is not drawn and does not take fingers."};
    // The way into this menu cannot be hidden; one hidden by an edited
    // settings file can still be shown again.
    if (element == Element::pause && placement.shown) {
        shown.disabled = true;
        shown.note = "It opens this menu";
    }
    if (toggle_row("Shown", placement.shown, shown)) {
        placement.shown = !placement.shown;
        settings::mark_changed();
    }
    if (button_row("Reset this element", {false, "", "Back to where and what it was at first."})) {
        // Copies the whole placement, so the position, size, buttons and visibility all go back at
        // once.
        placement = first;
        settings::mark_changed();
    }
    if (button_row("Choose another", {false, "", "Or tap another element."})) {
        state().has_selection = false;
        state().dragging = false;
    }
}

void layout_rows(settings::Settings& s) {
    heading("Touch layout");
    paragraph("Drag an element to move it; tap one to resize, rebind or hide it.", palette::muted);
    int opacity = percent(s.touch_opacity);
    // The slider works on a rounded copy, and the setting is written only when it moves. Merely
    // showing 0.846 as 85% does not change it.
    if (slider_row("Opacity", opacity, 10, 100, 5, "%d%%",
                   setting_options("input.touch_opacity", "How strongly the controls are drawn."))) {
        s.touch_opacity = static_cast<float>(opacity) / 100.0f;
        settings::mark_changed();
    }
    int size = percent(s.touch_size);
    if (slider_row("Size of all", size, 60, 160, 5, "%d%%",
                   setting_options("input.touch_size", "Every element together."))) {
        // Kept apart from the elements' own sizes, which stay as they are.
        s.touch_size = static_cast<float>(size) / 100.0f;
        settings::mark_changed();
    }
    if (toggle_row("Haptic feedback", s.touch_haptics,
                   setting_options("input.touch_haptics",
                                   "A short vibration when a button is pressed or a swipe is taken, where the device "
                                   "can (the system's touch feedback setting applies)."))) {
        s.touch_haptics = !s.touch_haptics;
        settings::mark_changed();
    }
    if (choice_row("Panel", state().panel_bottom ? "Bottom" : "Top", {false, "", "Where this panel sits."}) != 0) {
        // The panel's side belongs to the editor's state and not to the settings, so nothing is
        // marked for saving and it starts afresh whenever the editor opens.
        state().panel_bottom = !state().panel_bottom;
    }
    if (button_row("Reset the whole layout", {false, "", "Every element back to where and what it was at first."})) {
        // Replaces the placements only; opacity, the common size and haptics keep their values.
        s.touch_actions = touch::default_action_layout();
        settings::mark_changed();
    }
}

}  // namespace

const TouchEditorState& touch_editor_state() { return state(); }

void open_touch_editor() {
    // The reset comes first, since it would clear `open` again if it came after. It also drops a
    // selection or drag left from before.
    state() = TouchEditorState{};
    state().open = true;
    focus_next_row();
}

// Runs one frame of the editor and returns whether it was open, which is still true on the frame
// that closes it. Elements are drawn from the positions at the start of the frame, so a drag shows
// one frame later.
bool touch_editor_screen(Menu& menu) {
    if (!state().open) return false;
    const bool close = menu.back;
    const ImGuiIO& io = ImGui::GetIO();
    ImDrawList* background = ImGui::GetBackgroundDrawList();
    // The background list lies behind all ImGui windows, so the panel covers both the dimming and
    // the elements.
    background->AddRectFilled({0.0f, 0.0f}, io.DisplaySize, IM_COL32(0, 0, 0, 90));

    settings::Settings& s = settings::current();
    const Frame frame = editor_frame();
    std::array<touch::Placed, touch::element_count> placed{};
    // Fills `placed` in the order of the enum's values, which hit() and place_panel() rely on when
    // they index it by element.
    for (std::size_t i = 0; i < touch::element_count; ++i) {
        const auto element = static_cast<Element>(i);
        const touch::Placement& placement = s.touch_actions.at(element);
        placed[i] = touch::place(placement, element, frame.area, frame.scale);
        ElementLook look;
        // Elements are drawn here at 0.6 or stronger, so a layout set to 0.1 can still be seen and
        // grabbed.
        look.opacity = std::max(0.6f, s.touch_opacity);
        look.hidden = !placement.shown;
        look.selected = state().has_selection && state().selected == i;
        look.held = look.selected && state().dragging;
        draw_action_element(background, element, placement, placed[i], {}, look);
    }

    // A press that ImGui claims for the panel must not also pick or drop an element beneath it.
    if (!io.WantCaptureMouse && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        if (const std::optional<Element> e = hit(placed, io.MousePos)) {
            state().selected = static_cast<std::uint8_t>(*e);
            state().has_selection = true;
            state().dragging = true;
            const touch::Placed& at = placed[state().selected];
            // Keeps the grabbed point under the pointer: pressed at 110 on a centre at 100 the
            // offset is 10, and a pointer at 150 then puts the centre at 140. Without it the
            // element would jump to the pointer.
            state().drag_offset = {io.MousePos.x - at.x, io.MousePos.y - at.y};
        } else {
            state().has_selection = false;
            state().dragging = false;
        }
    }
    if (state().dragging && state().has_selection) {
        const Element element = selected_element();
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            const touch::Point to{io.MousePos.x - state().drag_offset.x, io.MousePos.y - state().drag_offset.y};
            // Writes into the live settings on each frame of the drag, with the same area and
            // scale the elements were placed with.
            s.touch_actions.at(element) = touch::move_to(s.touch_actions.at(element), element, to, frame.area, frame.scale);
        } else {
            // Saving waits for the release, so a drag does not mark the settings on every frame. A
            // plain tap ends here too.
            state().dragging = false;
            settings::mark_changed();
        }
    }

    place_panel(placed);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_AlwaysAutoResize;
    bool done = false;
    if (ImGui::Begin("##touch_editor", nullptr, flags)) {
        if (state().has_selection) {
            element_rows(s);
        } else {
            layout_rows(s);
        }
        done = button_row("Done", {false, "", "Back to the menu."});
    }
    // ImGui wants End after Begin whatever Begin returned.
    ImGui::End();

    // Closing waits until the panel is complete. Marking the settings here also covers a drag cut
    // short by leaving, whose position is already in them.
    if (done || close) {
        state() = TouchEditorState{};
        settings::mark_changed();
    }
    return true;
}

}  // namespace zorvik::ui
