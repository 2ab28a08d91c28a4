// The Controllers screen and the controller set-up on headless menu frames
// with SDL virtual joysticks: the rows and statuses, a whole set-up saved to
// gamecontrollerdb.txt and driving the game's pad, the recording's refusals
// and axis rules, and the notes about controllers that need setting up.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/input/devices.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"
#include "tests/support/temp_folder.h"

namespace zorvik::ui::testing {
namespace {

namespace mapping = input::mapping;
using namespace std::chrono_literals;

constexpr ImGuiKey back_key = ImGuiKey_GamepadFaceDown;  // confirm is east by default

// A joystick SDL has no layout for, with its own handle to set its state.
class Joystick {
public:
    Joystick(const char* name, int buttons, int hats, int axes, SDL_JoystickType type = SDL_JOYSTICK_TYPE_UNKNOWN) {
        SDL_VirtualJoystickDesc desc;
        // Clears the descriptor and fills in its version, which SDL checks on attach. It has to
        // come before the fields are set, or it would wipe them.
        SDL_INIT_INTERFACE(&desc);
        desc.type = static_cast<Uint16>(type);
        // The product id has leading zeros, so the screens must show it padded, as 1234:00ab.
        desc.vendor_id = 0x1234;
        desc.product_id = 0x00ab;
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.naxes = static_cast<Uint16>(axes);
        desc.name = name;
        // SDL returns 0 on failure. The handle then stays null, and plug() reports the error
        // through its check of the id.
        id = SDL_AttachVirtualJoystick(&desc);
        if (id != 0) handle = SDL_OpenJoystick(id);
    }
    ~Joystick() { unplug(); }
    Joystick(const Joystick&) = delete;
    Joystick& operator=(const Joystick&) = delete;

    // Closes the handle before the device is detached, and clears both, so the destructor can run
    // after a test has unplugged the joystick without releasing anything twice.
    void unplug() {
        if (handle) SDL_CloseJoystick(handle);
        handle = nullptr;
        if (id) SDL_DetachVirtualJoystick(id);
        id = 0;
    }
    void button(int b, bool down) {
        SDL_SetJoystickVirtualButton(handle, b, down);
        // SDL keeps a virtual joystick's new state aside until the next update. Without this call
        // the button would still read as before.
        SDL_UpdateJoysticks();
    }
    void hat(Uint8 value) {
        SDL_SetJoystickVirtualHat(handle, 0, value);
        SDL_UpdateJoysticks();
    }
    void axis(int a, int value) {
        // The value must lie within -32768 to 32767, as the cast would otherwise wrap it.
        SDL_SetJoystickVirtualAxis(handle, a, static_cast<Sint16>(value));
        SDL_UpdateJoysticks();
    }

    SDL_JoystickID id = 0;
    SDL_Joystick* handle = nullptr;
};

// Runs the menu on headless frames next to real SDL joystick handling. A test plugs joysticks,
// calls pump() so that the registry learns of them, and then draws frames and presses keys.
class Controllers : public MenuFrameTest {
protected:
    void SetUp() override {
        MenuFrameTest::SetUp();
        // ImGui ignores gamepad navigation keys such as back_key unless the backend says that
        // there is a gamepad.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
        // The data folder is chosen once per process: a mapping saved by an
        // earlier test in it must not make these joysticks gamepads.
        std::filesystem::remove(input::devices::mappings_file());
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        // Comes after SDL is up and the old file is gone, so no user mapping is in force when a
        // joystick is plugged.
        input::devices::load_mappings();
        // The screen's state is shared by the whole process; an open screen or a running set-up
        // from an earlier test would carry over.
        controllers_state() = ControllersState{};
        install_controller_notes();
    }
    void TearDown() override {
        // The registry lets go of the devices first, then the joysticks are closed, and SDL is
        // shut down last, since the Joystick destructor still calls into it.
        for (SDL_JoystickID id : seen_) input::devices::removed(id);
        pads_.clear();
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        std::filesystem::remove(input::devices::mappings_file());
        MenuFrameTest::TearDown();
    }

    // The unknown kind the set-up is for: 12 buttons, 1 hat, 6 axes, with
    // its two triggers (axes 4 and 5) resting at one end.
    Joystick& unknown_pad(const char* name = "Quanto Arcade Pad") {
        Joystick& j = plug(name, 12, 1, 6);
        // Set before the first frame, so that the set-up sees -32768 as the resting position of
        // both triggers, as on hardware whose triggers do not rest at the centre.
        j.axis(4, -32768);
        j.axis(5, -32768);
        return j;
    }
    Joystick& plug(const char* name, int buttons, int hats, int axes,
                   SDL_JoystickType type = SDL_JOYSTICK_TYPE_UNKNOWN) {
        pads_.push_back(std::make_unique<Joystick>(name, buttons, hats, axes, type));
        Joystick& j = *pads_.back();
        EXPECT_NE(j.id, 0u) << SDL_GetError();
        // Noted separately because unplug() sets the joystick's own id to 0, while TearDown still
        // needs the number for the registry.
        seen_.push_back(j.id);
        return j;
    }

    // The event pump's part: the joystick registry follows SDL, and the
    // layer's filter sees every event. Returns what reached stdout.
    std::string pump(std::vector<SDL_Event>* events = nullptr) {
        ::testing::internal::CaptureStdout();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // The registry is told before the event goes to the menu's filter, which can then
            // already look the device up.
            if (e.type == SDL_EVENT_JOYSTICK_ADDED) input::devices::added(e.jdevice.which);
            if (e.type == SDL_EVENT_JOYSTICK_REMOVED) input::devices::removed(e.jdevice.which);
            send(e);
            // The caller can have the events as well, as the queue is empty afterwards and they
            // cannot be polled a second time.
            if (events) events->push_back(e);
        }
        // Text still in the stdio buffer would otherwise miss the capture and turn up in a later
        // one.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // Runs f and returns what it wrote to stdout. Unlike pump() it leaves SDL's event queue alone.
    template <typename F>
    static std::string output(F&& f) {
        ::testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // The Controls tab with the Controllers screen opened from its first row.
    void open_screen(Menu& menu) {
        menu.tab = 2;
        show(menu);
        press(menu, ImGuiKey_DownArrow);  // the first key shows the cursor
        press(menu, ImGuiKey_UpArrow);
        // rfind with position 0 matches at the start of the text and nowhere else, so this is a
        // prefix test of the focused row's help.
        ASSERT_EQ(layer().description().rfind("Every controller connected", 0), 0u) << layer().description();
        press(menu, ImGuiKey_Enter);
        ASSERT_TRUE(controllers_state().open);
    }

    // Focus moves down until the row with this help is focused.
    bool focus(Menu& menu, const std::string& help_start, int most = 12) {
        // The row focused at the start counts as well, and the last press is followed by one more
        // check: 12 presses look at 13 rows. Focus does not move up, so a row above the current
        // one is found only if the focus wraps.
        for (int i = 0; i < most; ++i) {
            if (layer().description().rfind(help_start, 0) == 0) return true;
            press(menu, ImGuiKey_DownArrow);
        }
        return layer().description().rfind(help_start, 0) == 0;
    }

    // "Set up this controller" on the open controllers screen: the set-up starts.
    void start_setup(Menu& menu) {
        // A failed ASSERT leaves just this helper. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops too.
        ASSERT_TRUE(focus(menu, "Asks for each button"));
        press(menu, ImGuiKey_Enter);
        ASSERT_TRUE(setup().active);
    }

    // Every text of a screen taller than the display: the content scrolled
    // a page at a time.
    std::string all_text(Menu& menu) {
        // One frame first, so that the content window exists and its scroll range matches what is
        // on screen now.
        show(menu);
        ImGuiWindow* content = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).find("/content_") != std::string_view::npos) content = w;
        }
        // Without a scrolling content window the frame just drawn holds all there is.
        if (content == nullptr) return drawn_text();
        std::string text;
        // Runs one page past the end, as the range is rarely a multiple of 300: with ScrollMax at
        // 700 the steps are 0, 300, 600 and 900, and ImGui limits the last to 700. Pages overlap,
        // so a text can appear twice; the result suits searches, not counts.
        for (float y = 0; y < content->ScrollMax.y + 300; y += 300) {
            ImGui::SetScrollY(content, y);
            text += show(menu);
        }
        return text;
    }

    static ControllerSetup& setup() { return controllers_state().setup; }

    // Held by pointer, so that the references plug() returns stay valid when the vector grows.
    std::vector<std::unique_ptr<Joystick>> pads_;
    std::vector<SDL_JoystickID> seen_;
};

TEST_F(Controllers, TheRowsCountWhatIsConnectedAndTheScreenSelectsTheOneToSetUp) {
    Menu menu(true);
    menu.tab = 2;
    // The text read back from a frame has no spaces, so the expected strings are written without
    // them throughout.
    EXPECT_NE(show(menu).find("ConnectedcontrollersNone"), std::string::npos) << drawn_text();
    EXPECT_TRUE(vertices_of(palette::warning).empty());
    open_screen(menu);
    std::string text = show(menu);
    EXPECT_NE(text.find("Nocontrollerisconnected."), std::string::npos) << text;
    EXPECT_NE(text.find("Layoutsyousetuparekeptin"), std::string::npos) << text;
    EXPECT_TRUE(press(menu, back_key));
    EXPECT_FALSE(controllers_state().open);

    // A known gamepad first, then the unknown one: the unknown one is chosen.
    plug("Known pad", SDL_GAMEPAD_BUTTON_COUNT, 0, SDL_GAMEPAD_AXIS_COUNT, SDL_JOYSTICK_TYPE_GAMEPAD);
    const Joystick& pad = unknown_pad();
    // Until the events are pumped the registry has not heard of the two joysticks and the row
    // would still say None.
    pump();
    EXPECT_NE(show(menu).find("Connectedcontrollers2connected,1notsetup"), std::string::npos) << drawn_text();
    EXPECT_FALSE(vertices_of(palette::warning).empty());  // the value warns
    open_screen(menu);
    // The second device is chosen over the first because it is the one without a layout.
    EXPECT_EQ(controllers_state().selected, pad.id);
    text = all_text(menu);
    // The last two entries are live readings: the hat at rest, and axis 4 at -32768, shown as
    // -1.00.
    for (const char* seen : {"KnownpadGamepad", "QuantoArcadePadNotsetup",
                             "SDLhasnolayoutforthiscontroller,soneitherthegamenorthismenureadsit.",
                             "Setupthiscontroller", "StatusNotsetup", "USBvendorandproduct1234:00ab",
                             "Inputs12buttons,6axes,1hat", "LayoutNone", "Hat0:centred", "Axis4-1.00"}) {
        EXPECT_NE(text.find(seen), std::string::npos) << seen << " in " << text;
    }
    // There is no layout of the user's to remove and no mapping to show, so neither row may
    // appear.
    EXPECT_EQ(text.find("Removemylayout"), std::string::npos) << text;
    EXPECT_EQ(text.find("Mapping"), std::string::npos) << text;

    // Choosing "Set up this controller" starts the set-up for it.
    ASSERT_TRUE(focus(menu, "Asks for each button"));
    // The press is captured, as the start of a set-up is also reported on stdout.
    const std::string said = output([&] { press(menu, ImGuiKey_Enter); });
    EXPECT_NE(said.find("[pad] setting up Quanto Arcade Pad\n"), std::string::npos) << said;
    EXPECT_TRUE(setup().active);
    text = all_text(menu);
    EXPECT_NE(text.find("SettingupQuantoArcadePad"), std::string::npos) << text;
    EXPECT_NE(text.find("Step1of20."), std::string::npos) << text;
    // Back ends the set-up and shows the list; Back again closes the screen.
    EXPECT_NE(output([&] { press(menu, back_key); }).find("[pad] setup of Quanto Arcade Pad cancelled"),
              std::string::npos);
    // The first Back ends just the set-up; the screen stays open and takes a second Back.
    EXPECT_FALSE(setup().active);
    EXPECT_TRUE(controllers_state().open);
    press(menu, back_key);
    EXPECT_FALSE(controllers_state().open);
}

TEST_F(Controllers, AFewButtonsAndNoHatMakeAJoystickThatGetsNoNoteButCanBeSetUp) {
    // Three buttons and no hat are too little to be taken for a controller, in contrast to the 12
    // buttons and a hat of unknown_pad().
    const Joystick& small = plug("Pedals", 3, 0, 2);
    EXPECT_EQ(pump().find("[pad] note:"), std::string::npos);
    Menu menu(true);
    menu.tab = 2;
    // It counts as connected, but not among the devices that are not set up, so the row has no
    // second number.
    EXPECT_NE(show(menu).find("Connectedcontrollers1connected"), std::string::npos) << drawn_text();
    EXPECT_EQ(drawn_text().find("notsetup,"), std::string::npos);
    open_screen(menu);
    std::string text;
    EXPECT_EQ(controllers_state().selected, small.id);
    text = all_text(menu);
    for (const char* seen : {"PedalsJoystick,notsetup", "SDLhasnolayoutforthisdevice.Ifitisacontroller,setitup.",
                             "Setupthiscontroller", "Inputs3buttons,2axes,0hats"}) {
        EXPECT_NE(text.find(seen), std::string::npos) << seen << " in " << text;
    }
}

TEST_F(Controllers, TheWholeSetUpIsSavedAndThenDrivesTheGamesPad) {
    settings::current().confirm = false;
    Joystick& pad = unknown_pad();
    pump();
    // The GUID is kept for the expected mapping line, since SDL derives it from the device and it
    // cannot be written out here.
    const std::optional<input::devices::Info> info = input::devices::info(pad.id);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->gamepad);
    Menu menu(true);
    menu.tab = 2;
    EXPECT_NE(show(menu).find("Connectedcontrollers1connected,1notsetup"), std::string::npos) << drawn_text();
    open_screen(menu);
    EXPECT_NE(all_text(menu).find("QuantoArcadePadNotsetup"), std::string::npos) << drawn_text();
    ASSERT_NO_FATAL_FAILURE(start_setup(menu));

    // What each of the twenty steps is answered with, then let go.
    struct Answer {
        // The defaults mean "not used": button and axis start at -1 because 0 is a valid number
        // for both, and the hat at 0, its centred value.
        int button = -1;
        Uint8 hat = 0;
        int axis = -1;
    };
    // Listed in the order the steps are asked. Hat values are SDL's direction bits, asked as up 1,
    // down 4, left 8 and right 2, so {-1, 8} at step 6 becomes dpleft:h0.8 in the saved line.
    const Answer answers[setup_step_count] = {
        {0}, {1}, {2}, {3}, {-1, 1}, {-1, 4}, {-1, 8}, {-1, 2}, {4}, {5},
        {-1, 0, 4}, {-1, 0, 5}, {6}, {7}, {8}, {9}, {-1, 0, 0}, {-1, 0, 1}, {-1, 0, 2}, {-1, 0, 3},
    };
    std::string said;
    for (std::size_t k = 0; k < setup_step_count; ++k) {
        // Checked before every answer, so that a step which did not advance is reported there and
        // not as a wrong line at the end.
        ASSERT_EQ(setup().step, k);
        ASSERT_EQ(setup().phase, SetupPhase::listening) << k;
        const Answer& a = answers[k];
        said += output([&] {
            if (a.button >= 0) pad.button(a.button, true);
            if (a.hat) pad.hat(a.hat);
            if (a.axis >= 0) pad.axis(a.axis, 32767);
            // The set-up compares one frame with the rest position: this frame sees the press, and
            // the one after the release moves on to the next step.
            frame(menu);
            if (a.button >= 0) pad.button(a.button, false);
            if (a.hat) pad.hat(0);
            // Each axis returns to its own rest position, -32768 for triggers 4 and 5 and 0 for
            // the sticks. A trigger left at 0 would not be back at rest.
            if (a.axis >= 0) pad.axis(a.axis, a.axis >= 4 ? -32768 : 0);
            frame(menu);
        });
    }
    EXPECT_NE(said.find("[pad] setup: L2: Axis 4\n"), std::string::npos) << said;
    EXPECT_NE(said.find("[pad] setup: D-pad left: Hat 0 left\n"), std::string::npos) << said;
    ASSERT_EQ(setup().phase, SetupPhase::done);
    std::string text = all_text(menu);
    EXPECT_NE(text.find("Done.Checktheanswers,thensave."), std::string::npos) << text;
    EXPECT_NE(text.find("R2Axis5"), std::string::npos) << text;
    // The focus is on the save row once the last step is done, so the Enter below saves without
    // moving first.
    EXPECT_EQ(layer().description().rfind("Saves the layout to gamecontrollerdb.txt", 0), 0u) << layer().description();

    said = output([&] { press(menu, ImGuiKey_Enter); });
    // The complete SDL mapping line. Triggers appear as a4 and a5 without a sign, because they
    // rest at one end and use the whole axis.
    const std::string line = info->guid +
                             ",Quanto Arcade Pad,a:b0,b:b1,x:b2,y:b3,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
                             "leftshoulder:b4,rightshoulder:b5,lefttrigger:a4,righttrigger:a5,back:b6,start:b7,"
                             "leftstick:b8,rightstick:b9,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Linux,";
    EXPECT_NE(said.find("[pad] mapping saved for Quanto Arcade Pad: " + line + "\n"), std::string::npos) << said;
    // The saved file is the header followed by this one line, so nothing else may have been
    // written.
    EXPECT_EQ(vosk::testing::read_test_file(input::devices::mappings_file()),
              std::string(mapping::file_header) + line + "\n");
    EXPECT_FALSE(setup().active);
    EXPECT_EQ(controllers_state().message, "Quanto Arcade Pad is set up. It now works in the game and in this menu.");
    // The layout takes effect at once, without plugging the controller in again.
    ASSERT_TRUE(SDL_IsGamepad(pad.id));
    text = all_text(menu);
    for (const char* seen : {"QuantoArcadePadGamepad", "Setupthiscontrolleragain", "Removemylayout",
                             "LayoutYours,fromgamecontrollerdb.txt", "QuantoArcadePad,a:b0,b:b1,x:b2"}) {
        EXPECT_NE(text.find(seen), std::string::npos) << seen << " in " << text;
    }

    // SDL announces the new gamepad; the renderer takes it to drive the game.
    gpu::VulkanRenderer renderer;
    // The renderer is used without a device or window. The test gives it its own settings record
    // and clock, so the reading depends on nothing outside this function.
    gpu::VulkanRenderer::Impl& r = renderer.impl();
    settings::Settings s;
    s.confirm = false;
    r.settings_record = &s;
    std::uint64_t ms = 1000;
    r.pad_clock = [&ms] { return ms; };
    std::vector<SDL_Event> events;
    // Collects the events, as the GAMEPAD_ADDED that follows the new mapping has to be handed to
    // the renderer by the test.
    pump(&events);
    for (const SDL_Event& e : events) {
        if (e.type == SDL_EVENT_GAMEPAD_ADDED) r.open_gamepad(e.gdevice.which);
    }
    ASSERT_EQ(r.gamepad_id, pad.id);
    const auto read = [&] {
        // The flag is raised just around the sample, and the clock moves 16 ms per call, so the
        // reads are spaced like frames.
        r.counted_read = true;
        r.sample_pad(false);
        r.counted_read = false;
        ms += 16;
        return r.pad;
    };
    // The first read is taken at rest, so a stuck button or a wrong trigger rest would show before
    // anything is pressed.
    EXPECT_EQ(read().buttons, 0u);
    pad.button(0, true);  // a, the south button: × with confirm on the right
    EXPECT_EQ(read().buttons, 0x4000u);
    pad.button(0, false);
    pad.hat(1);
    EXPECT_EQ(read().buttons, 0x0010u);  // D-pad up
    pad.hat(0);
    pad.axis(0, 32767);
    // The PSP's stick runs from 0 to 255, so more than 250 is almost fully right and leaves room
    // for rounding.
    EXPECT_GT(read().lx, 250);
    pad.axis(0, 0);

    // The user's line comes out again; SDL had no layout of its own for it.
    ASSERT_TRUE(focus(menu, "Takes this controller's line out"));
    said = output([&] { press(menu, ImGuiKey_Enter); });
    EXPECT_NE(said.find("[pad] mapping removed for Quanto Arcade Pad; in use until the next start"), std::string::npos)
        << said;
    EXPECT_EQ(controllers_state().message,
              "Removed from the file. The layout stays in use until Project Vosk starts again.");
    // The header stays behind when the last line is removed. SDL still holds the mapping in
    // memory, which is why the message speaks of the next start.
    EXPECT_EQ(vosk::testing::read_test_file(input::devices::mappings_file()), std::string(mapping::file_header));
}

TEST_F(Controllers, TheCopiedDetailsOfAJoystickNameNoMapping) {
    // The clipboard belongs to SDL's video part. The dummy driver provides it without a display,
    // and the hint has to be set before the initialisation to have an effect.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    const Joystick& pad = unknown_pad();
    pump();
    const std::optional<input::devices::Info> info = input::devices::info(pad.id);
    ASSERT_TRUE(info);
    Menu menu(true);
    open_screen(menu);
    // Allows 40 presses in place of the usual 12 to reach this row.
    ASSERT_TRUE(focus(menu, "Copies the name, USB ids", 40));
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(controllers_state().message, "Copied.");
    char* copied = SDL_GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied), "Controller: Quanto Arcade Pad\nUSB: 1234:00ab\nGUID: " + info->guid +
                                       "\nInputs: 12 buttons, 6 axes, 1 hat\nMapping: none\nPlatform: Linux");
    // SDL hands over a copy that the caller has to free with SDL_free.
    SDL_free(copied);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Controllers, SkippingEveryStepLeavesNothingToSaveAndBackOneStepReturnsToTheSkippedOne) {
    unknown_pad();
    pump();
    Menu menu(true);
    open_screen(menu);
    ASSERT_NO_FATAL_FAILURE(start_setup(menu));
    frame(menu);
    // The first row of a step is "Skip this one"; "Back one step" below it
    // is greyed until something was passed.
    EXPECT_EQ(layer().description(), "The controller has no such control, or it is not needed.");
    press(menu, ImGuiKey_DownArrow);
    EXPECT_EQ(layer().description(), "Asks for the previous control again.");
    // Nothing has been passed yet, so the greyed row must ignore Enter and the set-up stays on
    // step 0.
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(setup().step, 0u);
    press(menu, ImGuiKey_UpArrow);
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(setup().step, 1u);
    EXPECT_EQ(setup().message, "× (bottom): skipped");
    press(menu, ImGuiKey_DownArrow);
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(setup().step, 0u);
    // Going back takes the skipped step out of the history and clears its message, so the set-up
    // is as it was at the start.
    EXPECT_TRUE(setup().history.empty());
    EXPECT_TRUE(setup().message.empty());
    // Puts the focus back on "Skip this one", which the loop below presses without moving.
    press(menu, ImGuiKey_UpArrow);

    const std::string said = output([&] {
        // The skip row keeps the focus from step to step, so twenty presses pass all twenty steps.
        for (std::size_t k = 0; k < setup_step_count; ++k) press(menu, ImGuiKey_Enter);
    });
    EXPECT_NE(said.find("[pad] setup: Right stick, up and down: skipped\n"), std::string::npos) << said;
    ASSERT_EQ(setup().phase, SetupPhase::done);
    const std::string text = all_text(menu);
    EXPECT_NE(text.find("SaveandusethislayoutNothingrecorded"), std::string::npos) << text;
    EXPECT_NE(text.find("D-padupskippedD-paddownskipped"), std::string::npos) << text;
    EXPECT_NE(text.find("Rightstick,upanddownskipped"), std::string::npos) << text;
    // The greyed save does nothing.
    press(menu, ImGuiKey_Enter);
    EXPECT_TRUE(setup().active);
    // With nothing recorded there must not even be a file with a header.
    EXPECT_FALSE(std::filesystem::exists(input::devices::mappings_file()));
}

TEST_F(Controllers, UnpluggingDuringTheSetUpEndsItWithoutASave) {
    Joystick& pad = unknown_pad();
    pump();
    Menu menu(true);
    open_screen(menu);
    ASSERT_NO_FATAL_FAILURE(start_setup(menu));
    pad.unplug();
    // Delivers SDL's removal event to the registry; the set-up notices the missing device on the
    // next frame.
    pump();
    frame(menu);
    EXPECT_FALSE(setup().active);
    EXPECT_TRUE(controllers_state().open);
    EXPECT_EQ(controllers_state().message, "Quanto Arcade Pad was disconnected during the setup.");
    // Answers given so far are dropped, and no partial layout is written.
    EXPECT_FALSE(std::filesystem::exists(input::devices::mappings_file()));
}

// The recording on its own, fed raw snapshots.
class Recording : public ::testing::Test {
protected:
    // Starts a set-up for a made-up device without SDL. The tests call update() themselves with
    // snapshots and times, so they depend on neither hardware nor the real clock.
    void SetUp() override {
        controllers_state() = ControllersState{};
        input::devices::Info d;
        d.id = 7;
        d.name = "Pad";
        ::testing::internal::CaptureStdout();
        start_controller_setup(d);
        ::testing::internal::GetCapturedStdout();
        // Time counts from the start of the set-up, because the limit for a controller held at the
        // start is measured from there.
        at_ = s().started;
    }
    // A raw reading in the order buttons, hats, axes. The sizes of the vectors are the device's
    // counts, and later snapshots in a test have to match the rest snapshot.
    static mapping::Snapshot state(std::vector<bool> buttons, std::vector<std::uint8_t> hats,
                                   std::vector<std::int16_t> axes) {
        return {std::move(buttons), std::move(hats), std::move(axes)};
    }
    // One frame with `now`, then one back at rest.
    void answer(const mapping::Snapshot& now) {
        ::testing::internal::CaptureStdout();
        s().update(now, at_ += 16ms);
        // Returns to the rest position the set-up itself recorded, which need not be all zeros.
        // Without this second frame the step would stay in the releasing phase.
        s().update(s().rest, at_ += 16ms);
        ::testing::internal::GetCapturedStdout();
    }
    static ControllerSetup& s() { return controllers_state().setup; }
    // Moves forward by skipping and does nothing when the step is reached or passed. Skipped steps
    // leave empty answers, so they cannot clash with later ones.
    void go_to(std::uint64_t step) {
        while (s().step < step) {
            ::testing::internal::CaptureStdout();
            s().skip();
            ::testing::internal::GetCapturedStdout();
        }
    }
    ControllerSetup::TimePoint at_;
};

TEST_F(Recording, AButtonAlreadyRecordedIsRefusedAndTheStepAskedAgain) {
    const mapping::Snapshot rest = state(std::vector<bool>(12), {0}, std::vector<std::int16_t>(6));
    // The first snapshot becomes the rest position. Nothing is held in it, so the set-up starts
    // listening at once.
    s().update(rest, at_);
    ASSERT_EQ(s().phase, SetupPhase::listening);
    mapping::Snapshot held = rest;
    held.buttons[0] = true;
    answer(held);
    EXPECT_EQ(s().step, 1u);
    // Button 0 answered step 0 just above, so the same press at step 1 is a duplicate and the step
    // number must not move.
    answer(held);
    EXPECT_EQ(s().message, "Button 0 is × (bottom) already. Press another, or skip this one.");
    EXPECT_EQ(s().step, 1u);
    EXPECT_EQ(s().phase, SetupPhase::listening);
    EXPECT_TRUE(s().answers[1].empty());
    // The refused press is not an answer: the history still holds step 0 alone, and going back
    // would return there.
    EXPECT_EQ(s().history.size(), 1u);
    // While it is still held the step is not asked again.
    ::testing::internal::CaptureStdout();
    s().update(held, at_ += 16ms);
    EXPECT_EQ(s().phase, SetupPhase::releasing);
    s().update(held, at_ += 16ms);
    EXPECT_EQ(s().phase, SetupPhase::releasing);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(Recording, TriggersSticksAndHatsAreAnsweredByTheirRules) {
    // Axis 4 rests at one end, axis 5 at the other; 0 and 1 at the centre.
    const mapping::Snapshot rest = state(std::vector<bool>(4), {0}, {0, 0, 0, 0, -32768, 32767});
    s().update(rest, at_);
    struct Case {
        std::uint64_t step;
        int axis;       // moved to `value`; -1: the hat
        int value;
        const char* shown;
    };
    const Case cases[] = {
        {4, 1, -32768, "D-pad up: Axis 1 -"},  // a D-pad on axes: the negative half
        {5, -1, 3, ""},                        // a diagonal is never taken
        {5, -1, 4, "D-pad down: Hat 0 down"},
        {10, 4, 32767, "L2: Axis 4"},           // rests low and rises: not inverted
        {11, 5, -32768, "R2: Axis 5 (inverted)"},
        {16, 0, -32767, "Left stick, left and right: Axis 0 (inverted)"},
    };
    // Cases must be in ascending step order, since go_to() does not go back. Step 5 appears twice
    // because the refused diagonal leaves it open for the next case.
    for (const Case& c : cases) {
        go_to(c.step);
        ASSERT_EQ(s().step, c.step);
        mapping::Snapshot now = rest;
        if (c.axis >= 0) {
            now.axes[static_cast<std::size_t>(c.axis)] = static_cast<std::int16_t>(c.value);
        } else {
            // The value is a set of direction bits. 3 is up and right together, which names no
            // single D-pad direction.
            now.hats[0] = static_cast<std::uint8_t>(c.value);
        }
        // Cleared first, so an empty message after the diagonal shows that the input was passed
        // over without an answer or a refusal.
        s().message.clear();
        answer(now);
        EXPECT_EQ(s().message, c.shown) << c.step;
    }
    // A button does not answer a stick step.
    go_to(17);
    mapping::Snapshot pressed = rest;
    pressed.buttons[2] = true;
    answer(pressed);
    // Button 2 has not been used before, so it is passed over for being a button, not for being a
    // duplicate.
    EXPECT_EQ(s().step, 17u);
    EXPECT_EQ(s().phase, SetupPhase::listening);
}

TEST_F(Recording, TheTwoHalvesOfOneAxisAreTwoControlsAndAWholeAxisIsBoth) {
    // Axis 1 rests at the centre and so has two halves to give out; axis 2 rests at one end and
    // counts as a whole.
    const mapping::Snapshot rest = state({false}, {}, {0, 0, -32768});
    s().update(rest, at_);
    struct Case {
        std::uint64_t step;
        int axis;
        int value;
        const char* shown;
        // A taken answer moves to the next step. A refused one has to leave the step as it is, so
        // there the value equals `step`.
        std::uint64_t then;  // the step asked next
    };
    // Axis 1 is used up half by half in steps 4 and 5. Step 6 then fails on one half, and step 16,
    // which needs the whole axis, fails because a half of it is taken.
    const Case cases[] = {
        {4, 1, -32767, "D-pad up: Axis 1 -", 5},
        {5, 1, 32767, "D-pad down: Axis 1 +", 6},
        {6, 1, -32767, "Axis 1 - is D-pad up already. Press another, or skip this one.", 6},
        {10, 2, 32767, "L2: Axis 2", 11},  // resting at one end: the whole axis
        {16, 1, 32767, "Axis 1 is D-pad up already. Press another, or skip this one.", 16},
    };
    for (const Case& c : cases) {
        go_to(c.step);
        mapping::Snapshot now = rest;
        now.axes[static_cast<std::size_t>(c.axis)] = static_cast<std::int16_t>(c.value);
        answer(now);
        EXPECT_EQ(s().message, c.shown) << c.step;
        EXPECT_EQ(s().step, c.then) << c.step;
    }
    // Skipped and refused steps do not appear in the line. The D-pad halves carry their sign, -a1
    // and +a1, and the trigger is the plain a2.
    EXPECT_EQ(mapping::build("g", "Pad", s().answers, "Linux"),
              "g,Pad,dpup:-a1,dpdown:+a1,lefttrigger:a2,platform:Linux,");
}

TEST_F(Recording, AControllerHeldAtTheStartIsTakenAtRestAfterASecondAndAHalf) {
    const mapping::Snapshot held = state({true, false}, {0}, {});
    // The limit itself still waits: at 1500 ms the held button keeps the set-up in let_go, and
    // 1501 ms is the first time past it.
    s().update(held, at_ + 1500ms);
    EXPECT_EQ(s().phase, SetupPhase::let_go);
    s().update(held, at_ + 1501ms);
    ASSERT_EQ(s().phase, SetupPhase::listening);
    // The stuck button never counts as new; the other one does.
    s().update(held, at_ + 1600ms);
    EXPECT_EQ(s().phase, SetupPhase::listening);
    // Button 0 is part of the rest position now, so of the two held buttons just button 1 differs
    // from it and answers step 0.
    answer(state({true, true}, {0}, {}));
    EXPECT_EQ(mapping::describe(s().answers[0]), "Button 1");
}

TEST_F(Controllers, NotesComeOncePerTenSecondsForPressesAndAtOnceOnPlugIn) {
    const Joystick& pad = unknown_pad();
    // The plug-in itself gives a note, which starts the ten seconds that the steps below are
    // measured from.
    std::string said = pump();
    EXPECT_NE(said.find("[pad] note: Quanto Arcade Pad has no gamepad mapping\n"), std::string::npos) << said;
    EXPECT_EQ(current_note().text,
              "Unknown controller \"Quanto Arcade Pad\" does nothing yet: set it up in the menu (Esc), Controls > "
              "Controllers.");
    // Events are built by hand and sent straight to the filter, so their times are exact and SDL
    // adds none of its own.
    SDL_Event press{};
    press.type = SDL_EVENT_JOYSTICK_BUTTON_DOWN;
    press.jbutton.which = pad.id;
    SDL_Event added{};
    added.type = SDL_EVENT_JOYSTICK_ADDED;
    added.jdevice.which = pad.id;
    struct Step {
        std::chrono::milliseconds after;  // since the last step
        const SDL_Event* event;
        bool noted;
    };
    // After the plug-in note, 9999 ms is too early and 10000 ms is enough. The added event gives a
    // note at once and restarts the interval, so a press 1 ms later is silent and the one at 10001
    // ms is noted.
    const Step steps[] = {
        {9999ms, &press, false}, {1ms, &press, true}, {9999ms, &press, false},
        {0ms, &added, true},     {1ms, &press, false}, {10000ms, &press, true},
    };
    int k = 0;
    for (const Step& step : steps) {
        // The menu's clock is moved by hand; nothing waits in real time.
        MenuClock::now += step.after;
        said = output([&] { send(*step.event); });
        EXPECT_EQ(said.find("[pad] note:") != std::string::npos, step.noted) << k << ": " << said;
        ++k;
    }
    // Nothing while a set-up runs.
    MenuClock::now += 20s;
    // The clock is 20 s further on, so the interval cannot be what keeps the filter quiet here.
    setup().active = true;
    EXPECT_EQ(output([&] { send(added); }), "");
    setup().active = false;
    // At attach: the first unknown controller only.
    const Joystick& other = unknown_pad("");
    pump();
    said = output([] { note_unknown_controllers(); });
    // Two unknown controllers are connected now, but the output must be this one line.
    EXPECT_EQ(said, "[pad] note: Quanto Arcade Pad has no gamepad mapping\n");
    MenuClock::now += 20s;
    added.jdevice.which = other.id;
    said = output([&] { send(added); });
    // A controller without a name is called "a controller" in the log, and the note on screen
    // leaves out the quotation marks.
    EXPECT_EQ(said, "[pad] note: a controller has no gamepad mapping\n");
    EXPECT_EQ(current_note().text,
              "Unknown controller does nothing yet: set it up in the menu (Esc), Controls > Controllers.");
}

class Report : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    }
    void TearDown() override {
        // Skipped if the test failed before it had a joystick. As in the fixture above, the
        // registry lets go first and SDL is shut down after the joystick is closed.
        if (id_) input::devices::removed(id_);
        joy_.reset();
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        WidgetTest::TearDown();
    }
    SDL_JoystickID id_ = 0;
    std::unique_ptr<Joystick> joy_;
};

TEST_F(Report, ATriggerAtRestFillsTheLeftHalfOfItsBar) {
    joy_ = std::make_unique<Joystick>("Trigger box", 2, 1, 3);
    id_ = joy_->id;
    joy_->axis(2, -32768);
    joy_->button(1, true);
    joy_->hat(SDL_HAT_LEFTDOWN);
    // This fixture has no event pump to report the joystick to the registry; the devices are
    // listed before the report is drawn.
    input::devices::list();
    frame([&] { controller_report(id_); });
    frame([&] { controller_report(id_); });
    const std::string text = drawn_text();
    // "01" is the labels of the two button cells side by side. The hat is set to left and down,
    // and the text names down first.
    for (const char* seen : {"01", "Hat0:downleft", "Axis0+0.00", "Axis2-1.00"}) {
        EXPECT_NE(text.find(seen), std::string::npos) << seen << " in " << text;
    }
    // The held button's cell and the trigger's fill are the accent colour;
    // the fill runs from the bar's left end (5 font sizes in) to its centre.
    joy_->button(1, false);
    // Drawn again without the held button. Its cell has the accent colour too and would widen the
    // box measured below beyond the trigger's fill.
    frame([&] { controller_report(id_); });
    const Box fill = vertices_of(palette::accent);
    ASSERT_FALSE(fill.empty());
    // Computes the bar from the layout: window padding and a 16 px inset on both sides of a
    // display 1000 wide, and 5 font sizes of 20 for the label.
    const float left = px(16) + ImGui::GetStyle().WindowPadding.x;
    const float bar = left + 5 * 20;
    const float right = 1000 - ImGui::GetStyle().WindowPadding.x - px(16);
    EXPECT_NEAR(fill.x0, bar, 1.5f);
    // The axis reads -1.00, so the fill spans from the left end to the centre line. The tolerance
    // of 1.5 allows for pixel rounding.
    EXPECT_NEAR(fill.x1, (bar + right) / 2, 1.5f);
}

TEST_F(Report, AGamepadAlsoSaysWhatSDLReadsOfIt) {
    joy_ = std::make_unique<Joystick>("Mapped pad", SDL_GAMEPAD_BUTTON_COUNT, 0, SDL_GAMEPAD_AXIS_COUNT,
                                      SDL_JOYSTICK_TYPE_GAMEPAD);
    id_ = joy_->id;
    ASSERT_TRUE(SDL_IsGamepad(id_));
    // SDL tracks the state of a gamepad while it is open, so the test holds it open during the
    // frames and closes it before TearDown shuts SDL down.
    SDL_Gamepad* pad = SDL_OpenGamepad(id_);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    input::devices::list();
    frame([&] { controller_report(id_); });
    EXPECT_NE(drawn_text().find("Asagamepad:nothingheld"), std::string::npos) << drawn_text();
    joy_->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    joy_->button(SDL_GAMEPAD_BUTTON_START, true);
    joy_->axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
    frame([&] { controller_report(id_); });
    // The pressed controls are listed by SDL's mapping names, and a stick axis carries the sign of
    // its direction: -32768 on the left stick's Y axis gives lefty-.
    EXPECT_NE(drawn_text().find("Asagamepad:a,start,lefty-"), std::string::npos) << drawn_text();
    SDL_CloseGamepad(pad);
}

TEST(ControllerTexts, CountsAndIdsReadAsWords) {
    input::devices::Info d;
    // Exactly one takes the singular, while 0 below takes the plural, as in "0 hats".
    d.buttons = 1, d.axes = 1, d.hats = 1;
    EXPECT_EQ(controller_inputs(d), "1 button, 1 axis, 1 hat");
    d.buttons = 12, d.axes = 6, d.hats = 0;
    EXPECT_EQ(controller_inputs(d), "12 buttons, 6 axes, 0 hats");
    // Ids of three hex digits are padded to four: 0x45e becomes 045e.
    d.vendor = 0x45e, d.product = 0x2ea;
    EXPECT_EQ(usb_ids(d), "045e:02ea");
    // A space follows each comma, the closing one included, so the result ends in a space.
    EXPECT_EQ(spaced_mapping("03,Pad,a:b0,platform:Linux,"), "03, Pad, a:b0, platform:Linux, ");
}

}  // namespace
}  // namespace zorvik::ui::testing
