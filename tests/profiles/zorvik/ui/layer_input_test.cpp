// The layer's input rules on synthetic SDL events and an injected clock.
#include <gtest/gtest.h>

#include <cmath>

#include "profiles/zorvik/ui/layer.h"
#include "tests/profiles/zorvik/ui/ui_fixture.h"

namespace zorvik::ui::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Feeds made-up SDL events to the layer and moves an injected clock by hand, so that time limits
// can be checked to the millisecond or nanosecond without waiting. A test sends events, advances
// the clock, in some cases runs a frame, and then reads the outcome. The take functions hand out a
// result and clear it, so a second call shows whether it was reported only once. The later
// fixtures add what their tests need, such as a virtual gamepad or a headless ImGui context.
class EscapeTest : public UiTest {};

TEST_F(EscapeTest, AloneItTogglesTheMenuOnce100MsAfterTheKeyWentDown) {
    EXPECT_TRUE(send(key(true, SDL_SCANCODE_ESCAPE)));
    // Releasing the key before the time is up does not withdraw the toggle; the time counts from
    // the press.
    EXPECT_TRUE(send(key(false, SDL_SCANCODE_ESCAPE)));
    // 99 ms is still too early and one more millisecond is enough, so the limit includes 100
    // itself.
    clock_.advance(milliseconds(99));
    EXPECT_FALSE(layer().take_menu_toggle());
    clock_.advance(milliseconds(1));
    EXPECT_TRUE(layer().take_menu_toggle());
    EXPECT_FALSE(layer().take_menu_toggle());
    EXPECT_FALSE(layer().take_back());
}

TEST_F(EscapeTest, WithinAHundredMillisecondsOfAPadButtonOnEitherSideItDoesNothing) {
    struct Case {
        const char* name;
        bool pad_first;
        int gap_ms;
        bool toggles;
    };
    // A gap of 99 ms suppresses the toggle and one of exactly 100 ms does not, whichever input
    // came first.
    const Case cases[] = {
        {"pad 99 ms before", true, 99, false},
        {"pad 100 ms before", true, 100, true},
        {"pad 99 ms after", false, 99, false},
        {"pad 100 ms after", false, 100, true},
    };
    for (const Case& c : cases) {
        // Separates the cases, so that the pad button of one cannot fall within 100 ms of the Esc
        // of the next.
        clock_.advance(std::chrono::seconds(5));
        if (c.pad_first) {
            send(pad_button(true, SDL_GAMEPAD_BUTTON_SOUTH));
            clock_.advance(milliseconds(c.gap_ms));
            send(key(true, SDL_SCANCODE_ESCAPE));
        } else {
            send(key(true, SDL_SCANCODE_ESCAPE));
            clock_.advance(milliseconds(c.gap_ms));
            send(pad_button(true, SDL_GAMEPAD_BUTTON_SOUTH));
        }
        // Carries the clock past the 100 ms that Esc waits in all four cases, so a false result
        // means suppressed and not merely pending.
        clock_.advance(milliseconds(150));
        EXPECT_EQ(layer().take_menu_toggle(), c.toggles) << c.name;
        // The key is let go so that the next case begins with a fresh press.
        send(key(false, SDL_SCANCODE_ESCAPE));
    }
}

TEST_F(EscapeTest, WhileInteractiveItIsABackRequestNeverAToggle) {
    layer().set_interactive(true);
    send(key(true, SDL_SCANCODE_ESCAPE));
    clock_.advance(milliseconds(100));
    // The same wait of 100 ms applies, but the result comes out as a back request and the toggle
    // stays unset.
    EXPECT_TRUE(layer().take_back());
    EXPECT_FALSE(layer().take_menu_toggle());
    // A repeat of the held key arms nothing.
    send(key(true, SDL_SCANCODE_ESCAPE, true));
    clock_.advance(milliseconds(200));
    EXPECT_FALSE(layer().take_back());
}

// Uses a real SDL virtual gamepad, because the pair is tested with R3 held on the device and only
// L3 arriving as an event.
class StickPairTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        // Fills in the structure's size and clears the rest, so it has to come before the fields
        // are set.
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        // One bit for each control the pad offers: bits 0 to 25 for the buttons and bits 0 to 5
        // for the axes.
        desc.button_mask = 0x3FFFFFF;
        desc.axis_mask = 0x3F;
        desc.name = "ui test pad";
        id_ = SDL_AttachVirtualJoystick(&desc);
        ASSERT_NE(id_, 0u) << SDL_GetError();
        pad_ = SDL_OpenGamepad(id_);
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a failed assertion in SetUp, so the pad may never
        // have been opened. It is closed before SDL_Quit ends the subsystem it belongs to.
        if (pad_) SDL_CloseGamepad(pad_);
        SDL_Quit();
        UiTest::TearDown();
    }
    void hold(SDL_GamepadButton button, bool down) {
        SDL_SetJoystickVirtualButton(SDL_GetGamepadJoystick(pad_), button, down);
        // A virtual button changes only when the joysticks are updated; without this call the pad
        // would still report the old state.
        SDL_UpdateJoysticks();
    }

    // Zero is SDL's invalid joystick id, which SetUp checks for after attaching.
    SDL_JoystickID id_ = 0;
    SDL_Gamepad* pad_ = nullptr;
};

TEST_F(StickPairTest, L3WithR3HeldTogglesUnlessThePadIsBlocked) {
    // One stick button alone is no toggle.
    EXPECT_FALSE(send(pad_button(true, SDL_GAMEPAD_BUTTON_LEFT_STICK, id_)));
    // R3 is not held yet, so the press of L3 stays without effect.
    EXPECT_FALSE(layer().take_menu_toggle());

    hold(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
    // Makes sure that the virtual pad really reports R3 as held; otherwise a missing toggle below
    // could be blamed on the layer.
    ASSERT_TRUE(SDL_GetGamepadButton(pad_, SDL_GAMEPAD_BUTTON_RIGHT_STICK));
    send(pad_button(true, SDL_GAMEPAD_BUTTON_LEFT_STICK, id_));
    EXPECT_TRUE(layer().take_menu_toggle());
    EXPECT_EQ(layer().input_device(), InputDevice::Gamepad);

    // R3 remains held from above, so the block is the only thing that changes between this press
    // and the last.
    layer().set_pad_blocked(true);
    send(pad_button(true, SDL_GAMEPAD_BUTTON_LEFT_STICK, id_));
    EXPECT_FALSE(layer().take_menu_toggle());

    // In the menu too, but not while a binding is captured.
    layer().set_interactive(true);  // also lifts the block
    send(pad_button(true, SDL_GAMEPAD_BUTTON_LEFT_STICK, id_));
    EXPECT_TRUE(layer().take_menu_toggle());
    // During a capture the pair must be free to be recorded as a binding, so it does not toggle.
    layer().begin_binding_capture(Layer::Capture::Pad);
    send(pad_button(true, SDL_GAMEPAD_BUTTON_LEFT_STICK, id_));
    EXPECT_FALSE(layer().take_menu_toggle());
}

class ChatTest : public UiTest {};

TEST_F(ChatTest, TypingStopsAt63CharactersAndKeepsOnlyBytes32To126) {
    LayerAccess::start_chat(layer());
    // Eight bytes arrive and four stand: h, i, ~ and the space. 0x1F and 0x7F lie just outside the
    // range, and both bytes of é lie above it.
    EXPECT_TRUE(send(text_input("h\x1f" "i\x7f~ \xc3\xa9")));
    EXPECT_EQ(LayerAccess::chat_text(layer()), "hi~ ");
    // Four characters are there already, so 60 more would make 64; the last one is dropped and 59
    // of them stay.
    const std::string sixty(60, 'a');
    send(text_input(sixty.c_str()));
    EXPECT_EQ(LayerAccess::chat_text(layer()).size(), 63u);
    EXPECT_EQ(LayerAccess::chat_text(layer()), "hi~ " + std::string(59, 'a'));
    // Backspace takes one of the 63 away, which leaves the 58 letters expected in the finished
    // line.
    send(key(true, SDL_SCANCODE_BACKSPACE));
    EXPECT_EQ(LayerAccess::chat_text(layer()).size(), 62u);
    send(key(true, SDL_SCANCODE_RETURN));
    EXPECT_FALSE(layer().chat_typing());
    EXPECT_EQ(layer().take_chat_line(), "hi~ " + std::string(58, 'a'));
}

TEST_F(ChatTest, EscEndsTypingWithoutALineAndOpensNoMenu) {
    LayerAccess::start_chat(layer());
    send(text_input("hello"));
    // Esc is consumed and ends the typing at once, without the 100 ms wait it has elsewhere.
    EXPECT_TRUE(send(key(true, SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(layer().chat_typing());
    // Far beyond those 100 ms, so a toggle that was left pending would show up here.
    clock_.advance(milliseconds(500));
    EXPECT_FALSE(layer().take_menu_toggle());
    EXPECT_FALSE(layer().take_chat_line().has_value());
    // Enter on an empty line only ends the typing.
    LayerAccess::start_chat(layer());
    // The keypad's Enter ends the typing just as Return does.
    send(key(true, SDL_SCANCODE_KP_ENTER));
    EXPECT_FALSE(layer().chat_typing());
    EXPECT_FALSE(layer().take_chat_line().has_value());
}

class CaptureTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The timed tests begin ImGui frames, which need a context with a display size.
        headless_context(1280, 720);
        layer().set_interactive(true);
    }
    // Gives the layer a start of frame after the clock has moved. The ImGui frame is closed
    // without rendering, as nothing is drawn.
    void frame() {
        layer().begin_frame();
        ImGui::EndFrame();
    }
};

TEST_F(CaptureTest, AFifthInputIsIgnoredAndReleasingAllGivesTheChordInPressOrder) {
    layer().begin_binding_capture(Layer::Capture::Keys);
    const SDL_Scancode keys[] = {SDL_SCANCODE_D, SDL_SCANCODE_A, SDL_SCANCODE_LSHIFT};
    for (SDL_Scancode k : keys) EXPECT_TRUE(send(key(true, k)));
    // The mouse button takes the fourth and last place; button 2 is recorded as 512 + 2 = 514.
    EXPECT_TRUE(send(mouse_button(true, 2)));
    EXPECT_TRUE(send(key(true, SDL_SCANCODE_Z)));  // the fifth: consumed, not recorded
    EXPECT_EQ(layer().capture_held(), (std::vector<std::uint16_t>{SDL_SCANCODE_D, SDL_SCANCODE_A, SDL_SCANCODE_LSHIFT, 514}));
    // The releases come in another order than the presses. The capture goes on until the last
    // recorded input is up, and letting go of the ignored Z changes nothing.
    send(key(false, SDL_SCANCODE_A));
    send(key(false, SDL_SCANCODE_Z));
    send(mouse_button(false, 2));
    send(key(false, SDL_SCANCODE_D));
    EXPECT_TRUE(layer().capturing_binding());
    send(key(false, SDL_SCANCODE_LSHIFT));
    EXPECT_FALSE(layer().capturing_binding());
    const std::optional<input::Chord> chord = layer().take_captured_binding();
    ASSERT_TRUE(chord.has_value());
    // The order is that of pressing, D first, although A was released first.
    EXPECT_EQ(chord->codes, (std::array<std::uint16_t, 4>{SDL_SCANCODE_D, SDL_SCANCODE_A, SDL_SCANCODE_LSHIFT, 514}));
    EXPECT_FALSE(layer().take_captured_binding().has_value());
}

TEST_F(CaptureTest, AnEmptyPadCaptureIsCancelledJustAfterSixSeconds) {
    layer().begin_binding_capture(Layer::Capture::Pad);
    clock_.advance(std::chrono::seconds(6));
    // The countdown already shows 0 at exactly six seconds, but the capture ends only once the
    // time is exceeded, here by a single nanosecond.
    EXPECT_EQ(layer().capture_seconds_left(), 0);
    frame();
    EXPECT_TRUE(layer().capturing_binding());
    clock_.advance(nanoseconds(1));
    frame();
    EXPECT_FALSE(layer().capturing_binding());
    const std::optional<input::Chord> chord = layer().take_captured_binding();
    // A cancelled capture does give a result, an empty chord. No value at all would mean that
    // there is no finished capture to take.
    ASSERT_TRUE(chord.has_value());
    EXPECT_TRUE(chord->empty());
}

TEST_F(CaptureTest, BackHeldAloneForOneSecondCancelsButWithAnotherButtonBothAreRecorded) {
    // Pad codes are the SDL button number plus 769, so subtracting it gives the button to send.
    const std::uint8_t back = static_cast<std::uint8_t>(layer().pad_back_button() - 769);
    layer().begin_binding_capture(Layer::Capture::Pad);
    send(pad_button(true, back));
    clock_.advance(milliseconds(999));
    frame();
    EXPECT_TRUE(layer().capturing_binding());
    // 999 ms of the one second needed is a progress of 0.999, and the next millisecond cancels.
    EXPECT_NEAR(layer().capture_cancel_progress(), 0.999f, 1e-3);
    clock_.advance(milliseconds(1));
    frame();
    EXPECT_FALSE(layer().capturing_binding());
    EXPECT_TRUE(layer().take_captured_binding()->empty());

    layer().begin_binding_capture(Layer::Capture::Pad);
    send(pad_button(true, back));
    send(pad_button(true, SDL_GAMEPAD_BUTTON_NORTH));
    // Twice the time that cancels when back is held alone, so it is the second button that keeps
    // the capture going and the progress at zero.
    clock_.advance(std::chrono::seconds(2));
    frame();
    EXPECT_TRUE(layer().capturing_binding());
    EXPECT_EQ(layer().capture_cancel_progress(), 0.0f);
    send(pad_button(false, SDL_GAMEPAD_BUTTON_NORTH));
    send(pad_button(false, back));
    // Back was pressed first and stands first although it was released last; unused places are 0.
    EXPECT_EQ(layer().take_captured_binding()->codes,
              (std::array<std::uint16_t, 4>{std::uint16_t(769 + back), 769 + SDL_GAMEPAD_BUTTON_NORTH, 0, 0}));
}

TEST_F(CaptureTest, AKeyboardCaptureIsCancelledByAPadButtonEscOrATouchThatNeverReachesTheInterface) {
    layer().begin_binding_capture(Layer::Capture::Keys);
    // One key is already held, so the pad button has to discard a capture in progress and not just
    // an empty one.
    send(key(true, SDL_SCANCODE_A));
    EXPECT_TRUE(send(pad_button(true, SDL_GAMEPAD_BUTTON_SOUTH)));
    EXPECT_TRUE(layer().take_captured_binding()->empty());

    layer().begin_binding_capture(Layer::Capture::Keys);
    EXPECT_TRUE(send(key(true, SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(layer().take_captured_binding()->empty());

    layer().begin_binding_capture(Layer::Capture::Keys);
    // SDL_TOUCH_MOUSEID marks a mouse event that SDL made from a touch; a real mouse button would
    // be recorded instead.
    EXPECT_TRUE(send(mouse_button(true, 1, SDL_TOUCH_MOUSEID)));
    EXPECT_TRUE(layer().take_captured_binding()->empty());
    // The lifting finger is eaten too.
    EXPECT_TRUE(send(mouse_button(false, 1, SDL_TOUCH_MOUSEID)));
    // Cancelling a capture leaves the interface itself open.
    EXPECT_TRUE(layer().interactive());
}

class LoopTest : public UiTest {};

TEST_F(LoopTest, TheModalLoopHoldsItsPaceOnTheInjectedClock) {
    headless_context(1280, 720);
    // The times sit around the floor of 8,333,000 ns: well below, one nanosecond short, exactly on
    // it and above. The fifth belongs to the round that ends the loop.
    const nanoseconds body_time[] = {milliseconds(2), nanoseconds(8'332'999), nanoseconds(8'333'000), milliseconds(12),
                                     milliseconds(1)};
    std::vector<Layer::TimePoint> starts;
    std::size_t round = 0;
    const bool ended = layer().run(
        [&] {
            starts.push_back(clock_.now);
            // Stands for the time the body would take; apart from this, the clock moves only
            // through the loop's own sleeps.
            clock_.advance(body_time[round]);
            ++round;
            return round < std::size(body_time);
        },
        false);
    EXPECT_TRUE(ended);
    ASSERT_EQ(starts.size(), std::size(body_time));
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // A round lasts as long as its body or the floor, whichever is longer: 2 ms is stretched
        // to 8.333 ms and 12 ms stays 12 ms.
        const nanoseconds want = std::max<nanoseconds>(body_time[i - 1], nanoseconds(8'333'000));
        EXPECT_EQ(starts[i] - starts[i - 1], want) << "round " << i;
    }
    // The last round returns at once; rounds at or past the floor never sleep.
    ASSERT_EQ(clock_.sleeps.size(), 2u);
    // 8,333,000 - 2,000,000 leaves 6,333,000 ns to sleep, and the second round is a single
    // nanosecond short.
    EXPECT_EQ(clock_.sleeps[0], nanoseconds(6'333'000));
    EXPECT_EQ(clock_.sleeps[1], nanoseconds(1));
}

TEST(FontSize, FollowsTheWindowHeight) {
    // The size grows in whole steps and stops at 72: a height of 2118 already gives 72 and 3000
    // gives no more, while 2100 is still at 71.
    EXPECT_EQ(font_size_for_height(470), 16);
    EXPECT_EQ(font_size_for_height(1080), 37);
    EXPECT_EQ(font_size_for_height(3000), 72);
    EXPECT_EQ(font_size_for_height(2118), 72);
    EXPECT_EQ(font_size_for_height(2100), 71);
}

class FrameFontTest : public UiTest {};

TEST_F(FrameFontTest, AFrameTakesTheFontSizeAndThemeOfTheDisplayHeight) {
    const struct {
        float height;
        float size;
    } cases[] = {{470, 16}, {1080, 37}, {3000, 72}};
    headless_context(800, 470);
    // The height grows between frames as it would on a resize. The expected padding is 26 * 16 /
    // 20 = 20.8, cut to 20, then 48 and 93. Each is reckoned from 26, so a theme that scaled the
    // previous frame's padding again would fail from the second case on.
    for (const auto& c : cases) {
        ImGui::GetIO().DisplaySize = ImVec2(800, c.height);
        layer().begin_frame();
        EXPECT_EQ(layer().font_size(), c.size);
        EXPECT_EQ(ImGui::GetStyle().FontSizeBase, c.size);
        // ImGui scales whole pixels, truncating.
        EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, std::trunc(26 * c.size / 20));
        layer().end_frame();
    }
}

}  // namespace
}  // namespace zorvik::ui::testing
