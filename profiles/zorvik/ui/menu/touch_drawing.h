#pragma once
// The two touch schemes drawn over the game on the background draw list, so
// every menu window stays above them, and the state of the touch editor.

#include <imgui.h>

#include <cstdint>

#include "profiles/zorvik/input/action_controls.h"
#include "profiles/zorvik/input/touch_controls.h"
#include "profiles/zorvik/input/touch_layout.h"

namespace zorvik::ui {

// How one action element is drawn.
struct ElementLook {
    float opacity = 0.5f;     // clamped to 0.1 .. 1 before use
    bool held = false;        // brighter; the stick's thumb follows the finger
    bool selected = false;    // the editor's choice: a gold ring or frame
    bool hidden = false;      // the editor's view of a hidden element: faint, struck through
    std::int32_t swipe = 0;   // the lit swipe side: -1 left, 1 right
};

// The virtual pad.
void draw_touch_controls(const input::touch::Controls& controls, float opacity);
// Every shown element of the action scheme; `now_ms` on SDL's tick clock.
void draw_action_controls(const input::touch::ActionControls& controls, float opacity, std::uint64_t now_ms);
void draw_action_element(ImDrawList* list, const input::touch::Element& element,
                         const input::touch::Placement& placement, const input::touch::Placed& placed,
                         const input::touch::Point& thumb, const ElementLook& look);

// The editor's state, zeroed when it opens and when it closes; the
// selection and the panel's side live only while it is open.
struct TouchEditorState {
    bool open = false;
    std::uint8_t selected = 0;
    bool has_selection = false;
    bool dragging = false;
    input::touch::Point drag_offset;  // the pointer less the element's centre when the drag began
    bool panel_bottom = false;
};

const TouchEditorState& touch_editor_state();

namespace detail {
// An alpha written as a factor: floor(255 x clamp(v, 0, 1)).
std::uint8_t touch_alpha(float v);
// The icon of a round element other than the stick, `r` its radius, `t` its
// stroke, in `colour`.
void draw_element_icon(ImDrawList* list, input::touch::Element element, ImVec2 centre, float r, float t,
                       ImU32 colour);
}  // namespace detail

}  // namespace zorvik::ui
