/*
 * Works out where touch controls sit and what a touch on them means. For the virtual pad,
 * make_layout derives the circles from one scaled length, while psp_button, dpad_buttons and
 * stick_deflection turn a control or a finger's offset into button bits or a vector. For the
 * movable elements, place turns a saved Placement into window coordinates, move_to turns a dragged
 * point back into a Placement, and format and parse carry it to and from text. The tables handed
 * out by reference are built once and stay unchanged, so those references remain valid.
 */
#include "profiles/zorvik/input/touch_layout.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <numbers>
#include <sstream>

#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::input::touch {
namespace {

// Keeps the low 16 bits. The cast has to be explicit: a Placement built in braces from a run-time
// 32-bit mask would not compile without it.
constexpr std::uint16_t bits(std::uint32_t mask) { return static_cast<std::uint16_t>(mask); }

// Rows follow the order of Element, because info indexes this table by the enum's value; a row out
// of place would give an element another one's settings name.
constexpr std::array<ElementInfo, element_count> elements{{
    {"stick", "Stick"},
    {"item", "Item pouch"},
    {"dpad_up", "D-pad Up"},
    {"dpad_down", "D-pad Down"},
    {"attack", "Attack"},
    {"secondary", "Second attack"},
    {"combo", "Combined attack"},
    {"evade", "Evade"},
    {"use", "Use / sheathe"},
    {"guard", "Guard"},
    {"special", "Special"},
    {"pause", "Pause (menu)"},
    {"start", "Start"},
    {"select", "Select"},
    {"swipe", "Swipe area"},
    {"lock_on", "Lock on"},
}};

// Indexed by Control.
constexpr std::array<std::uint16_t, control_count> control_buttons{
    bits(button_triangle), bits(button_circle), bits(button_cross), bits(button_square), bits(button_l),
    bits(button_r),        bits(button_start),  bits(button_select), 0, 0,
};

// D-pad sectors counter-clockwise from the right, 45 degrees each.
constexpr std::array<std::uint16_t, 8> dpad_sectors{
    bits(button_right),
    bits(button_right | button_up),
    bits(button_up),
    bits(button_up | button_left),
    bits(button_left),
    bits(button_left | button_down),
    bits(button_down),
    bits(button_down | button_right),
};

// A NaN fails both comparisons and comes back unchanged, so callers that read outside text must
// refuse it first, as parse does.
float clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

constexpr std::size_t text_limit = 95;

// Three decimals as "%.3f" gives them, whatever locale the process has. The
// buffer holds the largest float written out in full.
void append_three_decimals(std::string& out, float value) {
    // The longest float takes 44 characters here: a sign, 39 digits, the point and three decimals.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    out.append(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

// The whole word as C reads an unsigned number with the base taken from its
// prefix ("0x" hexadecimal, a leading 0 octal, else decimal).
bool read_buttons_word(const std::string& word, unsigned long& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise refuse a good word.
    errno = 0;
    const unsigned long read = std::strtoul(word.c_str(), &end, 0);
    // Refuses a word without digits, one with trailing characters such as "12abc", and one too
    // large for unsigned long.
    if (end == word.c_str() || *end != '\0' || errno == ERANGE) return false;
    value = read;
    return true;
}

}  // namespace

// Compares squared lengths, which spares a square root; the rim counts as inside. With r 40 and
// scale 1.5 the reach is 60, so a point 36 across and 48 down is just within.
bool Circle::contains(Point p, float scale) const {
    const float reach = scale * r;
    const float dx = p.x - x;
    const float dy = p.y - y;
    return reach * reach >= dx * dx + dy * dy;
}

// The floor of 1 also keeps move_to, which divides by the area's height, from dividing by zero
// when the insets use up the screen.
Area safe_area(float w, float h, Insets in) {
    return Area{in.left, in.top, std::max(w - in.left - in.right, 1.0f), std::max(h - in.top - in.bottom, 1.0f)};
}

Layout make_layout(float w, float h, Insets in, float size, bool dpad) {
    const float left = in.left;
    const float top = in.top;
    const float right_edge = w - in.right;
    const float bottom_edge = h - in.bottom;

    // The base length is the height of a 16:9 picture that fits the screen: 1080 for both 1920 x
    // 1080 and 2400 x 1080, but 607.5 for 1080 x 1920. Radii and spacings below are multiples of
    // it, so the pad keeps its proportions.
    const float g = std::min(w * 9.0f / 16.0f, h) * clamp(size, 0.5f, 2.0f);
    const float u = 0.075f * g;  // face-button radius
    // Neighbouring face buttons end up k times the square root of 2, about 2.05 u, apart, so
    // circles of radius u just miss each other; a factor below 1.415 would make them overlap.
    const float k = 1.45f * u;   // face-button spacing

    Layout layout;
    const auto set = [&layout](Control control, float x, float y, float r) {
        layout.circles[static_cast<std::size_t>(control)] = Circle{x, y, r};
    };

    // Measured back from the corner: the rightmost button's centre lands 1.6 u from the right edge
    // and the lowest one's 1.5 u from the bottom, leaving 0.6 u and 0.5 u free beyond their rims.
    const float cx = right_edge - k - 1.6f * u;
    const float cy = bottom_edge - k - 1.5f * u;
    set(Control::triangle, cx, cy - k, u);
    set(Control::circle, cx + k, cy, u);
    set(Control::cross, cx, cy + k, u);
    set(Control::square, cx - k, cy, u);

    const float s = 1.05f * u;
    const float ys = top + 1.4f * s;
    set(Control::l, left + 1.6f * s, ys, s);
    set(Control::r, right_edge - 1.6f * s, ys, s);

    // Centres 3 t apart with radius t leave a gap of one t on both sides of the menu button.
    const float t = 0.55f * u;
    const float m = (right_edge + left) / 2.0f;
    const float yt = top + 1.6f * t;
    set(Control::start, m + 3.0f * t, yt, t);
    set(Control::select, m - 3.0f * t, yt, t);
    set(Control::menu, m, yt, t);

    set(Control::lock_on, right_edge - 1.6f * s, ys + 2.5f * s, 0.8f * u);

    layout.dpad = dpad;
    layout.dpad_r = 2.3f * u;
    layout.dpad_x = left + 2.8f * u;
    // The first term wins on low screens: with a radius of 2.3 u, the D-pad's top stays 0.4 u
    // below the left shoulder button.
    layout.dpad_y = std::max(ys + s + 2.7f * u, top + 0.47f * (h - in.bottom - top));

    layout.stick_r = 0.13f * g;
    layout.stick_limit = left + 0.45f * (w - in.right - left);
    layout.width = w;
    layout.height = h;
    return layout;
}

// Horizontal offsets are scaled by the area's height too, so elements on one side keep their
// spacing whatever the screen's width. In a 1920 x 1080 area at the origin, right anchor, x 0.33,
// y 0.6 and size 0.09 give the centre (1563.6, 648) and radius 97.2 at scale 1.
Placed place(const Placement& placement, Element element, const Area& area, float scale) {
    const float f = clamp(scale, 0.5f, 2.0f);
    Placed placed;
    switch (placement.anchor) {
        case anchor_left: placed.x = area.x + area.h * placement.x; break;
        case anchor_centre: placed.x = area.x + area.w / 2.0f + area.h * placement.x; break;
        // Measured inwards from the right edge, so a larger x moves the element to the left.
        case anchor_right: placed.x = area.x + area.w - area.h * placement.x; break;
        default: placed.x = 0.0f; break;
    }
    placed.y = area.y + area.h * placement.y;
    placed.r = f * placement.size * area.h;
    placed.half_width = element == Element::swipe ? 3.2f * placed.r : placed.r;
    return placed;
}

// The inverse of place for the centre; size, buttons and visibility are carried over. Dropping at
// (480, 540) in a 1920 x 1080 area gives the left anchor, x 0.444 and y 0.5.
Placement move_to(const Placement& placement, Element element, Point to, const Area& area, float /*scale*/) {
    const float px = clamp(to.x, area.x, area.x + area.w);
    const float py = clamp(to.y, area.y, area.y + area.h);
    Placement moved = placement;
    if (element == Element::swipe) {
        // The swipe area stays anchored to the middle, so its x is negative left of it: a drop at
        // 600 in a width of 1920 and height of 1080 stores -0.333.
        moved.anchor = anchor_centre;
    } else {
        moved.anchor = px < area.x + area.w / 2.0f ? anchor_left : anchor_right;
    }
    switch (moved.anchor) {
        case anchor_left: moved.x = (px - area.x) / area.h; break;
        case anchor_centre: moved.x = (px - area.x - area.w / 2.0f) / area.h; break;
        default: moved.x = (area.x + area.w - px) / area.h; break;
    }
    moved.y = (py - area.y) / area.h;
    return moved;
}

// Rounds to three decimals, so a dragged position read back can differ by up to 0.0005 of the
// area's height, about half a pixel at 1080.
std::string format(const Placement& placement) {
    std::string out;
    switch (placement.anchor) {
        case anchor_centre: out = "centre"; break;
        case anchor_right: out = "right"; break;
        default: out = "left"; break;
    }
    out += ' ';
    append_three_decimals(out, placement.x);
    out += ' ';
    append_three_decimals(out, placement.y);
    out += ' ';
    append_three_decimals(out, placement.size);
    char tail[16];
    std::snprintf(tail, sizeof tail, " 0x%04X %d", static_cast<unsigned>(placement.buttons), placement.shown ? 1 : 0);
    out += tail;
    // Values within the ranges parse allows need at most 34 characters; the cut affects numbers
    // far outside them.
    if (out.size() > text_limit) out.resize(text_limit);
    return out;
}

// Reads everything into locals and assigns after the last check, which is what leaves the caller's
// placement untouched on failure. Text after the sixth field is ignored.
bool parse(std::string_view text, Placement& placement) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    std::string anchor_word;
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
    // Taken as a word so that read_buttons_word can choose the base from the "0x" prefix.
    std::string buttons_word;
    int shown = 0;
    if (!(in >> anchor_word >> x >> y >> size >> buttons_word >> shown)) return false;

    std::uint8_t anchor = anchor_left;
    if (anchor_word == "left") {
        anchor = anchor_left;
    } else if (anchor_word == "centre") {
        anchor = anchor_centre;
    } else if (anchor_word == "right") {
        anchor = anchor_right;
    } else {
        return false;
    }
    unsigned long buttons = 0;
    if (!read_buttons_word(buttons_word, buttons) || buttons > 0xFFFF) return false;
    // Has to come before the clamping below, which would let a NaN through.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size)) return false;

    placement.anchor = anchor;
    placement.x = clamp(x, -4.0f, 4.0f);
    placement.y = clamp(y, 0.0f, 1.0f);
    placement.size = clamp(size, 0.02f, 0.25f);
    placement.buttons = static_cast<std::uint16_t>(buttons);
    placement.shown = shown != 0;
    return true;
}

// Elements given no buttons here are the same four that rebindable refuses: stick, pause, swipe
// and lock-on. The combined attack holds two bits, so one touch presses both buttons.
const ActionLayout& default_action_layout() {
    static const ActionLayout layout = [] {
        ActionLayout made;
        const auto set = [&made](Element e, std::uint8_t anchor, float x, float y, float size, std::uint32_t buttons) {
            made.at(e) = Placement{anchor, x, y, size, bits(buttons), true};
        };
        set(Element::stick, anchor_left, 0.3f, 0.72f, 0.13f, 0);
        set(Element::item, anchor_left, 0.12f, 0.47f, 0.05f, button_l);
        set(Element::dpad_up, anchor_left, 0.54f, 0.66f, 0.042f, button_up);
        set(Element::dpad_down, anchor_left, 0.54f, 0.82f, 0.042f, button_down);
        set(Element::attack, anchor_right, 0.33f, 0.6f, 0.09f, button_triangle);
        set(Element::secondary, anchor_right, 0.4f, 0.36f, 0.055f, button_circle);
        set(Element::combo, anchor_right, 0.54f, 0.47f, 0.055f, button_triangle | button_circle);
        set(Element::evade, anchor_right, 0.54f, 0.67f, 0.055f, button_cross);
        set(Element::use, anchor_right, 0.7f, 0.74f, 0.04f, button_square);
        set(Element::guard, anchor_right, 0.13f, 0.44f, 0.055f, button_r);
        set(Element::special, anchor_right, 0.13f, 0.64f, 0.055f, button_r);
        set(Element::pause, anchor_right, 0.055f, 0.08f, 0.035f, 0);
        set(Element::start, anchor_right, 0.055f, 0.18f, 0.035f, button_start);
        set(Element::select, anchor_right, 0.055f, 0.28f, 0.035f, button_select);
        set(Element::swipe, anchor_centre, 0.0f, 0.3f, 0.09f, 0);
        set(Element::lock_on, anchor_right, 0.21f, 0.22f, 0.045f, 0);
        return made;
    }();
    return layout;
}

const ElementInfo& info(Element element) {
    static const ElementInfo none{};
    const auto index = static_cast<std::size_t>(element);
    return index < elements.size() ? elements[index] : none;
}

// Masks are unique, so buttons_label finds at most one match; a duplicate added later would be
// hidden behind the earlier row.
const std::vector<ButtonChoice>& button_choices() {
    static const std::vector<ButtonChoice> choices{
        {0x1000, "\u25B3"},
        {0x2000, "\u25CB"},
        {0x4000, "\u00D7"},
        {0x8000, "\u25A1"},
        {0x0100, "L"},
        {0x0200, "R"},
        {0x0008, "START"},
        {0x0001, "SELECT"},
        {0x0010, "D-pad Up"},
        {0x0040, "D-pad Down"},
        {0x0080, "D-pad Left"},
        {0x0020, "D-pad Right"},
        {0x3000, "\u25B3 + \u25CB"},
        {0x1200, "R + \u25B3"},
        {0x2200, "R + \u25CB"},
        {0x4200, "R + \u00D7"},
        {0x2100, "L + \u25CB"},
        {0x8100, "L + \u25A1"},
        {0x5000, "\u25B3 + \u00D7"},
    };
    return choices;
}

bool rebindable(Element element) {
    return element != Element::stick && element != Element::pause && element != Element::swipe &&
           element != Element::lock_on;
}

// Compares the whole mask, not single bits: 0x1200 finds its combined label, while 0x0300 has no
// row and comes out as "0x0300".
std::string buttons_label(std::uint16_t buttons) {
    for (const ButtonChoice& choice : button_choices()) {
        if (choice.buttons == buttons) return std::string(choice.label);
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(buttons));
    return text;
}

std::uint16_t psp_button(Control control) {
    const auto index = static_cast<std::size_t>(control);
    return index < control_buttons.size() ? control_buttons[index] : 0;
}

// Ignores touches closer than a fifth of the radius but sets no outer limit, so a finger that
// slides off the D-pad still gives a direction.
std::uint16_t dpad_buttons(Point offset, float radius) {
    const float d = std::hypot(offset.x, offset.y);
    // Written so that a non-number offset or radius presses nothing.
    if (radius <= 0.0f || !(d >= 0.2f * radius)) return 0;
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    // Window y grows downwards, so it is negated to make the angle run counter-clockwise as the
    // sector table expects.
    float a = std::atan2(-offset.y, offset.x);
    if (a < 0.0f) a += two_pi;
    // Adding a half centres each sector on its direction. An offset of (50, -50) is 45 degrees,
    // 1.5 after the addition, hence sector 1, right and up; 350 degrees gives 8.28, and the
    // remainder brings it back to sector 0.
    const auto sector = static_cast<std::size_t>(std::floor(a / (std::numbers::pi_v<float> / 4.0f) + 0.5f)) % 8;
    return dpad_sectors[sector];
}

Point stick_deflection(Point offset, float radius, float dead_zone) {
    const float c = std::hypot(offset.x, offset.y);
    // With a dead zone of zero or more, passing this test means c is above zero, so the divisions
    // below are defined.
    if (radius <= 0.0f || !std::isfinite(c) || !(c > radius * dead_zone)) return {};
    // Rescales the range beyond the dead zone to start at 0, so the stick does not jump on leaving
    // it. With radius 100 and dead zone 0.12, an offset of 56 gives (0.56 - 0.12) / 0.88 = 0.5.
    const float magnitude = std::min(1.0f, (c / radius - dead_zone) / (1.0f - dead_zone));
    return Point{offset.x / c * magnitude, offset.y / c * magnitude};
}

}  // namespace zorvik::input::touch
