// Touch routing under the test X server: SDL finger events pushed into the
// queue reach the chosen touch scheme through the event pump, and the pad
// the game reads carries their buttons and stick. A bare SDL window stands
// in for the renderer's.
#include <gtest/gtest.h>

#include <cstdint>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/settings.h"

namespace zorvik::gpu {
namespace {

using input::touch::Control;
using input::touch::Element;
using input::touch::Point;

// Joins a real SDL queue to the renderer without drawing anything. Tests push events, call
// pump_events and then read the pad or the touch state. Positions come from the live layout, so
// they hold for whatever window size was granted.
class TouchRouting : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) GTEST_SKIP() << "no display: " << SDL_GetError();
        SDL_Window* window = SDL_CreateWindow("touch routing", 480, 272, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        r.window = window;  // the renderer destroys it at shutdown
        // No pointer capture: its re-sync would hold back buttons already
        // down, and a captured left click is a game button.
        s.mouse = false;
        // The renderer keeps a pointer to this record, so a test changes a setting by writing to
        // s, with no call to announce it.
        r.settings_record = &s;
        // Replaces the pad's clock with a value that the test moves by hand, so timed presses can
        // be checked to the millisecond.
        r.pad_clock = [this] { return now_ms; };
        int w = 0;
        int h = 0;
        // Reads the size back, since a window manager may not grant the 480x272 asked for.
        ASSERT_TRUE(SDL_GetWindowSize(window, &w, &h));
        width = static_cast<float>(w);
        height = static_cast<float>(h);
    }
    // gtest runs this after a skipped SetUp too, when no window was set. The shutdown comes first
    // because it destroys the window, which needs the video subsystem.
    void TearDown() override {
        renderer.shutdown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    }

    // A finger event at a point in window units; its time in milliseconds.
    void finger(SDL_EventType type, std::uint64_t id, Point at, std::uint64_t ms = 1) {
        SDL_Event e{};
        e.type = type;
        // SDL event times are in nanoseconds.
        e.tfinger.timestamp = ms * 1000000;
        e.tfinger.touchID = 7;
        e.tfinger.fingerID = id;
        // SDL gives finger positions as fractions of the window, so window units are divided by
        // its size here.
        e.tfinger.x = at.x / width;
        e.tfinger.y = at.y / height;
        e.tfinger.pressure = type == SDL_EVENT_FINGER_UP ? 0.0f : 1.0f;
        e.tfinger.windowID = SDL_GetWindowID(r.window);
        ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
    }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on, with the
    // failure recorded.
    void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError(); }
    void key() {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.windowID = SDL_GetWindowID(r.window);
        e.key.key = SDLK_B;
        e.key.scancode = SDL_SCANCODE_B;
        e.key.down = true;
        push(e);
    }
    void axis(int value) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        // The fixture opens no gamepad with this id, so the event itself, not a pad's state, is
        // what the routing sees.
        e.gaxis.which = 999;
        e.gaxis.axis = SDL_GAMEPAD_AXIS_LEFTX;
        e.gaxis.value = static_cast<Sint16>(value);
        push(e);
    }
    // The mouse id decides the outcome: SDL_TOUCH_MOUSEID marks a click that SDL made from a
    // finger, other ids a mouse of its own.
    void click(SDL_MouseID which) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.windowID = SDL_GetWindowID(r.window);
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = true;
        push(e);
    }
    // Looks up the centre of a control at the time of the call, so it follows a layout rebuilt
    // since the last one.
    Point at(Control c) {
        const input::touch::Circle& circle = renderer.touch_controls().layout().circles[static_cast<std::size_t>(c)];
        return {circle.x, circle.y};
    }
    // A point of the virtual pad's stick side clear of the D-pad and shoulders.
    Point stick_side() {
        const input::touch::Layout& l = renderer.touch_controls().layout();
        // One unit above the bottom inset: in a 272-high window, 272 - 5.44 - 1 = 265.56.
        return {0.5f * l.stick_limit, height - 0.02f * height - 1.0f};
    }

    // Declared before the renderer, so the settings outlive it: members are destroyed in reverse
    // order.
    settings::Settings s;
    VulkanRenderer renderer;
    VulkanRenderer::Impl& r = renderer.impl();
    std::uint64_t now_ms = 1;
    float width = 0.0f;
    float height = 0.0f;
};

TEST_F(TouchRouting, TheVirtualPadDrivesThePadInsideTheWindow) {
    const input::touch::Layout& layout = renderer.touch_controls().layout();
    EXPECT_EQ(layout.width, width);
    EXPECT_EQ(layout.height, height);
    // Two hundredths of the shorter side in from every edge.
    EXPECT_FLOAT_EQ(r.touch_insets.left, 0.02f * std::min(width, height));

    finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::cross));
    const Point side = stick_side();
    finger(SDL_EVENT_FINGER_DOWN, 2, side);
    // The stick centres where the finger lands, so moving right by stick_r gives full deflection
    // in x and none in y.
    finger(SDL_EVENT_FINGER_MOTION, 2, {side.x + layout.stick_r, side.y});
    renderer.pump_events();
    EXPECT_TRUE(r.touch_active);
    EXPECT_TRUE(renderer.touch_controls_visible());
    EXPECT_EQ(renderer.pad().buttons & 0x4000u, 0x4000u);
    EXPECT_EQ(renderer.pad().lx, 255);  // 128 + 127 at full deflection
    EXPECT_EQ(renderer.pad().ly, 128);

    finger(SDL_EVENT_FINGER_UP, 1, at(Control::cross));
    // A cancelled finger lets go of the stick just as a lifted one does.
    finger(SDL_EVENT_FINGER_CANCELED, 2, side);
    renderer.pump_events();
    EXPECT_EQ(renderer.pad().buttons, 0u);
    EXPECT_EQ(renderer.pad().lx, 128);
}

TEST_F(TouchRouting, CameraDragsBecomeTouchMotionInWindowHeights) {
    const Point start{0.9f * width, 0.5f * height};
    finger(SDL_EVENT_FINGER_DOWN, 1, start);
    // Both axes are divided by the window height, so a drag of the same length turns the camera
    // equally either way. The small tolerance below covers the trip through SDL's fractions.
    finger(SDL_EVENT_FINGER_MOTION, 1, {start.x - 0.25f * height, start.y + 0.125f * height});
    renderer.pump_events();
    const MouseMotion m = renderer.take_touch_motion();
    EXPECT_NEAR(m.dx, -0.25f, 1e-5f);
    EXPECT_NEAR(m.dy, 0.125f, 1e-5f);
    EXPECT_EQ(renderer.take_touch_motion().dx, 0.0f);
}

TEST_F(TouchRouting, AnotherDeviceEndsTouchInput) {
    finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::triangle));
    renderer.pump_events();
    ASSERT_TRUE(r.touch_active);
    // A mouse click made from the touch does not end it, nor a resting stick.
    click(SDL_TOUCH_MOUSEID);
    // Exactly 16000 still counts as a resting stick, in either direction; the loop below shows
    // that one step more ends touch input.
    axis(16000);
    axis(-16000);
    renderer.pump_events();
    EXPECT_TRUE(r.touch_active);
    EXPECT_TRUE(renderer.touch_controls().held(Control::triangle));

    for (const int value : {16001, -16001}) {
        SCOPED_TRACE(value);
        finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::triangle));
        // Pumped before the stick moves, so that touch is known to be active first and its end can
        // be put down to the axis alone.
        renderer.pump_events();
        ASSERT_TRUE(r.touch_active);
        axis(value);
        renderer.pump_events();
        EXPECT_FALSE(r.touch_active);
        // Ending touch input also forgets the held fingers, or their buttons would stay pressed
        // with no finger event to release them.
        EXPECT_FALSE(renderer.touch_controls().any_finger());
    }

    finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::triangle));
    renderer.pump_events();
    click(1);  // a real mouse
    renderer.pump_events();
    EXPECT_FALSE(r.touch_active);

    finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::triangle));
    renderer.pump_events();
    key();
    renderer.pump_events();
    EXPECT_FALSE(r.touch_active);
    EXPECT_FALSE(renderer.touch_controls().any_finger());
    EXPECT_EQ(renderer.pad().buttons & 0x1000u, 0u);
    // A second key changes nothing more.
    key();
    renderer.pump_events();
    EXPECT_FALSE(r.touch_active);
}

TEST_F(TouchRouting, OffOrWithoutGameInputFingersOnlyLetGo) {
    finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::square));
    renderer.pump_events();
    ASSERT_TRUE(renderer.touch_controls().held(Control::square));
    s.touch_controls = false;
    // Cleared by hand, so the check after the pump shows that the new finger did not set it again.
    r.touch_active = false;
    finger(SDL_EVENT_FINGER_DOWN, 2, at(Control::cross));
    renderer.pump_events();
    EXPECT_FALSE(r.touch_active);
    // Finger 1 was still down when the setting changed. The next finger event releases it and is
    // not taken up itself.
    EXPECT_FALSE(renderer.touch_controls().any_finger());

    s.touch_controls = true;
    finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::square));
    renderer.pump_events();
    ASSERT_TRUE(renderer.touch_controls().any_finger());
    renderer.set_game_input(false);
    // No pump is needed here: turning game input off lets go at once.
    EXPECT_FALSE(renderer.touch_controls().any_finger());
}

TEST_F(TouchRouting, MenuAndLockOnTapsAreTakenOnce) {
    // Both taps count on touching down, before either finger is lifted.
    finger(SDL_EVENT_FINGER_DOWN, 1, at(Control::menu));
    finger(SDL_EVENT_FINGER_DOWN, 2, at(Control::lock_on));
    renderer.pump_events();
    EXPECT_TRUE(renderer.take_touch_menu());
    EXPECT_FALSE(renderer.take_touch_menu());
    EXPECT_TRUE(renderer.take_lock_on_press());
    EXPECT_FALSE(renderer.take_lock_on_press());
    // With lock-on off a touch tap is taken but is no press.
    s.lock_on = false;
    // The finger must lift before it can tap again.
    finger(SDL_EVENT_FINGER_UP, 2, at(Control::lock_on));
    finger(SDL_EVENT_FINGER_DOWN, 2, at(Control::lock_on));
    renderer.pump_events();
    EXPECT_FALSE(renderer.take_lock_on_press());
    s.lock_on = true;
    // The tap made while lock-on was off was used up by the take above, so turning the setting
    // back on does not bring it back as a late press.
    EXPECT_FALSE(renderer.take_lock_on_press());
}

TEST_F(TouchRouting, SizeChangesRebuildThePadAndLayoutEditsTakeEffect) {
    const float before = renderer.touch_controls().layout().stick_r;
    s.touch_size = 1.5f;
    // Read again without a pump: the layout is brought up to date when it is asked for. The old
    // radius was copied as a number because the layout itself changes.
    EXPECT_FLOAT_EQ(renderer.touch_controls().layout().stick_r, 1.5f * before);
    s.touch_dpad = false;
    EXPECT_FALSE(renderer.touch_controls().layout().dpad);

    // The action scheme: an edited placement is used at the next finger.
    s.touch_layout = settings::TouchLayout::action;
    s.touch_actions.at(Element::attack).buttons = 0x0200;
    // A first finger, away from the attack button, makes the action scheme lay itself out with the
    // new size, so the placement read below is current.
    finger(SDL_EVENT_FINGER_DOWN, 1, {0.5f * width, 0.5f * height});
    renderer.pump_events();
    const input::touch::Placed& attack = r.action_controls.placed(Element::attack);
    EXPECT_FLOAT_EQ(r.action_controls.scale(), 1.5f);
    finger(SDL_EVENT_FINGER_DOWN, 2, {attack.x, attack.y});
    renderer.pump_events();
    EXPECT_EQ(renderer.pad().buttons & 0x0200u, 0x0200u);
}

TEST_F(TouchRouting, AnActionSwipePressesTheDpadForItsTime) {
    s.touch_layout = settings::TouchLayout::action;
    s.touch_size = 1.0f;
    renderer.pump_events();  // lays the scheme out
    // Brings the layout up to date before its positions are read, as no finger has touched yet.
    r.update_touch_layout();
    const input::touch::Placed& swipe = r.action_controls.placed(Element::swipe);
    const float length = 0.07f * r.action_controls.area().h;
    finger(SDL_EVENT_FINGER_DOWN, 1, {swipe.x, swipe.y}, 1000);
    // Moves left by 1.2 times the length worked out above, within 100 ms and with no vertical
    // part.
    finger(SDL_EVENT_FINGER_MOTION, 1, {swipe.x - 1.2f * length, swipe.y}, 1100);
    // Set to the time of the motion event, so the press is timed from 1100.
    now_ms = 1100;
    renderer.pump_events();
    EXPECT_EQ(renderer.pad().buttons & 0x00A0u, 0x0080u);  // left only
    now_ms = 1229;
    renderer.pump_events();
    EXPECT_EQ(renderer.pad().buttons & 0x0080u, 0x0080u);
    // The press lasts 130 ms: still down at 1229, gone at 1100 + 130 = 1230. The finger has not
    // lifted, so the clock alone ends it.
    now_ms = 1230;
    renderer.pump_events();
    EXPECT_EQ(renderer.pad().buttons & 0x0080u, 0u);
    EXPECT_EQ(r.action_controls.take_haptics(), 0);  // the routing discards them
}

}  // namespace
}  // namespace zorvik::gpu
