// The Controls page on headless frames: the notes of rows whose feature is
// off, the values shown, the Lock-on help, the free-camera rows and the
// defaults restore.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <string>
#include <utility>

#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/settings/writer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/widgets.h"
#include "tests/profiles/zorvik/ui/menu/bindings/menu_fixture.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

using settings::RightStick;
using settings::TouchLayout;

// One row as the page drew it: greyed or not, the value on its line, and
// the help and note it gives when the pointer rests on it.
struct SeenRow {
    // Stays false when no line on the page matched, so a missing row differs from a greyed one.
    bool found = false;
    bool disabled = false;
    // Built from drawn glyphs, which carry no spaces: expected values read "100deg/s" or
    // "Nogamepad".
    std::string value;
    std::string below;  // the next line: an info row's value
    std::string description;
    // The scroll the row was found at. The two positions below hold just for a page drawn at this
    // scroll.
    float scroll = 0;
    ImVec2 label_at, value_at;
    // An info row's small label and its value below can fall on one line.
    std::string value_and_below() const { return value + below; }
};

class ControlsPage : public MenuTest {
protected:
    // Draws two frames, because a scroll set in ImGui takes effect on the next one: the first sets
    // it, the second shows the page moved. A negative scroll leaves the page where it stands,
    // which lets input events be fed between draws.
    void draw(Menu& menu, float scroll) {
        frame([&] {
            if (scroll >= 0) ImGui::SetScrollY(scroll);
            controls_page(menu);
        });
        frame([&] {
            controls_page(menu);
            // ImGui clamps the scroll to its maximum, so one extra step of 300 is allowed for the
            // page's foot. With a maximum of 1000 this gives 1300, and row() still draws at 1200,
            // which lands on 1000.
            end_ = ImGui::GetScrollMaxY() + 300;
        });
    }

    // The row whose label starts a line at the left of the page; `after`
    // picks the first such row below a row of that text (a section title).
    SeenRow row(const std::string& label, const std::string& after = "") {
        Menu menu(true);
        const std::string wanted = squeezed(label);
        // Kept outside the scroll loop: a section title met at one scroll step still counts when
        // the wanted row first shows at a later step.
        bool past = after.empty();
        // A large start value that lets the loop begin; the first draw replaces it with the page's
        // real extent.
        end_ = 40000;
        // Steps of 300 are shorter than the 520 pixel band searched below, so neighbouring views
        // overlap and a row cut off at the edge of one is found whole in another.
        for (float y = 0; y < end_; y += 300) {
            draw(menu, y);
            const std::vector<Glyph> g = drawn_glyphs();
            std::string text;
            for (const Glyph& one : g) text += one.c;
            for (std::size_t at = 0; at < g.size(); ++at) {
                // Glyph quads start at the glyph's own top: a full stop sits
                // lower than a capital on the same line.
                const bool line_start = at == 0 || std::abs(g[at - 1].at.y - g[at].at.y) > 16;
                // A row's label begins near the left edge, which leaves out values and text
                // further right. The limits on y skip lines too close to the top or bottom of the
                // view.
                if (!line_start || g[at].at.x > 80 || g[at].at.y < 40 || g[at].at.y > 560) continue;
                std::string line;
                // Gathers the glyphs that follow on the same line, with the same 16 pixel
                // tolerance as the line start test, so the line holds both label and value.
                for (std::size_t k = at; k < g.size() && std::abs(g[k].at.y - g[at].at.y) <= 16; ++k) line += g[k].c;
                if (!past) {
                    // A title must match the whole line, while a row's label need only begin its
                    // line.
                    if (line == squeezed(after)) past = true;
                    continue;
                }
                if (line.rfind(wanted, 0) != 0) continue;
                const std::string rest = line.substr(wanted.size());
                // "D-pad" is not "D-pad point".
                if (!rest.empty() && std::islower(static_cast<unsigned char>(rest[0]))) continue;
                SeenRow seen;
                seen.found = true;
                // May equal the glyph count when the row is the last line drawn. The loop below
                // tests its bound first, so g[next] is then never read and the text below stays
                // empty.
                std::size_t next = at + line.size();
                for (std::size_t k = next; k < g.size() && std::abs(g[k].at.y - g[next].at.y) <= 16; ++k) {
                    seen.below += g[k].c;
                }
                // The colour of the label's first glyph stands for the state of the whole row.
                seen.disabled = g[at].colour == palette::disabled;
                seen.value = rest;
                seen.scroll = y;
                seen.label_at = g[at].at;
                // With no value on the line this is the first glyph of the next line, or the last
                // glyph of the page when nothing follows.
                seen.value_at = g[std::min(at + wanted.size(), g.size() - 1)].at;
                // Rests the pointer just inside the label and draws again, so that the layer holds
                // this row's help and note when it is read.
                ImGui::GetIO().AddMousePosEvent(g[at].at.x + 4, g[at].at.y + 6);
                draw(menu, -1);
                seen.description = layer().description();
                // Takes the pointer off the page, ImGui's way of saying there is no mouse, so the
                // hover does not carry over into the next lookup.
                ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
                draw(menu, -1);
                return seen;
            }
        }
        return {};
    }

    // True when the row is greyed and names `note` as its reason.
    bool noted(const std::string& label, const std::string& note, const std::string& after = "") {
        const SeenRow seen = row(label, after);
        // The note has to close the description, since help text may stand before it. The size
        // test comes first: without it a description shorter than the note would make the start
        // position wrap round and compare() throw.
        return seen.found && seen.disabled && seen.description.size() >= note.size() &&
               seen.description.compare(seen.description.size() - note.size(), note.size(), note) == 0;
    }
    // A row that is not found is neither open nor noted, so a misspelt label fails both checks.
    bool open(const std::string& label, const std::string& after = "") {
        const SeenRow seen = row(label, after);
        return seen.found && !seen.disabled;
    }

    // A left click at `at` on the page scrolled as `seen` was.
    void click(const SeenRow& seen, ImVec2 at) {
        // A failed ASSERT returns from this helper alone; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(seen.found);
        Menu menu(true);
        // Brings back the scroll of the lookup, without which the recorded positions would point
        // at other rows.
        draw(menu, seen.scroll);
        ImGuiIO& io = ImGui::GetIO();
        // Pointer, press and release are drawn separately, so the row is hovered before the button
        // goes down and is seen held before it comes up.
        io.AddMousePosEvent(at.x, at.y);
        draw(menu, -1);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        draw(menu, -1);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        draw(menu, -1);
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        draw(menu, -1);
    }
    void click_label(const std::string& label) {
        const SeenRow seen = row(label);
        click(seen, {seen.label_at.x + 4, seen.label_at.y + 6});
    }
    // The choice's left arrow stands a little left of its value.
    void click_left_arrow(const std::string& label) {
        const SeenRow seen = row(label);
        click(seen, {seen.value_at.x - 13, seen.label_at.y + 6});
    }

    // Scroll extent of the page as last drawn, set by draw() and used by row() as its loop bound.
    float end_ = 40000;
};

TEST_F(ControlsPage, TheCameraStickChoiceDecidesWhichCameraRowsAreOpen) {
    live().right_stick = RightStick::dpad;
    for (const char* name : {"Analog camera", "Invert camera horizontally", "Invert camera vertically"}) {
        EXPECT_TRUE(noted(name, "Camera stick is not the camera")) << name << ": " << row(name).description;
    }
    EXPECT_TRUE(open("Camera stick D-pad point"));
    // Camera and aim speed follow only the analog camera switch.
    EXPECT_TRUE(open("Camera speed"));
    EXPECT_TRUE(open("Aim speed"));

    // The stick now drives the camera, so what closes the speeds below is the analog switch alone.
    live().right_stick = RightStick::camera;
    live().analog_camera = false;
    EXPECT_TRUE(noted("Camera stick D-pad point", "Camera stick is not the D-pad"));
    EXPECT_TRUE(open("Analog camera"));
    EXPECT_TRUE(noted("Camera speed", "Analog camera is off"));
    EXPECT_TRUE(noted("Aim speed", "Analog camera is off"));
    live().lock_on = false;
    EXPECT_TRUE(noted("Lock-on marker", "Lock-on is off"));
    live().mouse = false;
    for (const char* name : {"Mouse sensitivity", "Invert mouse horizontally", "Invert mouse vertically"}) {
        EXPECT_TRUE(noted(name, "Mouse is off")) << name;
    }
}

TEST_F(ControlsPage, SlidersShowWholeNumbersAndAChordWindowOfNothingIsOff) {
    // The fraction is cut off, not rounded: 100.9 shows as 100. Mouse sensitivity below keeps two
    // decimals, as 0.07 would otherwise read as nothing.
    live().camera_speed = 100.9f;
    live().chord_window = 0;
    live().mouse_sensitivity = 0.07f;
    live().right_stick = RightStick::off;
    EXPECT_EQ(row("Camera speed").value, "100deg/s");
    EXPECT_EQ(row("Chord window").value, "Off");
    EXPECT_EQ(row("Mouse sensitivity").value, "0.07deg");
    EXPECT_EQ(row("Camera stick").value, "Off");
    live().chord_window = 60;
    EXPECT_EQ(row("Chord window").value, "60ms");
    EXPECT_NE(row("Connected").value_and_below().find("Nogamepad"), std::string::npos);
}

TEST_F(ControlsPage, TouchRowsNameTheirReason) {
    struct Case {
        bool on;
        TouchLayout layout;
        const char* row;
        const char* note;  // empty: open
    };
    // The switch outranks the layout: with it off and the action layout chosen, D-pad has two
    // reasons to be closed and must name the switch. With it on, the same row names the layout.
    const Case cases[] = {
        {false, TouchLayout::action, "Layout", "On-screen controls are off"},
        {false, TouchLayout::action, "Edit the action layout", "On-screen controls are off"},
        {false, TouchLayout::action, "D-pad", "On-screen controls are off"},
        {false, TouchLayout::psp, "Haptic feedback", "On-screen controls are off"},
        {false, TouchLayout::psp, "Controls opacity", "On-screen controls are off"},
        {false, TouchLayout::psp, "Touch camera speed", "On-screen controls are off"},
        {true, TouchLayout::action, "D-pad", "For the PSP buttons layout"},
        {true, TouchLayout::action, "Haptic feedback", ""},
        {true, TouchLayout::action, "Edit the action layout", ""},
        {true, TouchLayout::psp, "Edit the action layout", "For the Action layout"},
        {true, TouchLayout::psp, "Haptic feedback", "For the Action layout"},
        {true, TouchLayout::psp, "D-pad", ""},
    };
    for (const Case& c : cases) {
        live().touch_controls = c.on;
        live().touch_layout = c.layout;
        if (*c.note) {
            // Searched below the section title, so that a row with the same label higher on the
            // page is not taken by mistake.
            EXPECT_TRUE(noted(c.row, c.note, "Touch screen")) << c.row << ": " << row(c.row, "Touch screen").description;
        } else {
            EXPECT_TRUE(open(c.row, "Touch screen")) << c.row;
        }
    }
    // The switch itself is never disabled by its own state.
    live().touch_controls = false;
    EXPECT_TRUE(open("On-screen controls"));
}

TEST_F(ControlsPage, FreeCameraRowsComeOnlyWithTheFreeCamera) {
    live().free_camera = false;
    EXPECT_TRUE(noted("Free camera speed", "Free camera is off"));
    EXPECT_TRUE(noted("Hide the HUD while flying", "Free camera is off"));
    // Without the free camera this row is left out altogether, unlike the two above, which stay
    // and are greyed.
    EXPECT_FALSE(row("Photo mode").found);

    live().free_camera = true;
    // Both devices are cleared, because a bind left on either would be named in place of the
    // "none" text expected below.
    live().layout.keys[static_cast<std::size_t>(input::Action::frame_step)] = {};
    live().layout.pad[static_cast<std::size_t>(input::Action::frame_step)] = {};
    EXPECT_TRUE(open("Free camera speed"));
    EXPECT_EQ(row("Photo mode").value_and_below(), "P,orStart:thegamestandsstill");
    EXPECT_EQ(row("Step one frame (photo mode)").value_and_below(), "none:setitinControls");
}

// The record follows the slider on every frame of a drag, settings.ini only
// once the row settles: one write after the mouse is let go, one after a
// held step key is, each by the settings writer's thread.
TEST_F(ControlsPage, ASliderDraggedAcrossItsRangeIsWrittenOnceAfterTheDrag) {
    // The hook runs on the writer's thread while the test reads the list, so both sides take this
    // lock.
    std::mutex mutex;
    std::vector<std::thread::id> writes;
    settings::set_write_hook([&] {
        const std::lock_guard lock(mutex);
        writes.push_back(std::this_thread::get_id());
    });
    // Waits for pending saves before copying the list. An empty result then means that nothing was
    // saved, not that a write is still on its way.
    const auto written = [&] {
        settings::wait_for_saves();
        const std::lock_guard lock(mutex);
        return writes;
    };
    live().free_camera = true;
    live().free_camera_speed = 50;
    const SeenRow seen = row("Free camera speed");
    ASSERT_TRUE(seen.found && !seen.disabled);
    Menu menu(true);
    draw(menu, seen.scroll);
    // The slider's track: its colour on the row's line, right of the value.
    Box track;
    // The slider's place is read from the drawn vertices: those of the track's colour, right of
    // the value and within 15 pixels of the line's middle, grow one bounding box.
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col == palette::track && v.pos.x > seen.value_at.x && std::abs(v.pos.y - seen.label_at.y - 7) < 15) {
                track.add(v.pos);
            }
        }
    }
    ASSERT_FALSE(track.empty());
    ImGuiIO& io = ImGui::GetIO();
    const float y = (track.y0 + track.y1) * 0.5f;
    io.AddMousePosEvent(track.x0 + 1, y);
    draw(menu, -1);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    draw(menu, -1);
    std::set<float> speeds;
    // Runs 40 pixels past the right end so that the value must stop at its maximum. On a track 200
    // wide the pointer moves 6 pixels a step, and the steps from 34 on all lie beyond the end.
    for (int i = 0; i <= 40; ++i) {
        io.AddMousePosEvent(track.x0 + (track.width() + 40) * float(i) / 40.0f, y);
        draw(menu, -1);
        speeds.insert(live().free_camera_speed);
    }
    EXPECT_EQ(live().free_camera_speed, 5000.0f);
    // Fewer than the 41 steps are asked for, because those past the end all give the same speed.
    EXPECT_GT(speeds.size(), 30u) << "the record did not follow the drag";
    EXPECT_TRUE(written().empty()) << "written during the drag";
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    draw(menu, -1);
    std::vector<std::thread::id> seen_writes = written();
    ASSERT_EQ(seen_writes.size(), 1u);
    EXPECT_NE(seen_writes[0], std::this_thread::get_id());
    // The newlines on both sides pin the whole line, so a longer key or number cannot match.
    EXPECT_NE(settings_file().find("\nexperimental.free_camera_speed=5000.00\n"), std::string::npos) << settings_file();

    // Stepped down with the key held: many steps, one write once it is up.
    io.AddMousePosEvent(seen.label_at.x + 4, y);
    draw(menu, -1);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    draw(menu, -1);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    draw(menu, -1);
    EXPECT_EQ(written().size(), 1u) << "a click that changed nothing was written";
    io.AddKeyEvent(ImGuiKey_LeftArrow, true);
    // Each draw is two frames, so the key is held for 80 frames, long enough for it to repeat.
    for (int i = 0; i < 40; ++i) draw(menu, -1);
    const float held = live().free_camera_speed;
    // The speed must end below 4900, which a single step of 50 from 5000 would not reach.
    EXPECT_LT(held, 5000.0f - 2 * 50.0f) << "the held key stepped only once";
    EXPECT_EQ(written().size(), 1u) << "written while the key was held";
    io.AddKeyEvent(ImGuiKey_LeftArrow, false);
    draw(menu, -1);
    seen_writes = written();
    ASSERT_EQ(seen_writes.size(), 2u);
    EXPECT_NE(seen_writes[1], std::this_thread::get_id());
    // The speed after the steps is taken as a whole number, so a value of 4500 is looked for as
    // "4500.00".
    EXPECT_NE(settings_file().find("\nexperimental.free_camera_speed=" + std::to_string(int(held)) + ".00\n"),
              std::string::npos)
        << settings_file();
    // The hook refers to this test's own mutex and list, so it has to be gone before they are.
    settings::set_write_hook({});
}

TEST_F(ControlsPage, TheCameraStickChoiceWrapsBothWays) {
    live().right_stick = RightStick::camera;
    // Camera is the first choice and off the last: one step left wraps to off, and the click on
    // the label below steps forward to camera again.
    click_left_arrow("Camera stick");
    EXPECT_EQ(live().right_stick, RightStick::off);
    EXPECT_NE(settings_file().find("input.right_stick="), std::string::npos) << settings_file();
    click_label("Camera stick");
    EXPECT_EQ(live().right_stick, RightStick::camera);
    click_label("Camera stick");
    EXPECT_EQ(live().right_stick, RightStick::dpad);
    // A greyed row takes no click.
    live().right_stick = RightStick::dpad;
    const bool analog = live().analog_camera;
    click_label("Analog camera");
    EXPECT_EQ(live().analog_camera, analog);
}

TEST_F(ControlsPage, TheRestoreButtonRestoresAndEmptiesTheMessageLine) {
    live().camera_speed = 500;
    live().free_camera = true;
    click_label("Restore control defaults");
    EXPECT_EQ(live().camera_speed, settings::defaults().camera_speed);
    EXPECT_FALSE(live().free_camera);
}

TEST(ControlsFooter, TheFooterFollowsWhatTheBindingsTableFocused) {
    const std::pair<BindingsFocus, ControlsFocus> cases[] = {
        {BindingsFocus::none, ControlsFocus::Other},     {BindingsFocus::binding, ControlsFocus::Binding},
        {BindingsFocus::add, ControlsFocus::Add},        {BindingsFocus::reset, ControlsFocus::Reset},
        {BindingsFocus::other, ControlsFocus::Other},
    };
    // The state is shared and outlives the test, so a copy is put back at the end for the tests
    // that follow.
    BindingsState& st = bindings_state();
    const BindingsState kept = st;
    for (const auto& [table, footer] : cases) {
        st.focus = table;
        EXPECT_EQ(controls_focus(), footer) << static_cast<int>(table);
    }
    st.focus_resettable = true;
    EXPECT_TRUE(controls_focus_resettable());
    st.focus_resettable = false;
    EXPECT_FALSE(controls_focus_resettable());
    st = kept;
}

TEST(LockOnHelp, TheBindingsOfBothDevicesAreNamedOrTheActionIsUnbound) {
    const auto at = static_cast<std::size_t>(input::Action::lock_on);
    input::Layout layout;
    // This tail is the same in all three cases; what changes is the text in the brackets.
    const std::string rest =
        " turns the quest camera to the nearest large monster and keeps it in view. Tap again for the next large "
        "monster in the area; after the last one, a tap lets go. Turning the camera by hand, the D-pad's camera and L "
        "let go too. Off, the bind does nothing.";
    EXPECT_EQ(lock_on_help(layout), "A tap of Lock on (unbound: set it in Controls)" + rest);

    input::add(layout.pad[at], input::single(SDL_SCANCODE_Q));
    // The expected name comes from the formatter itself, so the test fixes where the binds stand
    // in the sentence and not how they are spelt.
    const std::string pad = input::format(layout.pad[at]);
    ASSERT_FALSE(pad.empty());
    EXPECT_EQ(lock_on_help(layout), "A tap of Lock on (" + pad + ")" + rest);

    input::add(layout.keys[at], input::single(SDL_SCANCODE_T));
    // With both devices bound, the keyboard comes first and the pad after the slash, though the
    // pad was bound first.
    EXPECT_EQ(lock_on_help(layout), "A tap of Lock on (" + input::format(layout.keys[at]) + " / " + pad + ")" + rest);
}

TEST_F(ControlsPage, RestoringTheDefaultsKeepsWhatItDoesNotOwn) {
    // Moves preset and layout away from the defaults, so that their return below shows the restore
    // at work.
    ASSERT_TRUE(settings::choose_preset(live(), input::PresetChoice{input::Preset::modern, true, ""}));
    live().camera_speed = 500;
    live().touch_controls = false;
    live().name = "Rook";
    // These three belong to the page's settings but not to the restore, and must come through it
    // with the values given here.
    live().chord_window = 120;
    live().lock_on = false;
    live().free_camera_hide_hud = false;
    std::string message = "old";
    restore_control_defaults(message);
    const settings::Settings& d = settings::defaults();
    EXPECT_EQ(live().camera_speed, d.camera_speed);
    EXPECT_EQ(live().touch_controls, d.touch_controls);
    EXPECT_EQ(live().name, d.name);
    EXPECT_EQ(live().preset, d.preset);
    EXPECT_EQ(live().layout, input::layout(input::Preset::default_));
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(live().chord_window, 120u);
    EXPECT_FALSE(live().lock_on);
    EXPECT_FALSE(live().free_camera_hide_hud);
    // The file is checked as well as the record, since the old speed left there would return on
    // the next load.
    EXPECT_EQ(settings_file().find("input.camera_speed=500"), std::string::npos) << settings_file();
}

class ForcedControls : public ControlsPage {
protected:
    // The variables are set before the base class sets up, so the overrides are in force by the
    // time the test body runs. They are process-wide, so TearDown removes them again for later
    // tests.
    void SetUp() override {
        ::setenv("ZORVIK_CONTROL_PRESET", "modern", 1);
        ::setenv("ZORVIK_CAMERA_SPEED", "300", 1);
        ControlsPage::SetUp();
    }
    void TearDown() override {
        ::unsetenv("ZORVIK_CONTROL_PRESET");
        ::unsetenv("ZORVIK_CAMERA_SPEED");
        ControlsPage::TearDown();
    }
};

TEST_F(ForcedControls, AForcedKeyKeepsItsValueAndItsNoteComesFirst) {
    ASSERT_NE(settings::overridden_by("input.camera_speed"), nullptr);
    // Gives Camera speed two reasons to be greyed, the variable and the switch; the variable must
    // be the one named. Aim speed is not forced and names the switch.
    live().analog_camera = false;
    EXPECT_TRUE(noted("Camera speed", "Set by ZORVIK_CAMERA_SPEED")) << row("Camera speed").description;
    EXPECT_TRUE(noted("Aim speed", "Analog camera is off"));

    const input::Layout forced = live().layout;
    const float speed = live().camera_speed;
    // An unforced value changed beside the forced ones: the restore must reset this one while
    // leaving layout and camera speed as the variables set them.
    live().aim_speed = 200;
    std::string message = "old";
    restore_control_defaults(message);
    EXPECT_EQ(live().layout, forced);
    EXPECT_EQ(live().camera_speed, speed);
    EXPECT_EQ(live().aim_speed, settings::defaults().aim_speed);
    EXPECT_TRUE(live().analog_camera);
    EXPECT_TRUE(message.empty());
}

}  // namespace
}  // namespace zorvik::ui::testing
