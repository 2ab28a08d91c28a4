#pragma once
// Geometry of the two touch schemes: the virtual PSP pad laid out for the
// screen, and the sixteen movable elements of the action scheme with the text
// form in which each element's place is kept in the settings. Plain value
// computation in window coordinates (x to the right, y downwards).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::input::touch {

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Insets {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

struct Area {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

struct Circle {
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;

    // Whether p lies within the circle grown by `scale`.
    bool contains(Point p, float scale) const;
};

// An action element on screen. The swipe area is a rectangle r high and
// half_width wide on each side of its centre; for every other element
// half_width equals r.
struct Placed {
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
    float half_width = 0.0f;
};

enum class Element : std::uint8_t {
    stick,
    item,
    dpad_up,
    dpad_down,
    attack,
    secondary,
    combo,
    evade,
    use,
    guard,
    special,
    pause,
    start,
    select,
    swipe,
    lock_on,
};

inline constexpr std::size_t element_count = 16;

// The virtual pad's controls.
enum class Control : std::uint8_t { triangle, circle, cross, square, l, r, start, select, menu, lock_on };

inline constexpr std::size_t control_count = 10;

// The stick's dead zone, as a fraction of its radius, for both touch schemes.
inline constexpr float stick_dead_zone = 0.12f;

inline constexpr std::uint8_t anchor_left = 0;
inline constexpr std::uint8_t anchor_centre = 1;
inline constexpr std::uint8_t anchor_right = 2;

// One action element's saved place; x, y and size are in units of the touch
// area's height, x measured from the anchored edge (or the middle).
struct Placement {
    std::uint8_t anchor = anchor_left;
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
    std::uint16_t buttons = 0;  // PSP button bits the element presses
    bool shown = true;

    friend bool operator==(const Placement&, const Placement&) = default;
};

struct ActionLayout {
    std::array<Placement, element_count> placements{};

    // Throws std::out_of_range for a value outside the element list.
    Placement& at(Element element) { return placements.at(static_cast<std::size_t>(element)); }
    const Placement& at(Element element) const { return placements.at(static_cast<std::size_t>(element)); }

    friend bool operator==(const ActionLayout&, const ActionLayout&) = default;
};

// The virtual pad's geometry for one screen.
struct Layout {
    std::array<Circle, control_count> circles{};  // indexed by Control
    bool dpad = false;
    float dpad_x = 0.0f;
    float dpad_y = 0.0f;
    float dpad_r = 0.0f;
    float stick_r = 0.0f;      // full deflection radius
    float stick_limit = 0.0f;  // a free touch left of this takes the stick, else turns the camera
    float width = 0.0f;        // the screen the layout was made for
    float height = 0.0f;
};

struct ElementInfo {
    std::string_view id;  // the settings name
    std::string_view label;
};

struct ButtonChoice {
    std::uint16_t buttons = 0;
    std::string_view label;
};

// The screen less its insets, never narrower or lower than 1.
Area safe_area(float w, float h, Insets in);

// The virtual pad for a w x h screen; `size` scales it (0.5 to 2).
Layout make_layout(float w, float h, Insets in, float size, bool dpad);

// Where an element sits in the area; `scale` (0.5 to 2) grows its radius.
Placed place(const Placement& placement, Element element, const Area& area, float scale);

// The placement after the editor dragged the element to `to`: the point is
// kept inside the area and the anchor follows the half it lies in.
Placement move_to(const Placement& placement, Element element, Point to, const Area& area, float scale);

// "<anchor> <x> <y> <size> 0x<buttons> <shown>", e.g.
// "left 0.300 0.720 0.130 0x0000 1"; the C locale's decimal point always.
std::string format(const Placement& placement);

// Reads the text of `format`, clamping x to [-4, 4], y to [0, 1] and size to
// [0.02, 0.25]; false, with the placement untouched, when it does not read.
bool parse(std::string_view text, Placement& placement);

const ActionLayout& default_action_layout();
// An empty row for a value outside the element list.
const ElementInfo& info(Element element);
// The buttons the editor offers for rebindable elements.
const std::vector<ButtonChoice>& button_choices();
bool rebindable(Element element);

// The label of the choice with exactly these buttons, else "0x%04X".
std::string buttons_label(std::uint16_t buttons);

// The PSP button of a face, shoulder, Start or Select control; 0 for the
// menu and lock-on controls.
std::uint16_t psp_button(Control control);

// The D-pad bits for a touch at `offset` from the D-pad's centre: eight
// sectors, nothing near the centre.
std::uint16_t dpad_buttons(Point offset, float radius);

// The stick vector (length at most 1) for a touch at `offset` from the
// stick's centre.
Point stick_deflection(Point offset, float radius, float dead_zone);

}  // namespace zorvik::input::touch
