// Pad sampling on scripted input and an SDL virtual gamepad, without a window:
// the L lead-in of a clicked item chord, the re-sync, the swapped face
// buttons, the trigger threshold, the right-stick modes and auto confirm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/settings.h"
#include "tests/profiles/zorvik/input/host/virtual_pad.h"

namespace zorvik::gpu {
namespace {

using zorvik::testing::VirtualPad;

constexpr std::uint32_t l = 0x0100, square = 0x8000, circle = 0x2000, cross = 0x4000, left = 0x0080;

// Runs the renderer's pad code without a window. The test owns the settings and the clock and
// feeds input through scripted keys, direct state or a virtual pad.
class PadSampling : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        r.settings_record = &s;
        // The clock is a member that moves when the test moves it, so timing does not depend on
        // how fast the machine runs.
        r.pad_clock = [this] { return now; };
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMEPAD); }

    // One counted read, as the game's pad read makes it.
    PadState read() {
        r.counted_read = true;
        r.sample_pad(false);
        r.counted_read = false;
        now += 16;
        return r.pad;
    }

    // Lends the pad to the renderer without handing over ownership, so the VirtualPad has to live
    // through the reads that follow.
    void drive(VirtualPad& pad) {
        ASSERT_NE(pad.pad, nullptr) << SDL_GetError();
        r.gamepad = pad.pad;
        r.gamepad_id = pad.id;
    }

    settings::Settings s;
    VulkanRenderer renderer;
    // Bound to renderer, so it has to be declared after it; members are initialized in order of
    // declaration.
    VulkanRenderer::Impl& r = renderer.impl();
    std::uint64_t now = 1000;
};

TEST_F(PadSampling, AClickedItemChordGivesLAloneThenLWithSquareThreeTimes) {
    r.pointer_captured = true;
    r.mouse_buttons = 1u << 4;  // Mouse 4: item left (L + Square)
    std::vector<std::uint32_t> seen{read().buttons};
    r.mouse_buttons = 0;
    // The button is already up here, so the chord plays out from that single read: reads 0 to 9
    // give L, 10 to 12 give L with Square, and 13 is neutral.
    for (int i = 0; i < 14; ++i) seen.push_back(read().buttons);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i], l) << i;
    for (int i = 10; i < 13; ++i) EXPECT_EQ(seen[i], l | square) << i;
    EXPECT_EQ(seen[13], 0u);
    // Without the captured pointer the click reaches nothing.
    r.pointer_captured = false;
    r.mouse_buttons = 1u << 4;
    EXPECT_EQ(read().buttons, 0u);
}

TEST_F(PadSampling, AButtonHeldAtAResyncCountsOnlyAfterItWasLetGo) {
    renderer.set_scripted_key(SDL_SCANCODE_SPACE, true);  // cross
    renderer.set_scripted_key(SDL_SCANCODE_A, true);      // stick left: not a button
    r.pad_resync = true;
    PadState p = read();
    EXPECT_EQ(p.buttons, 0u);
    // Full left is 128 - 127 = 1. The re-sync holds back buttons but lets stick movement through
    // at once.
    EXPECT_EQ(p.lx, 1);
    EXPECT_EQ(read().buttons, 0u);
    renderer.set_scripted_key(SDL_SCANCODE_SPACE, false);
    // This read has to see the key up; without it the next press would still count as the old
    // hold.
    EXPECT_EQ(read().buttons, 0u);
    renderer.set_scripted_key(SDL_SCANCODE_SPACE, true);
    EXPECT_EQ(read().buttons, cross);
}

TEST_F(PadSampling, ConfirmOnTheSouthButtonSwapsTheTwoFaceButtons) {
    VirtualPad pad;
    drive(pad);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    // Checks SDL's own view first, so a failure below points at the mapping and not at the virtual
    // pad.
    ASSERT_TRUE(SDL_GetGamepadButton(pad.pad, SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_EQ(read().buttons, circle);
    s.confirm = true;
    now += 1000;
    EXPECT_EQ(read().buttons, cross);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(read().buttons, circle);
}

TEST_F(PadSampling, ATriggerCountsAboveTheThreshold) {
    VirtualPad pad;
    ASSERT_NE(pad.pad, nullptr) << SDL_GetError();
    PadOptions half;
    half.trigger = 0.5f;
    // Find the raw values that reach the gamepad as 16384 and 16383.
    bool above = false, below = false;
    // Half travel of the trigger lies near raw 0, and a threshold of 0.5 falls between 16383 and
    // 16384 on SDL's scale up to 32767. The scan finds the raw values that land on either side.
    for (int raw = -64; raw <= 64; ++raw) {
        pad.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, raw);
        const int value = SDL_GetGamepadAxis(pad.pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
        if (value == 16384) {
            above = true;
            EXPECT_TRUE(gamepad_code_down(pad.pad, 802, half));
        } else if (value == 16383) {
            below = true;
            EXPECT_FALSE(gamepad_code_down(pad.pad, 802, half));
        }
        EXPECT_FALSE(gamepad_code_down(pad.pad, 801, half));
    }
    // Without these two checks the test would pass even if the scan met neither value.
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);
    EXPECT_FALSE(gamepad_code_down(pad.pad, 797, half));  // names no input
    EXPECT_FALSE(gamepad_code_down(pad.pad, 40, half));
    EXPECT_FALSE(gamepad_code_down(nullptr, 769, half));
}

TEST_F(PadSampling, TheRightStickModesWithKeyboardCameraKeys) {
    VirtualPad pad;
    drive(pad);
    s.dead_zone = 0.2f;
    renderer.set_scripted_key(SDL_SCANCODE_L, true);  // camera right
    PadState p = read();
    EXPECT_EQ(p.rx, 255);  // the resting stick leaves the keyboard's value
    EXPECT_EQ(p.ry, 128);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, -32767);
    renderer.set_scripted_key(SDL_SCANCODE_L, false);
    p = read();
    EXPECT_EQ(p.rx, 1);
    // Centred again, so that the button seen in the next mode can come from the keyboard alone.
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 0);

    s.right_stick = settings::RightStick::dpad;
    renderer.set_scripted_key(SDL_SCANCODE_J, true);  // camera left
    // In this mode the camera key turns into a d-pad press and the right stick reads as centred,
    // 128, so the game does not get both.
    p = read();
    EXPECT_EQ(p.buttons & left, left);
    EXPECT_EQ(p.rx, 128);
}

TEST_F(PadSampling, KeyboardAndGamepadSticksAddUpAndClamp) {
    VirtualPad pad;
    drive(pad);
    renderer.set_scripted_key(SDL_SCANCODE_D, true);  // stick right
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    // Two full deflections to the right would pass the end of the byte, so the sum is held at 255.
    // Opposite ones cancel out: 128 + 127 - 127 = 128.
    EXPECT_EQ(read().lx, 255);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, -32767);
    EXPECT_EQ(read().lx, 128);
}

TEST_F(PadSampling, AutoConfirmPressesCircleInTheFirstEighthOfEachPeriod) {
    setenv("ZORVIK_AUTO_CONFIRM", "60", 1);
    std::vector<std::uint64_t> pressed;
    for (std::uint64_t f = 0; f < 130; ++f) {
        r.frames_presented = f;
        if (read().buttons & circle) pressed.push_back(f);
    }
    // An eighth of 60 is 7.5, cut to 7, so frames 0 to 6 of each period press. The 130 frames
    // cover the starts at 0, 60 and 120.
    EXPECT_EQ(pressed, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 60, 61, 62, 63, 64, 65, 66, 120, 121, 122,
                                                   123, 124, 125, 126}));
}

TEST_F(PadSampling, TheFreeCameraOrAMenuLeavesTheGameANeutralPad) {
    renderer.set_scripted_key(SDL_SCANCODE_SPACE, true);
    renderer.set_scripted_key(SDL_SCANCODE_F7, true);  // hide HUD: a host bind
    r.free_camera = true;
    EXPECT_EQ(read(), PadState{});
    EXPECT_TRUE(r.key_state.hide_hud);  // the resolvers still run
    r.free_camera = false;
    r.game_input = false;
    EXPECT_EQ(read(), PadState{});
    r.game_input = true;
    // Space was held the whole time and counts at once, unlike after a re-sync, where it would
    // have to be let go first.
    EXPECT_EQ(read().buttons, cross);
}

TEST_F(PadSampling, StickBytesUseTheRadialDeadZone) {
    PadOptions o;
    o.dead_zone = 0.2f;
    std::uint8_t x = 7, y = 9;
    // The length counts, not the single axes: 0.1 and 0.1 give about 0.14, below 0.2. The odd
    // starting values 7 and 9 make a write visible.
    VulkanRenderer::Impl::stick_to_bytes(o, 0.1f, 0.1f, x, y);
    EXPECT_EQ(x, 7);  // inside: nothing written
    VulkanRenderer::Impl::stick_to_bytes(o, 1.0f, 0.0f, x, y);
    EXPECT_EQ(x, 255);
    // Outside the dead zone both bytes are written, so the resting axis becomes 128 and does not
    // keep its 9.
    EXPECT_EQ(y, 128);
    VulkanRenderer::Impl::stick_to_bytes(o, -0.6f, 0.0f, x, y);
    EXPECT_EQ(x, 128 - 63);  // (0.6 - 0.2) / 0.8 = half travel
}

}  // namespace
}  // namespace zorvik::gpu
