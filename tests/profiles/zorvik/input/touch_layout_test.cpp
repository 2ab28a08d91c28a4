/*
 * Checks the data and arithmetic behind the touch controls: the text form of a placement, the
 * tables of elements and buttons, and the geometry that turns them into pixels. A placement is an
 * anchor, a position and size relative to the screen area, a button mask and a shown flag; format
 * and parse carry it to text and back, place and move_to to pixels and back. Both pairs are tested
 * as round trips, so a change to one side needs the other changed with it. The expected pixels
 * follow from a few fixed proportions, worked out beside the checks.
 */
#include "profiles/zorvik/input/touch_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace zorvik::input::touch {
namespace {

const Circle& circle(const Layout& layout, Control control) {
    return layout.circles[static_cast<std::size_t>(control)];
}

// The fields are anchor, x, y, size, button mask in hex and shown flag, in that order.
TEST(TouchPlacementText, DefaultsAndFormat) {
    const ActionLayout& layout = default_action_layout();
    EXPECT_EQ(format(layout.at(Element::stick)), "left 0.300 0.720 0.130 0x0000 1");
    EXPECT_EQ(format(layout.at(Element::swipe)), "centre 0.000 0.300 0.090 0x0000 1");
    EXPECT_EQ(format(layout.at(Element::combo)), "right 0.540 0.470 0.055 0x3000 1");
    EXPECT_EQ(format(layout.at(Element::select)), "right 0.055 0.280 0.035 0x0001 1");

    Placement odd = layout.at(Element::stick);
    // An anchor outside the known ones is written as left, so the text can still be read back.
    odd.anchor = 7;
    odd.shown = false;
    EXPECT_EQ(format(odd), "left 0.300 0.720 0.130 0x0000 0");

    // Every default reads back as itself, so a saved default layout is stable.
    for (std::size_t e = 0; e < element_count; ++e) {
        const Placement& p = layout.at(static_cast<Element>(e));
        EXPECT_TRUE(p.shown) << e;
        Placement read;
        ASSERT_TRUE(parse(format(p), read)) << e;
        // Numbers are written with three decimals, so the texts are compared and not the floats.
        EXPECT_EQ(format(read), format(p));
    }

    // Out-of-range values are still written within the text's limit.
    Placement huge;
    // Such a number has 39 digits before the point; three of them with decimals would need about
    // 130 characters. The text has to stay within 95 and begin normally, but it need not read
    // back.
    huge.x = 3.0e38f;
    huge.y = -3.0e38f;
    huge.size = 3.0e38f;
    EXPECT_LE(format(huge).size(), 95u);
    EXPECT_EQ(format(huge).substr(0, 5), "left ");
}

// Numbers out of range are pulled to the nearest limit, while text that is malformed is refused
// and leaves the target as it was.
TEST(TouchPlacementText, ParsingClampsOrRefusesWhole) {
    Placement p;
    // The upper limits: x 9 becomes 4, y 2 becomes 1 and size 0.5 becomes 0.25.
    ASSERT_TRUE(parse("centre 9 2 0.5 0x1000 1", p));
    EXPECT_EQ(p.anchor, anchor_centre);
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_EQ(p.size, 0.25f);
    EXPECT_EQ(p.buttons, 0x1000);
    EXPECT_TRUE(p.shown);

    // The lower limits are -4, 0 and 0.02. Leading spaces and words after the sixth field are
    // ignored, and the mask may be decimal: 4096 is 0x1000.
    ASSERT_TRUE(parse("  left -9 -1 0 4096 0 trailing words", p));
    EXPECT_EQ(p.anchor, anchor_left);
    EXPECT_EQ(p.x, -4.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.size, 0.02f);
    EXPECT_EQ(p.buttons, 4096);
    EXPECT_FALSE(p.shown);
    // A leading 0 means octal, so 010 is 8. Any whole number but 0, here 7, counts as shown.
    ASSERT_TRUE(parse("right 0.1 0.1 0.1 010 7", p));
    EXPECT_EQ(p.anchor, anchor_right);
    EXPECT_EQ(p.buttons, 8);
    EXPECT_TRUE(p.shown);
    ASSERT_TRUE(parse("right 0.1 0.1 0.1 0xffff 1", p));
    EXPECT_EQ(p.buttons, 0xFFFF);

    // Keeps the last good value, to show that a refused text changes no field, not even those read
    // before the bad one.
    const Placement before = p;
    // In turn: unknown or wrongly cased anchors, masks beyond 16 bits, masks that are not numbers
    // (08 is not octal) or are negative, a missing field, numbers that are not finite, words in
    // place of numbers, and empty text.
    for (const char* bad : {
             "middle 0.1 0.1 0.1 0x0 1", "Left 0.1 0.1 0.1 0x0 1", "CENTRE 0.1 0.1 0.1 0x0 1",
             "left 0.1 0.1 0.1 0x10000 1", "left 0.1 0.1 0.1 65536 1", "left 0.1 0.1 0.1 0x10zz 1",
             "left 0.1 0.1 0.1 0x 1", "left 0.1 0.1 0.1 08 1", "left 0.1 0.1 0.1 -1 1",
             "left 0.1 0.1 0.1 0x0",  // five tokens
             "left nan 0.1 0.1 0x0 1", "left 0.1 inf 0.1 0x0 1", "left 1e999 0.1 0.1 0x0 1",
             "left 0.1 0.1 abc 0x0 1", "left 0.1 0.1 0.1 0x0 yes", "",
         }) {
        EXPECT_FALSE(parse(bad, p)) << bad;
        EXPECT_EQ(p, before) << bad;
    }
}

TEST(TouchTables, ElementsChoicesAndButtons) {
    EXPECT_EQ(info(Element::stick).id, "stick");
    EXPECT_EQ(info(Element::use).label, "Use / sheathe");
    EXPECT_EQ(info(Element::lock_on).id, "lock_on");
    // 16 is past the last element. info answers that with an empty entry, while ActionLayout::at
    // throws.
    EXPECT_EQ(info(static_cast<Element>(16)).id, "");
    std::set<std::string_view> ids;
    for (std::size_t e = 0; e < element_count; ++e) ids.insert(info(static_cast<Element>(e)).id);
    // A set drops repeats, so the sizes agree only if each id is unique.
    EXPECT_EQ(ids.size(), element_count);

    const ActionLayout& d = default_action_layout();
    EXPECT_EQ(d.at(Element::item).buttons, 0x0100);
    EXPECT_EQ(d.at(Element::guard).buttons, 0x0200);
    // Guard and special share one button by default, so a mask does not identify an element.
    EXPECT_EQ(d.at(Element::special).buttons, 0x0200);
    EXPECT_EQ(d.at(Element::use).anchor, anchor_right);
    EXPECT_THROW(static_cast<void>(d.at(static_cast<Element>(16))), std::out_of_range);
    EXPECT_EQ(ActionLayout{}.at(Element::attack), Placement{});
    EXPECT_TRUE(Placement{}.shown);

    // These four have no button to choose; the stick and the swipe, for instance, carry the mask
    // 0x0000 in their default text.
    for (Element e : {Element::stick, Element::pause, Element::swipe, Element::lock_on}) EXPECT_FALSE(rebindable(e));
    for (Element e : {Element::item, Element::attack, Element::guard, Element::start, Element::select}) {
        EXPECT_TRUE(rebindable(e));
    }

    const auto& choices = button_choices();
    ASSERT_EQ(choices.size(), 19u);
    EXPECT_EQ(choices.front().buttons, 0x1000);
    EXPECT_EQ(choices.back().buttons, 0x5000);
    EXPECT_EQ(buttons_label(0x3000), "\u25B3 + \u25CB");
    // The label's order is not that of the bits: 0x8100 is 0x8000 + 0x0100, and L, the lower bit,
    // comes first.
    EXPECT_EQ(buttons_label(0x8100), "L + \u25A1");
    EXPECT_EQ(buttons_label(0x0001), "SELECT");
    // A mask without a label, such as L and R together, is shown as four hex digits.
    EXPECT_EQ(buttons_label(0x0300), "0x0300");
    EXPECT_EQ(buttons_label(0), "0x0000");

    EXPECT_EQ(psp_button(Control::triangle), 0x1000);
    EXPECT_EQ(psp_button(Control::square), 0x8000);
    EXPECT_EQ(psp_button(Control::r), 0x0200);
    EXPECT_EQ(psp_button(Control::select), 0x0001);
    // Menu and lock-on are not console buttons; 0 keeps them out of the button mask.
    EXPECT_EQ(psp_button(Control::menu), 0);
    EXPECT_EQ(psp_button(Control::lock_on), 0);
}

TEST(TouchGeometry, SafeAreaAndVirtualPad) {
    // The insets would leave 10 - 8 - 8 = -6 pixels; the area is held to at least 1 x 1.
    const Area tiny = safe_area(10, 10, Insets{8, 8, 8, 8});
    EXPECT_EQ(tiny.x, 8.0f);
    EXPECT_EQ(tiny.y, 8.0f);
    EXPECT_EQ(tiny.w, 1.0f);
    EXPECT_EQ(tiny.h, 1.0f);
    const Area wide = safe_area(1600, 900, Insets{10, 20, 30, 40});
    // Insets are left, top, right, bottom: 1600 - 10 - 30 = 1560 and 900 - 20 - 40 = 840.
    EXPECT_EQ(wide.w, 1560.0f);
    EXPECT_EQ(wide.h, 840.0f);

    // A 16:9 screen: g = 900, face radius 67.5, spacing 97.875.
    const Layout pad = make_layout(1600, 900, Insets{}, 1.0f, true);
    EXPECT_EQ(pad.width, 1600.0f);
    EXPECT_EQ(pad.height, 900.0f);
    EXPECT_TRUE(pad.dpad);
    // Sizes are fractions of g: the face radius is 0.075 x 900 = 67.5, and the spacing is 1.45 of
    // that radius.
    EXPECT_NEAR(circle(pad, Control::cross).r, 67.5f, 1e-3f);
    EXPECT_NEAR(circle(pad, Control::triangle).x, 1394.125f, 1e-2f);
    EXPECT_NEAR(circle(pad, Control::triangle).y, 603.0f, 1e-2f);
    EXPECT_NEAR(circle(pad, Control::circle).x - circle(pad, Control::square).x, 2 * 97.875f, 1e-2f);
    EXPECT_NEAR(circle(pad, Control::l).x, 113.4f, 1e-2f);
    EXPECT_NEAR(circle(pad, Control::r).x, 1600.0f - 113.4f, 1e-2f);
    EXPECT_NEAR(circle(pad, Control::menu).x, 800.0f, 1e-3f);
    // Start and select lie at equal distances either side of the middle.
    EXPECT_NEAR(circle(pad, Control::start).x - 800.0f, 800.0f - circle(pad, Control::select).x, 1e-3f);
    EXPECT_NEAR(circle(pad, Control::lock_on).r, 54.0f, 1e-3f);
    EXPECT_NEAR(pad.dpad_r, 155.25f, 1e-3f);
    EXPECT_NEAR(pad.dpad_x, 189.0f, 1e-3f);
    EXPECT_NEAR(pad.dpad_y, 423.0f, 1e-2f);  // the lower bound, 0.47 of the height
    EXPECT_NEAR(pad.stick_r, 117.0f, 1e-3f);
    EXPECT_NEAR(pad.stick_limit, 720.0f, 1e-3f);

    // The size factor is held to 0.5..2; insets move every control inwards.
    const Layout big = make_layout(1600, 900, Insets{}, 9.0f, false);
    EXPECT_FALSE(big.dpad);
    // The factor 9 is cut to 2, and 0.1 in the next check is raised to 0.5.
    EXPECT_NEAR(circle(big, Control::cross).r, 2 * 67.5f, 1e-3f);
    EXPECT_NEAR(make_layout(1600, 900, Insets{}, 0.1f, true).stick_r, 0.5f * 117.0f, 1e-3f);
    const Layout inset = make_layout(1600, 900, Insets{50, 30, 70, 40}, 1.0f, true);
    EXPECT_NEAR(circle(inset, Control::l).x, circle(pad, Control::l).x + 50, 1e-2f);
    EXPECT_NEAR(circle(inset, Control::r).x, circle(pad, Control::r).x - 70, 1e-2f);
    EXPECT_NEAR(circle(inset, Control::cross).y, circle(pad, Control::cross).y - 40, 1e-2f);
    // The limit is 0.45 of the width left between the insets, 1600 - 50 - 70 = 1480, counted from
    // the left inset: 716.
    EXPECT_NEAR(inset.stick_limit, 50 + 0.45f * 1480, 1e-2f);

    // On a tall screen the width decides the size.
    EXPECT_NEAR(make_layout(900, 1600, Insets{}, 1.0f, true).stick_r, 0.13f * 900 * 9 / 16, 1e-3f);

    const Circle c{10, 10, 5};
    // The offset (3, 4) is exactly 5 long, and the edge counts as inside. The second argument
    // stretches the radius: 6 is within 1.5 x 5 = 7.5.
    EXPECT_TRUE(c.contains({13, 14}, 1.0f));   // exactly on the edge
    EXPECT_FALSE(c.contains({13, 14.1f}, 1.0f));
    EXPECT_TRUE(c.contains({16, 10}, 1.5f));
}

TEST(TouchGeometry, PlacingAndDragging) {
    const Area area{100, 50, 800, 400};
    const Placement at_left{anchor_left, 0.5f, 0.25f, 0.1f, 0, true};
    const Placed l = place(at_left, Element::attack, area, 1.0f);
    // One unit of x is 400 pixels in this area: 100 + 0.5 x 400 = 300. The height gives y = 50 +
    // 0.25 x 400 = 150 and a radius of 0.1 x 400 = 40.
    EXPECT_EQ(l.x, 300.0f);
    EXPECT_EQ(l.y, 150.0f);
    EXPECT_NEAR(l.r, 40.0f, 1e-4f);
    EXPECT_EQ(l.half_width, l.r);
    Placement p = at_left;
    p.anchor = anchor_right;
    // From the right edge x counts inwards, 900 - 200 = 700; from the centre it counts to the
    // right, 500 + 200, the same point here.
    EXPECT_EQ(place(p, Element::attack, area, 1.0f).x, 700.0f);
    p.anchor = anchor_centre;
    EXPECT_EQ(place(p, Element::attack, area, 1.0f).x, 700.0f);
    p.anchor = 5;
    // place gives an unknown anchor x 0, unlike format, which treats it as left.
    EXPECT_EQ(place(p, Element::attack, area, 1.0f).x, 0.0f);
    // The scale is held to 0.5..2 here as well, so the radius of 40 becomes 80 or 20.
    EXPECT_NEAR(place(at_left, Element::attack, area, 9.0f).r, 80.0f, 1e-4f);
    EXPECT_NEAR(place(at_left, Element::attack, area, 0.0f).r, 20.0f, 1e-4f);
    const Placed swipe = place(default_action_layout().at(Element::swipe), Element::swipe, area, 1.0f);
    EXPECT_FLOAT_EQ(swipe.half_width, 3.2f * swipe.r);
    EXPECT_EQ(swipe.x, 500.0f);

    // The middle of the area counts as the right half.
    const Placement mid = move_to(at_left, Element::attack, {500, 250}, area, 1.0f);
    // The distance is then measured from the right edge: (900 - 500) / 400 = 1. One pixel further
    // left the anchor changes to left.
    EXPECT_EQ(mid.anchor, anchor_right);
    EXPECT_EQ(mid.x, 1.0f);
    EXPECT_EQ(mid.y, 0.5f);
    EXPECT_EQ(mid.size, at_left.size);
    const Placement left_half = move_to(at_left, Element::item, {499, 250}, area, 1.0f);
    EXPECT_EQ(left_half.anchor, anchor_left);
    // A point outside goes to the nearest edge.
    const Placement outside = move_to(at_left, Element::attack, {-1000, 5000}, area, 2.0f);
    EXPECT_EQ(outside.anchor, anchor_left);
    EXPECT_EQ(outside.x, 0.0f);
    EXPECT_EQ(outside.y, 1.0f);
    const Placement swiped = move_to(at_left, Element::swipe, {900, 50}, area, 1.0f);
    // The swipe strip keeps the centre anchor wherever it is dropped: (900 - 500) / 400 = 1.
    EXPECT_EQ(swiped.anchor, anchor_centre);
    EXPECT_EQ(swiped.x, 1.0f);
    EXPECT_EQ(swiped.y, 0.0f);

    // Dragging and placing agree: the element lands where it was dropped.
    for (Point to : {Point{150, 60}, Point{880, 420}, Point{510, 300}}) {
        for (Element e : {Element::attack, Element::swipe}) {
            const Placed back = place(move_to(at_left, e, to, area, 1.0f), e, area, 1.0f);
            EXPECT_NEAR(back.x, to.x, 1e-3f);
            EXPECT_NEAR(back.y, to.y, 1e-3f);
        }
    }
}

TEST(TouchGeometry, DpadSectorsAndStick) {
    // Nothing is pressed within 0.2 of the radius, with a radius of 0 or for an offset that is not
    // a number. Exactly 20 of 100 does press, as the last case below shows.
    EXPECT_EQ(dpad_buttons({0, 0}, 100), 0);
    EXPECT_EQ(dpad_buttons({19.9f, 0}, 100), 0);
    EXPECT_EQ(dpad_buttons({50, 0}, 0), 0);
    EXPECT_EQ(dpad_buttons({NAN, 0}, 100), 0);
    struct Case {
        Point offset;
        std::uint16_t buttons;
    };
    // Up is negative y. The circle is cut into eight sectors of 45 degrees, and the diagonal ones
    // set two bits. The border is at 22.5 degrees: (50, -20) lies at 21.8 and is right alone, (50,
    // -21) at 22.8 and adds up.
    for (const Case& c : {
             Case{{50, 0}, 0x0020},   Case{{50, -50}, 0x0030}, Case{{0, -50}, 0x0010}, Case{{-50, -50}, 0x0090},
             Case{{-50, 0}, 0x0080},  Case{{-50, 50}, 0x00C0}, Case{{0, 50}, 0x0040},  Case{{50, 50}, 0x0060},
             Case{{50, -20}, 0x0020}, Case{{50, -21}, 0x0030}, Case{{50, 1}, 0x0020},  Case{{20, 0}, 0x0020},
         }) {
        EXPECT_EQ(dpad_buttons(c.offset, 100), c.buttons) << c.offset.x << "," << c.offset.y;
    }

    EXPECT_EQ(stick_deflection({10, 0}, 100, stick_dead_zone), (Point{0, 0}));
    // The edge of the dead zone, 0.12 x 100, still counts as rest.
    EXPECT_EQ(stick_deflection({12, 0}, 100, stick_dead_zone), (Point{0, 0}));
    EXPECT_EQ(stick_deflection({50, 0}, 0, stick_dead_zone), (Point{0, 0}));
    // Beyond the radius the length is capped at 1 and the direction is kept.
    const Point full = stick_deflection({0, -300}, 100, stick_dead_zone);
    EXPECT_FLOAT_EQ(full.x, 0.0f);
    EXPECT_FLOAT_EQ(full.y, -1.0f);
    const Point half = stick_deflection({30, 40}, 100, 0.0f);
    EXPECT_FLOAT_EQ(half.x, 0.3f);
    EXPECT_FLOAT_EQ(half.y, 0.4f);
    // What lies past the dead zone is stretched to the full range: (56 - 12) / 88 = 0.5.
    const Point past_zone = stick_deflection({56, 0}, 100, stick_dead_zone);
    EXPECT_NEAR(past_zone.x, (0.56f - 0.12f) / 0.88f, 1e-6f);
}

}  // namespace
}  // namespace zorvik::input::touch
