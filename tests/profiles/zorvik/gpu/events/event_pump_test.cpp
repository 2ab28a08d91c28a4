// The event pump under the test X server with SDL virtual gamepads: gamepad
// lines, host-control edges, the captured mouse and lock-on. A bare SDL
// window stands in for the renderer's; no Vulkan is needed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/input/input_script.h"
#include "profiles/zorvik/settings/settings.h"
#include "tests/profiles/zorvik/input/host/virtual_pad.h"

namespace zorvik::gpu {
namespace {

using zorvik::testing::VirtualPad;

class EventPump : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) GTEST_SKIP() << "no display: " << SDL_GetError();
        SDL_Window* window = SDL_CreateWindow("event pump", 480, 272, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        r.window = window;  // the renderer destroys it at shutdown
        r.settings_record = &s;
    }
    void TearDown() override {
        renderer.shutdown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    }

    std::string pump_output() {
        ::testing::internal::CaptureStdout();
        renderer.pump_events();
        std::fflush(stdout);
        // The joystick announcements of the device list are tested with it.
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string kept;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = std::min(out.find('\n', at), out.size() - 1);
            const std::string line = out.substr(at, end + 1 - at);
            if (line.rfind("[pad] joystick ", 0) != 0) kept += line;
            at = end + 1;
        }
        return kept;
    }

    void push_key(SDL_Keycode key, bool repeat) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.windowID = SDL_GetWindowID(r.window);
        e.key.key = key;
        e.key.repeat = repeat;
        e.key.down = true;
        SDL_PushEvent(&e);
    }

    void push_motion(SDL_MouseID which, float dx) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.windowID = SDL_GetWindowID(r.window);
        e.motion.which = which;
        e.motion.xrel = dx;
        SDL_PushEvent(&e);
    }

    settings::Settings s;
    VulkanRenderer renderer;
    VulkanRenderer::Impl& r = renderer.impl();
};

TEST_F(EventPump, WithoutAGamepadSaysKeyboardOnlyThenAnnouncesTheTestPad) {
    EXPECT_EQ(pump_output(), "[pad] no gamepad connected, keyboard only\n");
    EXPECT_EQ(renderer.stick_clicks(), 0u);
    VirtualPad pad;
    ASSERT_NE(pad.id, 0u) << SDL_GetError();
    EXPECT_EQ(pump_output(), "[pad] Vosk test pad connected; confirm on circle, right stick as camera\n");
    EXPECT_EQ(r.gamepad_id, pad.id);
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
    EXPECT_EQ(renderer.stick_clicks(), 2u);
}

TEST_F(EventPump, APadFoundAtTheFirstPumpDrivesWithTheChosenConfirmAndStick) {
    s.confirm = true;
    s.right_stick = settings::RightStick::dpad;
    VirtualPad pad;
    ASSERT_NE(pad.id, 0u) << SDL_GetError();
    EXPECT_EQ(pump_output(), "[pad] Vosk test pad connected; confirm on the south button, right stick as D-pad\n");
    // A second pad drives once a button on it is pressed.
    VirtualPad second("Second test pad");
    EXPECT_EQ(pump_output(),
              "[pad] Second test pad connected as well; it drives the game once a button on it is pressed\n");
    second.button(SDL_GAMEPAD_BUTTON_WEST, true);
    EXPECT_EQ(pump_output(), "[pad] Second test pad now drives the game\n");
    EXPECT_EQ(r.gamepad_id, second.id);
}

TEST_F(EventPump, APadsNameIsLoggedWithItsControlCharactersEscaped) {
    VirtualPad pad("Pad\x1b[2J\a\xc2\x9b" "9");
    ASSERT_NE(pad.id, 0u) << SDL_GetError();
    EXPECT_EQ(pump_output(), "[pad] Pad\\x1B[2J\\x07\\u009B9 connected; confirm on circle, right stick as camera\n");
}

TEST_F(EventPump, TheInputScriptsPadTakesOverAndKeepsControlUntilItGoes) {
    VirtualPad pad;
    ASSERT_NE(pad.id, 0u) << SDL_GetError();
    EXPECT_EQ(pump_output(), "[pad] Vosk test pad connected; confirm on circle, right stick as camera\n");
    auto script = std::make_unique<VirtualPad>("Quilby input script");
    ASSERT_NE(script->id, 0u) << SDL_GetError();
    EXPECT_EQ(pump_output(), "[pad] Quilby input script connected; confirm on circle, right stick as camera\n");
    EXPECT_EQ(r.gamepad_id, script->id);
    EXPECT_EQ(renderer.gamepad(), r.gamepad);
    // Neither the pad it replaced nor one connected later takes over on a press.
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(pump_output(), "");
    VirtualPad late("Late test pad");
    EXPECT_EQ(pump_output(), "[pad] Late test pad connected as well; it drives the game once a button on it is pressed\n");
    late.button(SDL_GAMEPAD_BUTTON_EAST, true);
    EXPECT_EQ(pump_output(), "");
    EXPECT_EQ(r.gamepad_id, script->id);
    // The script's pad goes: the first pad still open drives again.
    const SDL_JoystickID gone = script->id;
    script.reset();
    EXPECT_EQ(pump_output(),
              "[pad] gamepad disconnected\n[pad] Vosk test pad connected; confirm on circle, right stick as camera\n");
    EXPECT_EQ(r.gamepad_id, pad.id);
    for (const auto& g : r.gamepads) EXPECT_NE(g.id, gone);
    EXPECT_EQ(r.gamepads.size(), 2u);
}

TEST_F(EventPump, APadThatDoesNotDriveGoesQuietlyAndTheLastOneLeavesTheKeyboard) {
    auto pad = std::make_unique<VirtualPad>();
    ASSERT_NE(pad->id, 0u) << SDL_GetError();
    auto second = std::make_unique<VirtualPad>("Second test pad");
    pump_output();
    ASSERT_EQ(r.gamepad_id, pad->id);
    second.reset();
    EXPECT_EQ(pump_output(), "");
    EXPECT_EQ(r.gamepads.size(), 1u);
    pad.reset();
    EXPECT_EQ(pump_output(), "[pad] gamepad disconnected\n[pad] no gamepad connected, keyboard only\n");
    EXPECT_EQ(renderer.gamepad(), nullptr);
    EXPECT_TRUE(r.gamepads.empty());
}

TEST_F(EventPump, AHeldHostControlKeyTogglesOnce) {
    renderer.set_scripted_key(SDL_SCANCODE_F7, true);  // hide HUD
    int toggles = 0;
    for (int i = 0; i < 5; ++i) {
        renderer.pump_events();
        toggles += renderer.take_hide_hud_toggle();
    }
    EXPECT_EQ(toggles, 1);
    renderer.set_scripted_key(SDL_SCANCODE_F7, false);
    renderer.pump_events();
    renderer.set_scripted_key(SDL_SCANCODE_F7, true);
    renderer.pump_events();
    EXPECT_TRUE(renderer.take_hide_hud_toggle());

    // F3 held down: key repeats do not toggle the overlay again.
    r.overlay_ready = true;
    push_key(SDLK_F3, false);
    push_key(SDLK_F3, true);
    push_key(SDLK_F3, true);
    renderer.pump_events();
    EXPECT_TRUE(r.overlay_shown);
    // A menu that consumes F3 keeps it.
    renderer.set_event_hook([](const SDL_Event& e) { return e.type == SDL_EVENT_KEY_DOWN; });
    push_key(SDLK_F3, false);
    renderer.pump_events();
    EXPECT_TRUE(r.overlay_shown);
}

TEST_F(EventPump, MouseMotionFromATouchScreenNeverTurnsTheCamera) {
    renderer.set_scripted_input(true);  // captures the pointer without focus
    renderer.pump_events();
    ASSERT_TRUE(r.pointer_captured);
    push_motion(SDL_TOUCH_MOUSEID, 40.0f);
    renderer.pump_events();
    EXPECT_EQ(renderer.take_mouse_motion().dx, 0.0f);
    push_motion(0xFFFFFF00u, 12.0f);  // the input script's mouse
    renderer.pump_events();
    EXPECT_EQ(renderer.take_mouse_motion().dx, 12.0f);
    EXPECT_EQ(renderer.take_mouse_motion().dx, 0.0f);  // taking clears it
    // A menu that wants the pointer frees it.
    renderer.set_pointer_free(true);
    renderer.pump_events();
    EXPECT_FALSE(r.pointer_captured);
}

TEST_F(EventPump, ALockOnKeyChordGivesOnePressOnRelease) {
    renderer.set_scripted_key(SDL_SCANCODE_T, true);
    for (int i = 0; i < 3; ++i) {
        renderer.pump_events();
        EXPECT_FALSE(renderer.take_lock_on_press()) << i;
    }
    renderer.set_scripted_key(SDL_SCANCODE_T, false);
    renderer.pump_events();
    EXPECT_TRUE(renderer.take_lock_on_press());
    renderer.pump_events();
    EXPECT_FALSE(renderer.take_lock_on_press());
}

TEST_F(EventPump, APadLockOnUsedWithAnotherButtonGivesNoPress) {
    VirtualPad pad;
    ASSERT_NE(pad.id, 0u) << SDL_GetError();
    pump_output();
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);  // lock on: Pad R3
    renderer.pump_events();
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    renderer.pump_events();
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
    renderer.pump_events();
    EXPECT_FALSE(renderer.take_lock_on_press());
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
    renderer.pump_events();
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);
    renderer.pump_events();
    EXPECT_TRUE(renderer.take_lock_on_press());
}

TEST_F(EventPump, AQuitRequestEndsThePump) {
    EXPECT_TRUE(renderer.pump_events());
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
    EXPECT_FALSE(renderer.pump_events());
    EXPECT_TRUE(renderer.quit_requested());
    EXPECT_FALSE(renderer.pump_events());
}

// The pump ticks the input script only until the menu layer ticks it from
// its own frames; ticking from both ran every step twice as early. Each test
// runs in a process of its own, so the script starts afresh in each.
TEST(EventPumpScript, TicksTheScriptOnlyWhileNoMenuLayerDoes) {
    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "the layer ticks" : "no layer");
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        EXPECT_EXIT(
            {
                setenv("ZORVIK_INPUT_SCRIPT", "3:quit", 1);
                if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) std::_Exit(2);
                settings::Settings s;
                VulkanRenderer renderer;
                renderer.impl().window = SDL_CreateWindow("event pump", 480, 272, 0);
                renderer.impl().settings_record = &s;
                ::zorvik::ui::script::set_layer_ticks(layer);
                int pumped = 0;
                while (pumped < 10 && renderer.pump_events()) ++pumped;
                renderer.shutdown();
                // The quit step is due on the third tick.
                std::_Exit(pumped);
            },
            ::testing::ExitedWithCode(layer ? 10 : 2), "");
    }
}

}  // namespace
}  // namespace zorvik::gpu
