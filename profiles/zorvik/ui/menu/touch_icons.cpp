// The icons on the action elements: what each does in the game, drawn in
// strokes and fills about the element's centre, y downwards.
#include <imgui.h>

#include <cmath>

#include "profiles/zorvik/ui/menu/touch_drawing.h"

namespace zorvik::ui::detail {

namespace {

using input::touch::Element;

// The sine and cosine of 45 degrees, so (diagonal, -diagonal) is a unit vector pointing up and to
// the right.
constexpr float diagonal = 0.7071f;

// Turns icon coordinates into screen positions, so a shape is written once and scales with its
// element. Positions, radii and lengths scale with s, while stroke widths are already in pixels.
// With s = 20, at(0.5, -0.5) is 10 right of the centre and 10 above it.
struct Pen {
    ImDrawList* list;
    ImVec2 c;
    float s;  // half the radius: icon coordinates are in units of s
    float t;  // the stroke
    ImU32 colour;

    ImVec2 at(float x, float y) const { return {c.x + x * s, c.y + y * s}; }
    void line(float x0, float y0, float x1, float y1, float width) const {
        list->AddLine(at(x0, y0), at(x1, y1), colour, width);
    }
    // A segment count of 0 lets ImGui choose one to suit the radius.
    void ring(float x, float y, float radius, float width) const { list->AddCircle(at(x, y), radius * s, colour, 0, width); }
    void triangle(float x0, float y0, float x1, float y1, float x2, float y2) const {
        list->AddTriangleFilled(at(x0, y0), at(x1, y1), at(x2, y2), colour);
    }
    void ticks(float from, float to, float width) const {
        line(0, -from, 0, -to, width);
        line(from, 0, to, 0, width);
        line(0, from, 0, to, width);
        line(-from, 0, -to, 0, width);
    }

    // From origin (x, y) in icon units along the unit direction (dx, dy);
    // `length` in icon units.
    void sword(float x, float y, float dx, float dy, float length) const {
        const ImVec2 o = at(x, y);
        const float L = length * s;
        const ImVec2 d{dx, dy};
        const ImVec2 n{dy, -dx};  // the direction turned a quarter left on screen
        // Half the blade's width at the guard. The origin is the guard itself: the blade runs
        // forward by L and the grip back by 0.42 L.
        const float e = 0.13f * L;
        const auto p = [&](float along, float across) {
            return ImVec2{o.x + along * d.x + across * n.x, o.y + along * d.y + across * n.y};
        };
        // AddConvexPolyFilled needs a convex outline in order, so the points go from one corner of
        // the guard over the tip to the other.
        const ImVec2 blade[5] = {p(0, e), p(0.72f * L, 0.8f * e), p(L, 0), p(0.72f * L, -0.8f * e), p(0, -e)};
        list->AddConvexPolyFilled(blade, 5, colour);
        list->AddLine(p(0, 3 * e), p(0, -3 * e), colour, t);
        list->AddLine(o, p(-0.42f * L, 0), colour, 1.3f * t);
        list->AddCircleFilled(p(-0.42f * L - 0.6f * t, 0), 1.1f * t, colour);
    }

    // An arc of `radius` (icon units) from angle a0 to a1 with its head at a1.
    void circular_arrow(float radius, float a0, float a1, float width) const {
        const float R = radius * s;
        list->PathArcTo(c, R, a0, a1, 24);
        list->PathStroke(colour, ImDrawFlags_None, width);
        const ImVec2 u{std::cos(a1), std::sin(a1)};
        // The head must point the way the arc was swept. With a1 = 0 and a rising angle the
        // tangent is (0, 1), which is downwards on screen; a falling angle turns it round.
        const float turn = a0 < a1 ? 1.0f : -1.0f;
        const ImVec2 tangent{-u.y * turn, u.x * turn};
        const ImVec2 p{c.x + R * u.x, c.y + R * u.y};
        // The base lies across the stroke, 2.2 widths to either side of the arc's end, and the tip
        // is 2.42 widths ahead along the tangent.
        list->AddTriangleFilled({p.x + 2.2f * width * u.x, p.y + 2.2f * width * u.y},
                                {p.x + 2.42f * width * tangent.x, p.y + 2.42f * width * tangent.y},
                                {p.x - 2.2f * width * u.x, p.y - 2.2f * width * u.y}, colour);
    }
};

}  // namespace

void draw_element_icon(ImDrawList* list, Element element, ImVec2 centre, float r, float t, ImU32 colour) {
    const Pen pen{list, centre, 0.5f * r, t, colour};
    switch (element) {
    case Element::item:
        pen.ring(0, 0.22f, 0.55f, 1.1f * t);
        list->AddRectFilled(pen.at(-0.28f, -0.46f), pen.at(0.28f, -0.3f), colour, 0.4f * t);
        pen.triangle(-0.1f, -0.44f, -0.45f, -0.82f, -0.02f, -0.72f);
        pen.triangle(0.1f, -0.44f, 0.45f, -0.82f, 0.02f, -0.72f);
        break;
    case Element::dpad_up: pen.triangle(0, -0.6f, 0.62f, 0.42f, -0.62f, 0.42f); break;
    case Element::dpad_down: pen.triangle(0, 0.6f, -0.62f, -0.42f, 0.62f, -0.42f); break;
    // Starting 0.35 behind the centre, the blade of 1.35 ends 1.0 beyond it and the grip reaches
    // about 0.92 back, so the sword looks centred.
    case Element::attack: pen.sword(-0.35f * diagonal, 0.35f * diagonal, diagonal, -diagonal, 1.35f); break;
    // Angles grow clockwise with y downwards, so 2.7 to 5.9 sweeps a little over half a turn
    // across the top.
    case Element::secondary: pen.circular_arrow(0.8f, 2.7f, 5.9f, 1.3f * t); break;
    case Element::combo:
        // Both swords start 0.45 from the centre and point through it, which makes them cross
        // there.
        pen.sword(-0.45f * diagonal, 0.45f * diagonal, diagonal, -diagonal, 1.2f);
        pen.sword(0.45f * diagonal, 0.45f * diagonal, -diagonal, -diagonal, 1.2f);
        break;
    // Sweeps 5.1 radians, about 292 degrees, and leaves the gap at the top.
    case Element::evade: pen.circular_arrow(0.72f, -1.2f, 3.9f, 1.3f * t); break;
    case Element::use: {
        pen.line(0, -0.8f, 0, 0.15f, 1.2f * t);
        pen.triangle(0, 0.42f, 0.3f, 0.05f, -0.3f, 0.05f);
        const ImVec2 tray[4] = {pen.at(-0.62f, 0.1f), pen.at(-0.62f, 0.72f), pen.at(0.62f, 0.72f),
                                pen.at(0.62f, 0.1f)};
        // Left unclosed, so that the tray is open where the arrow comes in.
        list->AddPolyline(tray, 4, colour, ImDrawFlags_None, t);
        break;
    }
    case Element::guard:
        list->PathLineTo(pen.at(-0.65f, -0.7f));
        list->PathLineTo(pen.at(0.65f, -0.7f));
        list->PathLineTo(pen.at(0.65f, -0.05f));
        // Each curve starts at the path's last point, so these calls depend on their order. The
        // closed stroke then draws the left edge back to the first corner.
        list->PathBezierQuadraticCurveTo(pen.at(0.6f, 0.6f), pen.at(0, 0.88f));
        list->PathBezierQuadraticCurveTo(pen.at(-0.6f, 0.6f), pen.at(-0.65f, -0.05f));
        list->PathStroke(colour, ImDrawFlags_Closed, 1.2f * t);
        pen.line(0, -0.45f, 0, 0.5f, t);
        break;
    case Element::special:
        pen.ring(0, 0, 0.55f, t);
        // The ticks begin inside the ring and end outside it, crossing it at 0.55.
        pen.ticks(0.3f, 0.9f, t);
        list->AddCircleFilled(centre, 0.9f * t, colour);
        break;
    case Element::pause:
        for (const float y : {-0.45f, 0.0f, 0.45f}) pen.line(-0.7f, y, 0.7f, y, t);
        break;
    case Element::start: pen.triangle(-0.4f, -0.6f, 0.62f, 0, -0.4f, 0.6f); break;
    case Element::select:
        list->AddRect(pen.at(-0.7f, -0.62f), pen.at(0.25f, 0.3f), colour, 0.0f, 0, t);
        list->AddRectFilled(pen.at(-0.2f, -0.12f), pen.at(0.7f, 0.7f), colour);
        break;
    case Element::lock_on:
        pen.ring(0, 0, 0.5f, t);
        pen.ticks(0.25f, 0.9f, t);
        break;
    // These two have no icon. They are listed instead of using a default case, so a compiler can
    // still warn about an element that is not handled.
    case Element::stick:
    case Element::swipe: break;
    }
}

}  // namespace zorvik::ui::detail
