// The touch schemes over the game: the virtual pad's round controls, D-pad
// and floating stick, and the action elements with their rings, labels and
// the editor's marks. Everything goes to the background draw list.
#include "profiles/zorvik/ui/menu/touch_drawing.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"

namespace zorvik::ui {

using input::touch::Control;
using input::touch::Element;

namespace detail {

std::uint8_t touch_alpha(float v) {
    // Written so that a non-number counts as 0.
    const float c = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    // The clamp keeps the product within 0 to 255, so the cast cannot overflow. 0.5 gives 127.5
    // and so 127, -0.2 gives 0 and 1.7 gives 255.
    return static_cast<std::uint8_t>(std::floor(255.0f * c));
}

}  // namespace detail

namespace {

using detail::touch_alpha;

// The three colours take their alpha as a factor, usually the part's own strength times the user's
// opacity: 0.3 at opacity 0.5 is 0.15, which becomes an alpha of 38.
ImU32 black(float a) { return IM_COL32(0, 0, 0, touch_alpha(a)); }
ImU32 white(float a) { return IM_COL32(255, 255, 255, touch_alpha(a)); }
ImU32 gold(float a) { return IM_COL32(236, 190, 96, touch_alpha(a)); }

// The user's opacity, never below 0.1 so the controls cannot vanish.
float drawn_opacity(float v) { return v >= 0.1f ? std::min(v, 1.0f) : 0.1f; }

ImVec2 add(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// AddText places the upper left corner, so half the measured size is taken off the centre. FLT_MAX
// and 0 measure the text as a single line without a limit or wrapping.
void centred_text(ImDrawList* list, ImVec2 c, float size, const char* text, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    list->AddText(font, size, {c.x - 0.5f * extent.x, c.y - 0.5f * extent.y}, colour, text);
}

// Draws the symbol inside a round control of radius r with border b. Sizes follow from these two,
// so marks scale with the layout: r = 50 and b = 4 give s = 21 as the basic half size and a stroke
// of 5.2.
void pad_mark(ImDrawList* list, Control control, ImVec2 c, float r, float b, ImU32 colour) {
    const float s = 0.42f * r;
    const float w = 1.3f * b;
    switch (control) {
    case Control::triangle:
        list->AddTriangle({c.x, c.y - s}, {c.x + 0.95f * s, c.y + 0.65f * s}, {c.x - 0.95f * s, c.y + 0.65f * s},
                          colour, w);
        break;
    case Control::circle: list->AddCircle(c, 0.9f * s, colour, 0, w); break;
    case Control::cross: {
        const float h = 0.8f * s;
        list->AddLine({c.x - h, c.y - h}, {c.x + h, c.y + h}, colour, w);
        list->AddLine({c.x - h, c.y + h}, {c.x + h, c.y - h}, colour, w);
        break;
    }
    case Control::square: {
        const float h = 0.75f * s;
        list->AddRect({c.x - h, c.y - h}, {c.x + h, c.y + h}, colour, 0.0f, 0, w);
        break;
    }
    case Control::l: centred_text(list, c, 0.9f * r, "L", colour); break;
    case Control::r: centred_text(list, c, 0.9f * r, "R", colour); break;
    case Control::start: centred_text(list, c, 0.42f * r, "START", colour); break;
    case Control::select: centred_text(list, c, 0.42f * r, "SELECT", colour); break;
    case Control::menu:
        for (const float dy : {-0.6f * s, 0.0f, 0.6f * s}) {
            list->AddLine({c.x - 0.9f * s, c.y + dy}, {c.x + 0.9f * s, c.y + dy}, colour, w);
        }
        break;
    case Control::lock_on:
        list->AddCircle(c, 0.9f * s, colour, 0, w);
        // Four ticks run from 0.5 s to 1.5 s and so cross the circle at 0.9 s, which makes a
        // crosshair.
        for (const ImVec2 u : {ImVec2(0, -1), ImVec2(1, 0), ImVec2(0, 1), ImVec2(-1, 0)}) {
            list->AddLine({c.x + u.x * 0.5f * s, c.y + u.y * 0.5f * s}, {c.x + u.x * 1.5f * s, c.y + u.y * 1.5f * s},
                          colour, w);
        }
        break;
    }
}

// e reaches from the centre to an arm's end and g is half an arm's width. For e = 100, g is 31 and
// the stroke 3.5; the stroke does not go below 1.5, so a small pad keeps visible lines.
void draw_dpad(ImDrawList* list, const input::touch::Layout& layout, std::uint16_t pressed, float x) {
    const ImVec2 c{layout.dpad_x, layout.dpad_y};
    const float e = layout.dpad_r;
    const float g = 0.31f * e;
    const float round = 0.25f * g;
    const float t = std::max(0.035f * e, 1.5f);
    // The middle square is filled once and the arms start at its edge. Overlapping translucent
    // fills would show as a darker patch.
    list->AddRectFilled({c.x - g, c.y - g}, {c.x + g, c.y + g}, black(0.3f * x), 0.0f);
    struct Arm {
        std::uint16_t bit;
        ImVec2 u;  // along the arm, outwards
    };
    // Each bit of the pressed mask with its direction; y grows downwards on the screen, so {0, -1}
    // is up.
    static constexpr Arm arms[] = {{0x10, {0, -1}}, {0x20, {1, 0}}, {0x40, {0, 1}}, {0x80, {-1, 0}}};
    for (const Arm& arm : arms) {
        const bool on = (pressed & arm.bit) != 0;
        const ImVec2 v{-arm.u.y, arm.u.x};  // across the arm
        // p0 and p1 are opposite corners, and which of them is upper left depends on the
        // direction, so they are sorted into lo and hi. For the upper arm with c = (0, 0), g = 31
        // and e = 100 they are (31, -31) and (-31, -100), which gives lo = (-31, -100) and hi =
        // (31, -31).
        const ImVec2 p0{c.x + arm.u.x * g + v.x * g, c.y + arm.u.y * g + v.y * g};
        const ImVec2 p1{c.x + arm.u.x * e - v.x * g, c.y + arm.u.y * e - v.y * g};
        const ImVec2 lo{std::min(p0.x, p1.x), std::min(p0.y, p1.y)};
        const ImVec2 hi{std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
        list->AddRectFilled(lo, hi, black((on ? 0.55f : 0.3f) * x), round);
        if (on) list->AddRectFilled(lo, hi, white(0.8f * x), round);
        // A dark frame one stroke further out keeps the white line readable over a bright picture.
        list->AddRect({lo.x - t, lo.y - t}, {hi.x + t, hi.y + t}, black(0.6f * x), round, 0, t);
        const ImU32 line = white((on ? 1.0f : 0.8f) * x);
        list->AddRect(lo, hi, line, round, 0, t);
        // The arrow sits around the middle of the arm and points outwards: with e = 100 and g = 31
        // its tip is about 76 from the centre and its base about 59.
        const float tip = 0.66f * e + 0.33f * g;
        const float base = 0.66f * e - 0.22f * g;
        const float half = 0.55f * g;
        list->AddTriangleFilled({c.x + arm.u.x * tip, c.y + arm.u.y * tip},
                                {c.x + arm.u.x * base + v.x * half, c.y + arm.u.y * base + v.y * half},
                                {c.x + arm.u.x * base - v.x * half, c.y + arm.u.y * base - v.y * half}, line);
    }
}

// Draws the swipe element as a wide frame with two chevrons at each end. d is the opacity already
// worked out by the caller and t the stroke.
void swipe_area(ImDrawList* list, const input::touch::Placed& at, const ElementLook& look, float d, float t) {
    const float r = at.r;
    const float hw = at.half_width;
    const ImVec2 lo{at.x - hw, at.y - r};
    const ImVec2 hi{at.x + hw, at.y + r};
    list->AddRectFilled(lo, hi, black(0.12f * d), 0.5f * r);
    list->AddRect(lo, hi, white((look.selected ? 0.9f : 0.3f) * d), 0.5f * r, 0, std::max(0.6f * t, 1.0f));
    for (const int side : {-1, 1}) {
        // A swipe value of 0 matches neither side, so both pairs stay dim.
        const ImU32 colour = white((look.swipe == side ? 1.0f : 0.45f) * d);
        for (int j = 0; j < 2; ++j) {
            // Measured inwards from the frame's end and mirrored by side. With hw = 120 and r = 40
            // the right tips lie 102.8 and 86.8 from the centre, and each chevron's back is 12
            // nearer to it.
            const float tip = at.x + static_cast<float>(side) * (hw - (0.55f + 0.4f * static_cast<float>(j)) * r +
                                                                 0.12f * r);
            const float back = tip - static_cast<float>(side) * 0.3f * r;
            const ImVec2 points[3] = {{back, at.y - 0.32f * r}, {tip, at.y}, {back, at.y + 0.32f * r}};
            list->AddPolyline(points, 3, colour, ImDrawFlags_None, t);
        }
    }
    if (look.selected) list->AddRect(lo, hi, gold(std::max(0.8f, d)), 0.5f * r, 0, 1.4f * t);
}

// Draws what lies inside the stick's ring: four small arrows and the knob. The thumb's position
// counts only while the stick is held; otherwise the knob rests in the centre and is fainter.
void stick_face(ImDrawList* list, const input::touch::Placed& at, const input::touch::Point& thumb,
                const ElementLook& look, float d, float t) {
    const ImVec2 c{at.x, at.y};
    const float r = at.r;
    for (const ImVec2 u : {ImVec2(0, -1), ImVec2(1, 0), ImVec2(0, 1), ImVec2(-1, 0)}) {
        const ImVec2 v{-u.y, u.x};
        list->AddTriangleFilled({c.x + u.x * 0.8f * r, c.y + u.y * 0.8f * r},
                                {c.x + u.x * 0.66f * r + v.x * 0.1f * r, c.y + u.y * 0.66f * r + v.y * 0.1f * r},
                                {c.x + u.x * 0.66f * r - v.x * 0.1f * r, c.y + u.y * 0.66f * r - v.y * 0.1f * r},
                                white(0.6f * d));
    }
    ImVec2 knob = c;
    float alpha = 0.45f * d;
    if (look.held) {
        ImVec2 off{thumb.x - c.x, thumb.y - c.y};
        const float length = std::hypot(off.x, off.y);
        // A finger outside the ring moves the knob only as far as the ring, in the same direction:
        // with r = 50 an offset of (60, 80) has length 100 and becomes (30, 40).
        if (length > r && length > 0.0f) off = {off.x * r / length, off.y * r / length};
        knob = add(c, off);
        alpha = 0.75f * d;
    }
    list->AddCircleFilled(knob, 0.42f * r, white(alpha));
    list->AddCircle(knob, 0.42f * r, black(0.4f * d), 0, t);
}

// D-pad up and down, start and select say nothing while they press what
// they are named for.
bool shows_label(Element element, std::uint16_t buttons) {
    // Elements that cannot be rebound carry no label. The four cases below get one only once their
    // buttons differ from the default layout; other rebindable elements always show theirs.
    if (!input::touch::rebindable(element)) return false;
    switch (element) {
    case Element::dpad_up:
    case Element::dpad_down:
    case Element::start:
    case Element::select: return buttons != input::touch::default_action_layout().at(element).buttons;
    default: return true;
    }
}

}  // namespace

void draw_touch_controls(const input::touch::Controls& controls, float opacity) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float x = drawn_opacity(opacity);
    const input::touch::Layout& layout = controls.layout();
    // Indexed by the control's number, so the order has to match the first four values of Control;
    // later controls get a white mark. layout.circles is indexed in the same way.
    const ImU32 faces[4] = {IM_COL32(64, 224, 176, touch_alpha(x)), IM_COL32(240, 96, 112, touch_alpha(x)),
                            IM_COL32(128, 160, 255, touch_alpha(x)), IM_COL32(232, 144, 208, touch_alpha(x))};
    for (std::size_t i = 0; i < input::touch::control_count; ++i) {
        const auto control = static_cast<Control>(i);
        const input::touch::Circle& circle = layout.circles[i];
        const ImVec2 c{circle.x, circle.y};
        const float r = circle.r;
        // The border scales with the radius but keeps at least 1.5: r = 50 gives 4, while r = 10
        // would give 0.8 and is raised.
        const float b = std::max(0.08f * r, 1.5f);
        const bool held = controls.held(control);
        list->AddCircleFilled(c, r, black((held ? 0.55f : 0.3f) * x));
        list->AddCircle(c, r + b, black(0.6f * x), 0, b);
        list->AddCircle(c, r, white((held ? 1.0f : 0.8f) * x), 0, b);
        // The glow is drawn before the mark, so the symbol stays visible on a held button.
        if (held) list->AddCircleFilled(c, 0.92f * r, white(0.35f * x));
        pad_mark(list, control, c, r, b, i < 4 ? faces[i] : white(x));
    }
    if (layout.dpad) draw_dpad(list, layout, controls.dpad_held(), x);
    const input::touch::Stick& stick = controls.stick_state();
    // The stick floats: it is drawn only while active, around the origin held in its state and not
    // at a fixed place.
    if (stick.active) {
        const float R = layout.stick_r;
        const ImVec2 o{stick.origin.x, stick.origin.y};
        list->AddCircleFilled(o, R, black(0.3f * x));
        list->AddCircle(o, R, white(0.7f * x), 0, std::max(0.04f * R, 1.5f));
        const input::touch::Point deflection = controls.stick();
        // The deflection is in units of the stick's radius: with R = 80, a deflection of (0.5, 0)
        // puts the knob 40 to the right of the origin.
        list->AddCircleFilled({o.x + R * deflection.x, o.y + R * deflection.y}, 0.45f * R, white(0.6f * x));
    }
}

// Draws the elements in the order of their numbers, so a later one lies over an earlier one where
// they overlap. Elements not shown are skipped, and the looks for a selected or hidden element are
// left at their defaults here.
void draw_action_controls(const input::touch::ActionControls& controls, float opacity, std::uint64_t now_ms) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    for (std::size_t i = 0; i < input::touch::element_count; ++i) {
        const auto element = static_cast<Element>(i);
        const input::touch::Placement& placement = controls.layout().at(element);
        if (!placement.shown) continue;
        ElementLook look;
        look.opacity = opacity;
        look.held = controls.held(element);
        // Only the swipe element depends on the time; it is asked which side is lit at now_ms, and
        // for the others the value stays 0.
        if (element == Element::swipe) look.swipe = controls.swipe_shown(now_ms);
        draw_action_element(list, element, placement, controls.placed(element), controls.stick_thumb(), look);
    }
}

void draw_action_element(ImDrawList* list, const Element& element, const input::touch::Placement& placement,
                         const input::touch::Placed& placed, const input::touch::Point& thumb,
                         const ElementLook& look) {
    // The hidden factor is applied after the lower limit, so a hidden element may fall below 0.1:
    // opacity 0.5 gives 0.225, and 0.1 gives 0.045.
    const float d = drawn_opacity(look.opacity) * (look.hidden ? 0.45f : 1.0f);
    const float l = (look.held ? 1.0f : 0.85f) * d;
    const float r = placed.r;
    const float t = std::max(0.07f * r, 1.5f);
    // The swipe area is not round, so it leaves before the circle code and draws its own selection
    // frame. When hidden it is only fainter, without the stroke across.
    if (element == Element::swipe) {
        swipe_area(list, placed, look, d, t);
        return;
    }
    const ImVec2 c{placed.x, placed.y};
    list->AddCircleFilled(c, r, black((look.held ? 0.55f : 0.32f) * d));
    list->AddCircle(c, r + t, black(0.55f * d), 0, t);
    list->AddCircle(c, r, white(l), 0, t);
    if (element == Element::stick) {
        stick_face(list, placed, thumb, look, d, t);
    } else {
        // The lower limit of 0.5 keeps a touch noticeable on faint controls: at opacity 0.1 the
        // glow has 0.275 instead of 0.055.
        if (look.held) list->AddCircleFilled(c, 0.94f * r, white(0.55f * std::max(0.5f, d)));
        detail::draw_element_icon(list, element, c, r, t, white(l));
        if (shows_label(element, placement.buttons)) {
            const std::string label = input::touch::buttons_label(placement.buttons);
            ImFont* font = ImGui::GetFont();
            // The label does not shrink below a size of 12, so it stays legible on small elements;
            // r = 50 gives 21.
            const float size = std::max(0.42f * r, 12.0f);
            const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str()).x;
            // The label sits at the lower right. Only 0.3 of its width is taken off to the left,
            // so longer texts grow mostly outwards, away from the icon.
            const ImVec2 at{c.x + 0.72f * r - 0.3f * width, c.y + 0.62f * r};
            // A dark copy shifted by one pixel goes first and serves as a shadow under the light
            // text.
            list->AddText(font, size, {at.x + 1.0f, at.y + 1.0f}, black(0.8f * d), label.c_str());
            list->AddText(font, size, at, white(0.9f * d), label.c_str());
        }
    }
    if (look.hidden) list->AddLine({c.x - 0.8f * r, c.y + 0.8f * r}, {c.x + 0.8f * r, c.y - 0.8f * r}, white(l), t);
    // The gold ring lies outside the dark one and keeps at least 0.8 opacity, so the selection
    // shows on faint or hidden elements too. With r = 50 and t = 3.5 the dark ring is at 53.5 and
    // the gold one at 60.5.
    if (look.selected) list->AddCircle(c, r + 3.0f * t, gold(std::max(0.8f, d)), 0, 1.5f * t);
}

// Draws the one scheme chosen in the settings, with the control state held by the renderer. The
// renderer is reached only through an attached layer, so without one nothing is drawn.
void draw_touch_controls_overlay() {
    Layer& layer = Layer::get();
    if (!layer.attached()) return;
    gpu::VulkanRenderer& renderer = layer.renderer();
    const settings::Settings& s = settings::current();
    if (s.touch_layout == settings::TouchLayout::action) {
        draw_action_controls(renderer.action_touch_controls(), s.touch_opacity, SDL_GetTicks());
    } else {
        draw_touch_controls(renderer.touch_controls(), s.touch_opacity);
    }
}

}  // namespace zorvik::ui
