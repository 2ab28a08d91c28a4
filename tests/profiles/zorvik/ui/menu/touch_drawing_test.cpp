// The touch schemes as drawn on headless frames: every shape at the place
// and size the layout gives, the pressed looks, the opacity floor, and what
// play leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "profiles/zorvik/input/action_controls.h"
#include "profiles/zorvik/input/touch_controls.h"
#include "profiles/zorvik/input/touch_layout.h"
#include "profiles/zorvik/ui/menu/touch_drawing.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

namespace touch = input::touch;
using touch::Control;
using touch::Element;

// The tests find shapes by exact packed colour, so these helpers turn a float alpha into a byte
// through detail::touch_alpha. A separate rounding here could be one step off and match no vertex
// at all.
ImU32 black(float a) { return IM_COL32(0, 0, 0, detail::touch_alpha(a)); }
ImU32 white(float a) { return IM_COL32(255, 255, 255, detail::touch_alpha(a)); }
ImU32 gold(float a) { return IM_COL32(236, 190, 96, detail::touch_alpha(a)); }

// The vertices of one colour no further than `reach` from (x, y).
Box near(ImU32 colour, float x, float y, float reach) {
    // Stays empty when nothing matches, and the tests use that to show that a shape was not drawn.
    // The draw data belongs to the last frame, so a frame has to be drawn before this is called.
    Box box;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            // The colour must match to the bit, alpha included. The outer fringe ImGui adds for
            // anti-aliasing has zero alpha and so does not count, which can leave a box up to
            // about half a pixel smaller than the shape.
            if (v.col == colour && std::hypot(v.pos.x - x, v.pos.y - y) <= reach) box.add(v.pos);
        }
    }
    return box;
}

// The vertices of one colour between `from` and `to` away from (x, y).
Box ring_of(ImU32 colour, float x, float y, float from, float to) {
    // The lower limit lets a test look past a shape's own rim for something that sticks out of it,
    // which near() cannot tell apart when both share a colour.
    Box box;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            const float d = std::hypot(v.pos.x - x, v.pos.y - y);
            if (v.col == colour && d >= from && d <= to) box.add(v.pos);
        }
    }
    return box;
}

// A box centred on (x, y), `half_w` by `half_h` on each side, within a pixel.
void expect_box(const Box& box, float x, float y, float half_w, float half_h, const std::string& what) {
    // ASSERT leaves this helper but not the test that called it, so a loop over many elements goes
    // on and reports the others too. It also keeps the bounds of an empty box from being compared.
    ASSERT_FALSE(box.empty()) << what;
    EXPECT_NEAR(box.x0, x - half_w, 1.0f) << what;
    EXPECT_NEAR(box.x1, x + half_w, 1.0f) << what;
    EXPECT_NEAR(box.y0, y - half_h, 1.0f) << what;
    EXPECT_NEAR(box.y1, y + half_h, 1.0f) << what;
}

// Holds one pad scheme and one action scheme and draws either on a headless frame. Tests feed
// fingers into the scheme first, draw, then read the vertices of that frame.
class TouchDrawing : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The last argument asks for the D-pad: the arm test passes false in its place and expects
        // the cross to be gone.
        pad_.set_layout(touch::make_layout(1000, 588, {}, 1.0f, true));
        action_.set_layout(touch::default_action_layout(), area_, scale_);
    }
    void draw_pad(float opacity) {
        frame([&] { draw_touch_controls(pad_, opacity); });
    }
    // The time is passed in rather than read from a clock, so a test can step past the end of a
    // swipe without waiting.
    void draw_actions(float opacity, std::uint64_t now) {
        frame([&] { draw_action_controls(action_, opacity, now); });
    }
    const touch::Circle& circle(Control c) const { return pad_.layout().circles[static_cast<std::size_t>(c)]; }

    touch::Controls pad_;
    touch::ActionControls action_;
    // An area set in from the display, and a size above 1: the drawing
    // must follow both.
    const touch::Area area_{40, 20, 900, 540};
    // Goes to both set_layout and touch::place, so expected and drawn positions are worked out at
    // the same size.
    const float scale_ = 1.2f;
};

TEST_F(TouchDrawing, EveryPadControlIsADiscAtItsCircleAndOnlyAHeldOneIsLit) {
    const touch::Circle& triangle = circle(Control::triangle);
    // A finger at the very centre holds the triangle alone, which leaves the other controls to
    // show the resting look.
    pad_.finger_down(7, {triangle.x, triangle.y});
    ASSERT_TRUE(pad_.held(Control::triangle));
    draw_pad(0.5f);
    for (std::size_t i = 0; i < touch::control_count; ++i) {
        const auto control = static_cast<Control>(i);
        const touch::Circle& c = circle(control);
        const bool held = control == Control::triangle;
        const std::string what = "control " + std::to_string(i);
        // At opacity 0.5 a resting disc has alpha 0.15 and the held one 0.275. The reach ends half
        // a pixel past the rim, so a disc drawn clearly too large has its rim outside the reach
        // and fails instead of passing as a smaller one.
        expect_box(near(black((held ? 0.55f : 0.3f) * 0.5f), c.x, c.y, c.r + 0.5f), c.x, c.y, c.r, c.r, what);
        // The light of a held control is a second, white disc of 0.92 radii inside the dark one.
        const Box lit = near(white(0.35f * 0.5f), c.x, c.y, c.r);
        if (held) {
            expect_box(lit, c.x, c.y, 0.92f * c.r, 0.92f * c.r, what);
        } else {
            EXPECT_TRUE(lit.empty()) << what;
        }
    }
}

// Both drawing functions have to apply the limits themselves. An opacity of 4 counts as 1, so the
// pad disc has alpha 0.3, and 0.05 counts as 0.1, giving 0.03. NaN has its own case because it
// fails every comparison: std::clamp would hand it back unchanged.
TEST_F(TouchDrawing, OpacityIsKeptWithinATenthAndOne) {
    const struct {
        float given;
        float used;
    } cases[] = {{0.0f, 0.1f}, {0.05f, 0.1f}, {-3.0f, 0.1f}, {std::numeric_limits<float>::quiet_NaN(), 0.1f},
                 {0.5f, 0.5f}, {1.0f, 1.0f}, {4.0f, 1.0f}};
    const touch::Circle& l = circle(Control::l);
    const touch::Placed& item = action_.placed(Element::item);
    for (const auto& c : cases) {
        draw_pad(c.given);
        EXPECT_FALSE(near(black(0.3f * c.used), l.x, l.y, l.r + 0.5f).empty()) << c.given;
        draw_actions(c.given, 0);
        EXPECT_FALSE(near(black(0.32f * c.used), item.x, item.y, item.r + 0.5f).empty()) << c.given;
    }
}

TEST_F(TouchDrawing, APressedDpadArmIsFilledWhiteAcrossItsReach) {
    const touch::Layout& layout = pad_.layout();
    ASSERT_TRUE(layout.dpad);
    const float e = layout.dpad_r;
    // The arms are 0.31 of the reach to each side of the axis. With a reach of 100 the up arm runs
    // from 31 to 100 above the centre and is 62 wide.
    const float g = 0.31f * e;
    // Screen y grows downwards, so up is minus. At 0.7 of the reach the finger is well inside the
    // arm, past the centre square that ends at 0.31.
    pad_.finger_down(3, {layout.dpad_x, layout.dpad_y - 0.7f * e});
    ASSERT_EQ(pad_.dpad_held(), 0x10);
    draw_pad(0.5f);
    // The outline's thickness grows with the cross but does not go below 1.5 pixels. It is centred
    // on the arm's edge, so the bright box is half a stroke larger on each side.
    const float t = std::max(0.035f * e, 1.5f);
    // Only the up arm is dark and outlined brightly: from g to e above the
    // centre, g either side.
    expect_box(near(black(0.55f * 0.5f), layout.dpad_x, layout.dpad_y, 1.2f * e), layout.dpad_x,
               layout.dpad_y - 0.5f * (e + g), g, 0.5f * (e - g), "up arm");
    const Box bright = near(white(0.5f), layout.dpad_x, layout.dpad_y, 1.2f * e);
    ASSERT_FALSE(bright.empty());
    EXPECT_NEAR(bright.x0, layout.dpad_x - g - 0.5f * t, 1.0f);
    EXPECT_NEAR(bright.x1, layout.dpad_x + g + 0.5f * t, 1.0f);
    EXPECT_NEAR(bright.y0, layout.dpad_y - e - 0.5f * t, 1.0f);
    EXPECT_NEAR(bright.y1, layout.dpad_y - g + 0.5f * t, 1.0f);
    // The centre square's four sharp corners.
    const auto corners = [&] {
        // Counts the corners that have a vertex within a quarter of a pixel. A rounded or shifted
        // square has none there, so the count tells a sharp, exactly placed square from one that
        // is merely close.
        int found = 0;
        for (const float sx : {-1.0f, 1.0f}) {
            for (const float sy : {-1.0f, 1.0f}) {
                found += near(black(0.3f * 0.5f), layout.dpad_x + sx * g, layout.dpad_y + sy * g, 0.25f).empty() ? 0 : 1;
            }
        }
        return found;
    };
    EXPECT_EQ(corners(), 4);

    // The same scheme laid out without a D-pad: neither the centre square nor the pressed arm may
    // be left.
    pad_.set_layout(touch::make_layout(1000, 588, {}, 1.0f, false));
    draw_pad(0.5f);
    EXPECT_EQ(corners(), 0);
    EXPECT_TRUE(near(black(0.55f * 0.5f), layout.dpad_x, layout.dpad_y, 1.2f * e).empty());
}

TEST_F(TouchDrawing, TheFloatingStickShowsOnlyWhileHeldWithItsThumbAtTheDeflection) {
    const touch::Layout& layout = pad_.layout();
    // A free landing on the stick side.
    touch::Point landing;
    // Other controls may lie along this line and take the finger, so the search moves right in
    // steps of 10 until the stick takes it. A finger that something else took is lifted before the
    // next try.
    for (float x = 20; x < layout.stick_limit && !pad_.stick_state().active; x += 10) {
        landing = {x, 300};
        pad_.finger_down(1, landing);
        if (!pad_.stick_state().active) pad_.finger_up(1);
    }
    ASSERT_TRUE(pad_.stick_state().active);
    pad_.finger_up(1);
    // With the finger up again, no thumb may be drawn within two stick radii of the landing.
    draw_pad(0.5f);
    EXPECT_TRUE(near(white(0.6f * 0.5f), landing.x, landing.y, 2 * layout.stick_r).empty());

    pad_.finger_down(1, landing);
    pad_.finger_move(1, {landing.x + 0.5f * layout.stick_r, landing.y - 0.3f * layout.stick_r});
    const touch::Point deflection = pad_.stick();
    // A deflection near zero would put the thumb on the base's centre, and the check below could
    // not tell a thumb that moves from one that does not.
    ASSERT_GT(deflection.x, 0.1f);
    draw_pad(0.5f);
    const float R = layout.stick_r;
    // The base stays where the finger landed, although the finger has moved on since.
    expect_box(near(black(0.3f * 0.5f), landing.x, landing.y, R + 0.5f), landing.x, landing.y, R, R, "base");
    // The expected centre comes from stick(), not from the finger, so the thumb has to show the
    // same deflection that the scheme reports.
    const float tx = landing.x + R * deflection.x;
    const float ty = landing.y + R * deflection.y;
    expect_box(near(white(0.6f * 0.5f), tx, ty, 0.45f * R + 0.5f), tx, ty, 0.45f * R, 0.45f * R, "thumb");
}

TEST_F(TouchDrawing, ActionElementsSitAtTheSchemesPlacesAndHiddenOnesAreLeftOut) {
    touch::ActionLayout layout = touch::default_action_layout();
    layout.at(Element::guard).shown = false;
    action_.set_layout(layout, area_, scale_);
    draw_actions(0.5f, 0);
    for (std::size_t i = 0; i < touch::element_count; ++i) {
        const auto element = static_cast<Element>(i);
        const touch::Placed& at = action_.placed(element);
        // The layout's own arithmetic: the drawing must not place by itself.
        const touch::Placed expected = touch::place(layout.at(element), element, area_, scale_);
        ASSERT_EQ(at.x, expected.x);
        const std::string what(touch::info(element).id);
        // The swipe area is wider than high: half_width to each side and r up and down. The sum of
        // the two as reach takes in its corners too.
        if (element == Element::swipe) {
            expect_box(near(black(0.12f * 0.5f), at.x, at.y, at.half_width + at.r), at.x, at.y, at.half_width, at.r,
                       what);
        } else if (element == Element::guard) {
            // Hidden means that neither the disc nor the darker black is there, looked for up to
            // two strokes beyond the rim.
            EXPECT_TRUE(near(black(0.32f * 0.5f), at.x, at.y, at.r + 0.5f).empty()) << what;
            EXPECT_TRUE(near(black(0.55f * 0.5f), at.x, at.y, at.r + 2 * std::max(0.07f * at.r, 1.5f)).empty()) << what;
        } else {
            expect_box(near(black(0.32f * 0.5f), at.x, at.y, at.r + 0.5f), at.x, at.y, at.r, at.r, what);
        }
    }
}

TEST_F(TouchDrawing, ASwipeLightsTheChevronsOfItsSideOnly) {
    const touch::Placed& s = action_.placed(Element::swipe);
    const float t = std::max(0.07f * s.r, 1.5f);
    action_.finger_down(4, {s.x, s.y}, 1000);
    // 0.2 of the area's height is 108 pixels to the right within 40 ms, which the scheme reports
    // as 1, a swipe to the right.
    action_.finger_move(4, {s.x + 0.2f * area_.h, s.y}, 1040);
    ASSERT_EQ(action_.swipe_shown(1050), 1);
    draw_actions(0.5f, 1050);
    const Box lit = near(white(0.5f), s.x, s.y, s.half_width + s.r);
    ASSERT_FALSE(lit.empty());
    // The outer chevron's tip 0.43 r in from the right edge, the inner one's
    // back 1.13 r in.
    EXPECT_NEAR(lit.x1, s.x + s.half_width - 0.43f * s.r, t);
    EXPECT_NEAR(lit.x0, s.x + s.half_width - 1.13f * s.r, t);
    const Box dim = near(white(0.45f * 0.5f), s.x, s.y, s.half_width + s.r);
    ASSERT_FALSE(dim.empty());
    // The dim chevrons must all be left of the centre. If the right ones were drawn dim under the
    // lit ones, this box would reach across.
    EXPECT_LT(dim.x1, s.x);
    // Once the swipe is over both sides are dim again.
    draw_actions(0.5f, 1050 + touch::ActionControls::swipe_press_ms);
    // The finger is still down here: it is time passing that puts the light out, not the release.
    EXPECT_TRUE(near(white(0.5f), s.x, s.y, s.half_width + s.r).empty());
}

TEST_F(TouchDrawing, TheStickThumbFollowsItsFingerButNotBeyondTheRing) {
    const touch::Placed& s = action_.placed(Element::stick);
    const float thumb = 0.42f * s.r;
    draw_actions(0.5f, 0);
    expect_box(near(white(0.45f * 0.5f), s.x, s.y, thumb + 0.5f), s.x, s.y, thumb, thumb, "at rest");

    action_.finger_down(2, {s.x, s.y}, 0);
    const struct {
        float dx, dy;  // in radii
        float kx, ky;  // where the thumb's centre goes
    } cases[] = {{0.5f, 0.0f, 0.5f, 0.0f}, {0.0f, -3.0f, 0.0f, -1.0f}, {3.0f, 4.0f, 0.6f, 0.8f}};
    // One finger goes through all the cases, each position counted from the centre and not from
    // the case before. (3, 4) is 5 radii out and comes back to (0.6, 0.8), so the direction is
    // kept and the length cut to 1. The finger holds the stick from far outside the ring as well.
    for (const auto& c : cases) {
        action_.finger_move(2, {s.x + c.dx * s.r, s.y + c.dy * s.r}, 10);
        ASSERT_TRUE(action_.held(Element::stick));
        draw_actions(0.5f, 10);
        const float x = s.x + c.kx * s.r;
        const float y = s.y + c.ky * s.r;
        expect_box(near(white(0.75f * 0.5f), x, y, thumb + 0.5f), x, y, thumb, thumb, std::to_string(c.dx));
    }
}

TEST_F(TouchDrawing, ButtonLabelsShowOnlyWhereTheyTellSomething) {
    // A D-pad arm, Start or Select with its default button has no label and gets one when bound to
    // something else. Stick, pause, lock-on and swipe stay without one even with a button set.
    const struct {
        Element element;
        int buttons;  // -1: the default ones
        const char* text;
    } cases[] = {
        {Element::item, -1, "L"},           {Element::use, 0x0008, "START"},  {Element::guard, 0x0100, "L"},
        {Element::dpad_up, -1, ""},         {Element::dpad_up, 0x0100, "L"},  {Element::dpad_down, -1, ""},
        {Element::start, -1, ""},           {Element::start, 0x0001, "SELECT"}, {Element::select, -1, ""},
        {Element::stick, 0x0100, ""},       {Element::pause, 0x0100, ""},     {Element::lock_on, 0x0100, ""},
        {Element::swipe, 0x0100, ""},
    };
    for (const auto& c : cases) {
        touch::Placement p = touch::default_action_layout().at(c.element);
        if (c.buttons >= 0) p.buttons = static_cast<std::uint16_t>(c.buttons);
        const touch::Placed at = touch::place(p, c.element, area_, scale_);
        // Drawn without an ActionControls, since the element function takes its placement
        // directly. The placement is a copy, so the changed buttons do not reach the default
        // layout.
        frame([&] { draw_action_element(ImGui::GetBackgroundDrawList(), c.element, p, at, {}, ElementLook{}); });
        // Its black shadow first, then the label itself.
        EXPECT_EQ(drawn_text(), std::string(c.text) + c.text) << touch::info(c.element).id;
    }
}

TEST_F(TouchDrawing, TheEditorsLooksFadeStrikeAndRingAnElement) {
    const touch::Placement p = touch::default_action_layout().at(Element::attack);
    const touch::Placed at = touch::place(p, Element::attack, area_, scale_);
    const float r = at.r;
    const float t = std::max(0.07f * r, 1.5f);
    const auto draw = [&](ElementLook look) {
        frame([&] { draw_action_element(ImGui::GetBackgroundDrawList(), Element::attack, p, at, {}, look); });
    };

    ElementLook hidden;
    hidden.opacity = 0.6f;
    hidden.hidden = true;
    draw(hidden);
    // Hiding multiplies the given opacity by 0.45, so 0.6 becomes 0.27 for everything drawn.
    const float d = 0.6f * 0.45f;
    expect_box(near(black(0.32f * d), at.x, at.y, r + 0.5f), at.x, at.y, r, r, "faded disc");
    // The stroke across reaches out of the ring, to lower left and upper
    // right, in the ring's alpha.
    const Box ends = ring_of(white(0.85f * d), at.x, at.y, 1.08f * r, 1.2f * r);
    ASSERT_FALSE(ends.empty());
    EXPECT_NEAR(ends.x0, at.x - 0.8f * r, t);
    EXPECT_NEAR(ends.y1, at.y + 0.8f * r, t);
    EXPECT_NEAR(ends.x1, at.x + 0.8f * r, t);
    EXPECT_NEAR(ends.y0, at.y - 0.8f * r, t);
    EXPECT_TRUE(near(gold(0.8f), at.x, at.y, 2 * r).empty());

    ElementLook shown;
    // The same final alpha without the hidden flag: the stroke has to depend on the flag, not on
    // how faint the element is.
    shown.opacity = d;
    draw(shown);
    EXPECT_TRUE(ring_of(white(0.85f * d), at.x, at.y, 1.08f * r, 1.2f * r).empty());

    ElementLook selected;
    selected.opacity = 0.3f;
    selected.selected = true;
    draw(selected);
    // Gold never fainter than 0.8, a ring 3 strokes out, 1.5 strokes thick.
    const float ring = r + 3 * t;
    const Box gold_ring = near(gold(0.8f), at.x, at.y, ring + 2 * t);
    expect_box(gold_ring, at.x, at.y, ring + 0.75f * t, ring + 0.75f * t, "gold ring");

    ElementLook held;
    // The opacity is left at the look's default, so the expected alpha depends on that default as
    // well.
    held.held = true;
    draw(held);
    expect_box(near(white(0.55f * 0.5f), at.x, at.y, r), at.x, at.y, 0.94f * r, 0.94f * r, "held fill");
}

}  // namespace
}  // namespace zorvik::ui::testing
