/*
 * Feeds finger events to the on-screen controls and checks what the game would read from them:
 * button bits, stick, camera drag and one-shot taps. The fixture gives one layout both to the
 * controls and to the tests, which work out their touch points from it instead of fixed pixels. A
 * finger gets its role where it lands, and later moves with the same id act within that role until
 * it is lifted. Reading a camera drag or a tap also clears it, so the order of the reads matters.
 */
#include "profiles/zorvik/input/touch_controls.h"

#include <gtest/gtest.h>

namespace zorvik::input::touch {
namespace {

// The enumerator's value is the index, so Control and the array of circles must keep the same
// order. The reference points into `layout`, which has to outlive it.
const Circle& circle(const Layout& layout, Control c) { return layout.circles[static_cast<std::size_t>(c)]; }
Point centre(const Circle& c) { return {c.x, c.y}; }

// A 1600 x 900 screen: face radius 67.5, stick radius 117, stick side x < 720.
class VirtualPad : public ::testing::Test {
protected:
    void SetUp() override {
        layout = make_layout(1600, 900, Insets{}, 1.0f, true);
        pad.set_layout(layout);
    }
    Layout layout;
    Controls pad;
};

// The first ten fingers land at x 1001 to 1010, right of the stick side and on no button, so they
// fill the slots without pressing anything. The eleventh gets no slot, and its later move and lift
// must be ignored as well.
TEST_F(VirtualPad, TenFingersAtMostAndTheEleventhIsIgnored) {
    const Circle& cross = circle(layout, Control::cross);
    for (std::uint64_t id = 1; id <= 10; ++id) pad.finger_down(id, {1000.0f + static_cast<float>(id), 100.0f});
    pad.finger_down(11, centre(cross));
    EXPECT_EQ(pad.buttons(), 0);
    pad.finger_move(11, centre(circle(layout, Control::circle)));
    pad.finger_up(11);
    EXPECT_EQ(pad.buttons(), 0);
    // One lift frees a slot for the next finger.
    pad.finger_up(4);
    pad.finger_down(12, centre(cross));
    EXPECT_EQ(pad.buttons(), 0x4000);
    EXPECT_TRUE(pad.held(Control::cross));
}

TEST_F(VirtualPad, AShoulderIsLostBeyondItsReachAndComesBack) {
    const Circle& l = circle(layout, Control::l);
    pad.finger_down(1, {l.x + 1.1f * l.r, l.y});  // lands within 1.2 radii
    EXPECT_EQ(pad.buttons(), 0x0100);
    pad.finger_move(1, {l.x + 1.6f * l.r, l.y});
    EXPECT_EQ(pad.buttons(), 0x0100);
    pad.finger_move(1, {l.x + 1.62f * l.r, l.y});
    EXPECT_EQ(pad.buttons(), 0);
    EXPECT_FALSE(pad.held(Control::l));
    pad.finger_move(1, {l.x, l.y + 0.5f * l.r});
    EXPECT_EQ(pad.buttons(), 0x0100);
    pad.finger_up(1);
    EXPECT_EQ(pad.buttons(), 0);
}

TEST_F(VirtualPad, EveryControlIsReachedWithinOnePointTwoRadiiAndNoFurther) {
    for (std::size_t i = 0; i < control_count; ++i) {
        SCOPED_TRACE(i);
        // The control alone, so that no neighbour is nearer.
        Layout alone = layout;
        // A radius of 0 takes the other circles out of reach while the indices stay as they are.
        for (std::size_t j = 0; j < control_count; ++j) {
            if (j != i) alone.circles[j].r = 0.0f;
        }
        const Circle& c = alone.circles[i];
        // The two distances lie just either side of 1.2, clear of rounding at the edge itself.
        for (const auto& [reach, touched] : {std::pair{1.19f, true}, std::pair{1.21f, false}}) {
            Controls one;
            one.set_layout(alone);
            one.finger_down(1, {c.x, c.y - reach * c.r});
            const Controls::Finger& f = one.fingers()[0];
            // The finger's role is checked instead of buttons(), because menu and lock-on set no
            // button bit. `control` counts only for a button finger; a miss may still start
            // something else, such as the stick.
            EXPECT_EQ(f.kind == Controls::Kind::button && f.control == i, touched) << reach;
        }
    }
}

// One finger goes from button to button without lifting. Over empty space it presses nothing but
// stays a face button finger, so reaching square presses that.
TEST_F(VirtualPad, FaceButtonsSlideIntoEachOther) {
    pad.finger_down(1, centre(circle(layout, Control::triangle)));
    EXPECT_EQ(pad.buttons(), 0x1000);
    pad.finger_move(1, centre(circle(layout, Control::circle)));
    EXPECT_EQ(pad.buttons(), 0x2000);
    pad.finger_move(1, {1500.0f, 100.0f});  // off every face button
    EXPECT_EQ(pad.buttons(), 0);
    pad.finger_move(1, centre(circle(layout, Control::square)));
    EXPECT_EQ(pad.buttons(), 0x8000);
}

// Neither control has a button bit. Each landing leaves a request that the first take call returns
// and clears, even though the finger is still down.
TEST_F(VirtualPad, MenuAndLockOnAreOneShotTaps) {
    pad.finger_down(1, centre(circle(layout, Control::menu)));
    pad.finger_down(2, centre(circle(layout, Control::lock_on)));
    EXPECT_EQ(pad.buttons(), 0);
    EXPECT_TRUE(pad.take_menu());
    EXPECT_FALSE(pad.take_menu());
    EXPECT_TRUE(pad.take_lock_on());
    EXPECT_FALSE(pad.take_lock_on());
}

TEST_F(VirtualPad, StickThresholdsAndItsFloatingOrigin) {
    // Far from the D-pad, left of the stick limit.
    const Point origin{500.0f, 700.0f};
    pad.finger_down(1, origin);
    ASSERT_TRUE(pad.stick_state().active);
    const float r = layout.stick_r;
    struct Case {
        float dx;
        float x;  // expected stick x
    };
    // The first 0.12 of the radius is a dead zone and the rest is stretched to 0..1: at 0.56 radii
    // the result is 0.44 / 0.88 = 0.5, and at one radius it is 1.
    for (const Case& c : {Case{0.12f * r, 0.0f}, Case{0.56f * r, (0.56f - 0.12f) / 0.88f}, Case{r, 1.0f}}) {
        pad.finger_move(1, {origin.x + c.dx, origin.y});
        EXPECT_NEAR(pad.stick().x, c.x, 1e-4f) << c.dx;
        EXPECT_NEAR(pad.stick().y, 0.0f, 1e-6f);
    }
    EXPECT_EQ(pad.stick_state().origin, origin);

    // Dragged far upwards: full deflection that way, the origin comes along.
    pad.finger_move(1, {origin.x, origin.y - 5 * r});
    EXPECT_NEAR(pad.stick().x, 0.0f, 1e-5f);
    EXPECT_NEAR(pad.stick().y, -1.0f, 1e-5f);
    // The origin trails one radius behind the finger: 5 radii of travel move it by 4, here 468
    // pixels, from y 700 to 232.
    EXPECT_NEAR(pad.stick_state().origin.y, origin.y - 4 * r, 1e-2f);
    // A small move back reduces it at once.
    pad.finger_move(1, {origin.x, origin.y - 5 * r + 0.2f * r});
    // The finger is now 0.8 radii from the moved origin, which gives 0.68 / 0.88, about 0.77. With
    // a fixed origin it would still be at full deflection.
    EXPECT_NEAR(pad.stick().y, -(0.8f - 0.12f) / 0.88f, 1e-4f);

    // A second finger on the stick side does nothing, even when it moves.
    pad.finger_down(2, {300.0f, 800.0f});
    pad.finger_move(2, {350.0f, 850.0f});
    // While the stick is in use, a further finger on that side must not turn into a camera finger
    // either.
    EXPECT_EQ(pad.take_camera_drag(), (Point{0, 0}));
    EXPECT_NEAR(pad.stick().y, -(0.8f - 0.12f) / 0.88f, 1e-4f);

    pad.finger_up(1);
    EXPECT_FALSE(pad.stick_state().active);
    EXPECT_EQ(pad.stick(), (Point{0, 0}));
}

TEST_F(VirtualPad, DpadCameraAndRelease) {
    pad.finger_down(1, {layout.dpad_x, layout.dpad_y - 0.5f * layout.dpad_r});
    EXPECT_EQ(pad.dpad_held(), 0x0010);
    EXPECT_EQ(pad.buttons(), 0x0010);
    pad.finger_move(1, {layout.dpad_x + 0.6f * layout.dpad_r, layout.dpad_y});
    EXPECT_EQ(pad.buttons(), 0x0020);

    pad.finger_down(2, {1000.0f, 500.0f});  // right of the stick limit
    pad.finger_move(2, {1030.0f, 490.0f});
    pad.finger_move(2, {1040.0f, 500.0f});
    // Drags add up between reads: (30, -10) and (10, 10) make (40, 0). The read empties the sum,
    // so the next one gives zero.
    EXPECT_EQ(pad.take_camera_drag(), (Point{40, 0}));
    EXPECT_EQ(pad.take_camera_drag(), (Point{0, 0}));

    // A landing with the same id again is one finger, not two.
    pad.finger_down(1, centre(circle(layout, Control::cross)));
    // Finger 1 was still holding right on the D-pad. Its new landing replaces that role, so 0x0020
    // must be gone.
    EXPECT_EQ(pad.buttons(), 0x4000);

    // Without the D-pad a touch there is a stick.
    Controls no_dpad;
    no_dpad.set_layout(make_layout(1600, 900, Insets{}, 1.0f, false));
    no_dpad.finger_down(1, {layout.dpad_x, layout.dpad_y - 0.5f * layout.dpad_r});
    EXPECT_EQ(no_dpad.buttons(), 0);
    EXPECT_TRUE(no_dpad.stick_state().active);

    pad.release_all();
    EXPECT_FALSE(pad.any_finger());
    EXPECT_EQ(pad.buttons(), 0);
    // Finger 2 was the camera finger. After release_all its id is unknown, so moving it does
    // nothing until it lands again.
    pad.finger_move(2, {1100.0f, 500.0f});
    EXPECT_EQ(pad.take_camera_drag(), (Point{0, 0}));
}

// Touches may arrive before set_layout was called; they must leave the buttons and the menu
// request empty.
TEST(VirtualPadWithoutLayout, NothingCanBePressed) {
    Controls pad;
    pad.finger_down(1, {0, 0});
    EXPECT_EQ(pad.buttons(), 0);
    EXPECT_FALSE(pad.take_menu());
}

}  // namespace
}  // namespace zorvik::input::touch
