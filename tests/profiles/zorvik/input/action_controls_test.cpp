/*
 * Drives the touch controls with made-up finger events and timestamps, then reads the outcome as a
 * button mask, a stick position, one-time taps, camera drags and haptic counts. Time enters only
 * through the arguments, so limits can be tested to the millisecond. A finger is given its role
 * when it lands, and later moves are judged by that role. The take_ functions hand over what has
 * gathered and reset it, so a test has to empty them before it counts anew.
 */
#include "profiles/zorvik/input/action_controls.h"

#include <gtest/gtest.h>

namespace zorvik::input::touch {
namespace {

// The default action layout on a 1600 x 900 area: attack at (1303, 540)
// r 81, evade at (1114, 603) r 49.5, the stick at (270, 648) r 117, the
// swipe area 259.2 either side of (800, 270) and 81 above and below; a
// swipe needs 63 units (0.07 of the height).
class ActionScheme : public ::testing::Test {
protected:
    void SetUp() override { controls.set_layout(default_action_layout(), Area{0, 0, 1600, 900}, 1.0f); }
    Point centre(Element e) const { return {controls.placed(e).x, controls.placed(e).y}; }
    ActionControls controls;
};

TEST_F(ActionScheme, TenFingersAtMostAndTheEleventhIsIgnored) {
    // The ten fingers land at x 700 and y 501 to 510, outside the swipe area and off the buttons,
    // so they use up the places without pressing anything.
    for (std::uint64_t id = 1; id <= 10; ++id) controls.finger_down(id, {700.0f, 500.0f + static_cast<float>(id)}, 0);
    controls.take_haptics();
    controls.finger_down(11, centre(Element::attack), 5);
    EXPECT_EQ(controls.buttons(5), 0);
    EXPECT_EQ(controls.take_haptics(), 0);
    // The ignored finger is not remembered: moving it onto a button or lifting it has no effect
    // either.
    controls.finger_move(11, centre(Element::evade), 6);
    controls.finger_up(11, 7);
    EXPECT_EQ(controls.buttons(7), 0);
    // Lifting any one of the ten makes room, and the next landing presses as usual.
    controls.finger_up(3, 8);
    controls.finger_down(12, centre(Element::attack), 9);
    EXPECT_EQ(controls.buttons(9), 0x1000);
    EXPECT_TRUE(controls.held(Element::attack));
}

TEST_F(ActionScheme, SwipesWithinTheirLengthAndTime) {
    struct Case {
        const char* what;
        Point move;              // from the landing point (800, 270)
        std::uint64_t after_ms;  // since landing
        int direction;           // 0: no swipe
        bool camera;             // the finger turned into a camera drag
    };
    // The cases sit close to the limits: 62 units fall short of 63 and 64 pass, 280 ms still count
    // and 281 do not. A slope of 10 in 70 is accepted and 50 in 70 is refused, though a refused
    // finger becomes a camera drag only in the slow and the vertical case.
    for (const Case& c : {
             Case{"right flick", {64, 0}, 200, 1, false},
             Case{"left flick at the time limit", {-70, 10}, 280, -1, false},
             Case{"short of the length", {62, 0}, 100, 0, false},
             Case{"too slow", {100, 0}, 281, 0, true},
             Case{"too steep", {70, 50}, 100, 0, false},
             Case{"vertical drag", {0, 63}, 100, 0, true},
         }) {
        SCOPED_TRACE(c.what);
        // Finger 1 is used again in each case, so its role, press and haptics from the last one
        // have to go first.
        controls.release_all();
        const std::uint64_t down = 1000;
        controls.finger_down(1, {800, 270}, down);
        ASSERT_EQ(controls.fingers()[0].kind, ActionControls::Kind::swipe);
        const std::uint64_t now = down + c.after_ms;
        controls.finger_move(1, {800 + c.move.x, 270 + c.move.y}, now);
        const std::uint16_t pressed = c.direction < 0 ? 0x0080 : (c.direction > 0 ? 0x0020 : 0);
        EXPECT_EQ(controls.buttons(now), pressed);
        EXPECT_EQ(controls.swipe_shown(now), c.direction);
        EXPECT_EQ(controls.buttons(now + 129), pressed);
        EXPECT_EQ(controls.buttons(now + 130), 0);  // the press lasts 130 ms
        EXPECT_EQ(controls.take_haptics(), c.direction != 0 ? 1 : 0);
        const Point drag = controls.take_camera_drag();
        EXPECT_EQ(controls.fingers()[0].kind == ActionControls::Kind::camera_drag, c.camera);
        // The drag holds the whole way from the landing point, including the part covered before
        // the finger changed its role.
        EXPECT_EQ(drag, c.camera ? c.move : Point{});
    }
}

TEST_F(ActionScheme, AFurtherSwipeTurnsBackAndCancelsTheOther) {
    controls.finger_down(1, {800, 270}, 0);
    controls.finger_move(1, {870, 270}, 100);
    EXPECT_EQ(controls.swipe_shown(100), 1);
    // Later swipes of the same finger need no time limit.
    controls.finger_move(1, {800, 280}, 1000);
    // The distance counts from where the last swipe fired: from 870 back to 800 is 70 units to the
    // left, although the finger is level with its landing point again. It also comes 900 ms later,
    // far beyond the limit for a first swipe.
    EXPECT_EQ(controls.swipe_shown(1000), -1);
    EXPECT_EQ(controls.buttons(1000), 0x0080);
    EXPECT_EQ(controls.take_haptics(), 2);
}

TEST_F(ActionScheme, SlidingBetweenActionButtons) {
    controls.finger_down(1, centre(Element::attack), 0);
    EXPECT_EQ(controls.buttons(0), 0x1000);
    EXPECT_EQ(controls.take_haptics(), 1);
    // Action buttons hand a finger over directly: attack is let go in the same move that presses
    // evade, with one haptic for the new press.
    controls.finger_move(1, centre(Element::evade), 10);
    EXPECT_EQ(controls.buttons(10), 0x4000);
    EXPECT_FALSE(controls.held(Element::attack));
    EXPECT_EQ(controls.take_haptics(), 1);
    controls.finger_move(1, {1000, 850}, 20);  // off every action button
    EXPECT_EQ(controls.buttons(20), 0);
    // Off the buttons the finger presses nothing but still names evade as its element, so element
    // alone does not mean held.
    EXPECT_EQ(controls.fingers()[0].element, static_cast<std::uint8_t>(Element::evade));
    controls.finger_move(1, centre(Element::evade), 30);
    EXPECT_EQ(controls.take_haptics(), 1);  // pressing again counts

    // Other elements keep their element within 1.6 radii.
    const Placed& start = controls.placed(Element::start);
    controls.finger_down(2, {start.x, start.y}, 40);
    // Both fingers count together: 0x4000 from evade and 0x0008 from start.
    EXPECT_EQ(controls.buttons(40), 0x4008);
    controls.finger_move(2, {start.x, start.y + 1.7f * start.r}, 50);
    EXPECT_EQ(controls.buttons(50), 0x4000);
}

// Lands just inside and just outside 1.2 radii, straight above the centre. The stick and the swipe
// area are left out because they do not follow this rule.
TEST_F(ActionScheme, EveryButtonIsReachedWithinOnePointTwoRadiiAndNoFurther) {
    for (std::size_t e = 0; e < element_count; ++e) {
        const Element element = static_cast<Element>(e);
        if (element == Element::stick || element == Element::swipe) continue;
        SCOPED_TRACE(e);
        // The button alone, so that no neighbour is nearer.
        ActionLayout alone = default_action_layout();
        for (std::size_t o = 0; o < element_count; ++o) {
            if (o != e) alone.placements[o].shown = false;
        }
        // Set explicitly, so that the test does not depend on whether the default layout shows
        // this element.
        alone.placements[e].shown = true;
        for (const auto& [reach, touched] : {std::pair{1.19f, true}, std::pair{1.21f, false}}) {
            ActionControls one;
            one.set_layout(alone, Area{0, 0, 1600, 900}, 1.0f);
            const Placed& p = one.placed(element);
            one.finger_down(1, {p.x, p.y - reach * p.r}, 0);
            const ActionControls::Finger& f = one.fingers()[0];
            EXPECT_EQ(f.kind == ActionControls::Kind::button && f.element == e, touched) << reach;
        }
    }
}

TEST_F(ActionScheme, StickThresholdsAndItsOneFinger) {
    const Placed& stick = controls.placed(Element::stick);
    controls.finger_down(1, {stick.x, stick.y + 1.7f * stick.r}, 0);  // within 1.8 radii
    ASSERT_TRUE(controls.stick_held());
    EXPECT_TRUE(controls.held(Element::stick));
    // The landing point is 1.7 radii out, yet the value is held at 1.
    EXPECT_NEAR(controls.stick().y, 1.0f, 1e-6f);
    struct Case {
        float dx;
        float x;
    };
    // The first 0.12 of the radius gives 0 and the rest is stretched to the full range: 0.56
    // becomes 0.44 / 0.88 = 0.5. Three radii out still gives -1, so a held stick does not lose its
    // finger by distance.
    for (const Case& c : {Case{0.12f * stick.r, 0.0f}, Case{0.56f * stick.r, (0.56f - 0.12f) / 0.88f},
                          Case{-stick.r, -1.0f}, Case{-3 * stick.r, -1.0f}}) {
        controls.finger_move(1, {stick.x + c.dx, stick.y}, 1);
        EXPECT_NEAR(controls.stick().x, c.x, 1e-4f) << c.dx;
    }

    // Another finger near the stick is not a second stick.
    controls.finger_down(2, {stick.x, stick.y}, 2);
    EXPECT_EQ(controls.fingers()[1].kind, ActionControls::Kind::camera_drag);
    // Landing again with the stick finger's id lets the stick go first.
    controls.finger_down(1, {700, 500}, 3);
    EXPECT_FALSE(controls.stick_held());
    EXPECT_EQ(controls.stick(), (Point{0, 0}));
    controls.finger_up(2, 4);
    // With no finger on the stick, the same spot that gave finger 2 a camera drag makes this
    // finger the stick's.
    controls.finger_down(3, {stick.x, stick.y}, 5);
    EXPECT_TRUE(controls.stick_held());
    controls.finger_up(3, 6);
    EXPECT_FALSE(controls.stick_held());
}

// Pause and lock-on set no bit in the button mask. Each leaves a request at landing that can be
// taken once.
TEST_F(ActionScheme, TapsAndOverlaps) {
    controls.finger_down(1, centre(Element::pause), 0);
    controls.finger_down(2, centre(Element::lock_on), 0);
    EXPECT_EQ(controls.buttons(0), 0);
    EXPECT_TRUE(controls.take_menu());
    EXPECT_FALSE(controls.take_menu());
    EXPECT_TRUE(controls.take_lock_on());
    EXPECT_FALSE(controls.take_lock_on());
    EXPECT_EQ(controls.take_haptics(), 2);
    controls.finger_up(1, 1);
    EXPECT_FALSE(controls.take_menu());  // nothing happens at lifting

    // Two elements in one place: the lower element wins.
    ActionLayout same = default_action_layout();
    // Copying the whole placement gives both elements the same centre and size, so distance cannot
    // decide between them.
    same.at(Element::secondary) = same.at(Element::attack);
    ActionControls overlapping;
    overlapping.set_layout(same, Area{0, 0, 1600, 900}, 1.0f);
    overlapping.finger_down(1, centre(Element::attack), 0);
    EXPECT_TRUE(overlapping.held(Element::attack));
    EXPECT_FALSE(overlapping.held(Element::secondary));
    // A hidden element is not there.
    same.at(Element::attack).shown = false;
    overlapping.set_layout(same, Area{0, 0, 1600, 900}, 1.0f);
    // Finger 1 is still down in this object, so a new id is needed for a fresh landing under the
    // changed layout.
    overlapping.finger_down(2, centre(Element::attack), 0);
    EXPECT_TRUE(overlapping.held(Element::secondary));

    controls.release_all();
    EXPECT_EQ(controls.take_haptics(), 0);
    EXPECT_EQ(controls.buttons(0), 0);
}

}  // namespace
}  // namespace zorvik::input::touch
