// What is drawn over the game, on headless frames: how long notes last,
// where the prompt panel lies, and that nothing to show begins no frame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/hud_hiding.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/over_game.h"
#include "profiles/zorvik/ui/menu/overlays.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

using namespace std::chrono_literals;

// Draws the overlays over a 480 by 272 picture and checks them by their text or by the positions
// of vertices in a known colour. Tests set the global note, prompts, marker or HUD state, move
// MenuClock::now by hand and call over_game, which also checks that its result agrees with ImGui's
// frame count. Text in auto-sized windows is read after a second call. Shapes are gathered from
// the draw lists into a Box, so a changed colour makes a test find nothing.
class OverGameTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The PSP screen at one pixel per pixel.
        headless_context(480, 272);
        // Anti-aliased fill shifts the edge vertices by half a pixel and adds transparent ones,
        // which would upset the comparisons of positions.
        ImGui::GetStyle().AntiAliasedFill = false;
        MenuClock::install();
        // Otherwise the menu hint would begin frames of its own, and the tests that expect none
        // would fail.
        settings::current().menu_hint_seen = true;
    }
    // True when the call began an interface frame.
    bool over_game() {
        const int before = ImGui::GetFrameCount();
        const bool began = draw_over_game_with(OverGameView{});
        EXPECT_EQ(began, ImGui::GetFrameCount() != before);
        return began;
    }
};

TEST_F(OverGameTest, WithNothingToShowNoFrameIsBegun) {
    EXPECT_FALSE(over_game());
    // An empty prompt list and an empty note count as nothing to show, not as an empty panel.
    set_prompts({});
    show_note("");
    EXPECT_FALSE(over_game());
}

TEST_F(OverGameTest, NotesOfFortyBytesLastThreeSecondsLongerOnesSix) {
    // Each case tests the last millisecond shown and the one after it: 40 bytes are drawn at 2999
    // ms and gone at 3000, 41 bytes are drawn at 5999 ms and gone at 6000.
    const struct {
        std::size_t bytes;
        std::chrono::milliseconds last_shown;
    } cases[] = {{1, 2999ms}, {40, 2999ms}, {41, 5999ms}, {300, 5999ms}};
    for (const auto& c : cases) {
        const auto start = MenuClock::now;
        show_note(std::string(c.bytes, 'n'));
        MenuClock::now = start + c.last_shown;
        EXPECT_TRUE(over_game()) << c.bytes;
        EXPECT_TRUE(over_game()) << c.bytes;  // auto-sized windows show from their second frame
        EXPECT_EQ(drawn_text(), std::string(c.bytes, 'n'));
        MenuClock::now = start + c.last_shown + 1ms;
        EXPECT_FALSE(over_game()) << c.bytes;
        MenuClock::now += 1h;
    }
}

TEST_F(OverGameTest, ANewNoteReplacesTheShownOneAtOnce) {
    show_note(std::string(50, 'a'));
    MenuClock::now += 5s;
    show_note("bbb");
    // Seven seconds after the first note and two after the second. The new note counts its three
    // seconds from its own start, so it is still up.
    MenuClock::now += 2s;
    ASSERT_TRUE(over_game());
    ASSERT_TRUE(over_game());
    EXPECT_EQ(drawn_text(), "bbb");
}

TEST_F(OverGameTest, FivePromptsMakeAPanelFromRow171AndAHalfTo252) {
    // The panel's vertices are picked out of the draw lists by this exact colour.
    const ImU32 panel = IM_COL32(30, 52, 8, 195);
    std::vector<Prompt> five(5, Prompt{"L3", "Lock on"});
    set_prompts(five);
    ASSERT_TRUE(over_game());
    Box box;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col == panel) box.add(v.pos);
        }
    }
    EXPECT_FLOAT_EQ(box.y0, 171.5f);
    EXPECT_FLOAT_EQ(box.y1, 252.0f);
    EXPECT_FLOAT_EQ(box.x0, 0.0f);
    // The gradient's right edge is transparent at x 215.
    EXPECT_FLOAT_EQ(box.x1, 120.0f);
    set_prompts({Prompt{"L3", "Lock on"}});
    ASSERT_TRUE(over_game());
    Box one;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col == panel) one.add(v.pos);
        }
    }
    // Four prompts fewer raise the lower edge from 252 to 188, which is 16 rows for each prompt.
    EXPECT_FLOAT_EQ(one.y1, 188.0f);
}

TEST_F(OverGameTest, APromptWithoutAnIconReadsItsButtonASpaceAndTheTextFromX9) {
    const struct {
        const char* button;
        float x;
        const char* text;
    } cases[] = {{"L3", 9, "L3 Lock on"}, {"triangle", 28, "Lock on"}, {"R", 28, "Lock on"}, {"l", 9, "l Lock on"}};
    // "triangle" and "R" have icons, so the text alone starts further right at 28. "L3" and the
    // small "l" have none, so the button's name leads the text at 9.
    for (const auto& c : cases) {
        const PromptLine line = prompt_line(Prompt{c.button, "Lock on"});
        EXPECT_EQ(line.x, c.x) << c.button;
        EXPECT_EQ(std::string(line.text.begin(), line.text.end()), c.text) << c.button;
    }
    set_prompts({Prompt{"L3", "Lock on"}});
    ASSERT_TRUE(over_game());
    // Drawn in the game's look: one white quad, not the menu font's glyphs.
    EXPECT_EQ(drawn_text(), "");
    const Box white = [] {
        Box b;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
            for (const ImDrawVert& v : list->VtxBuffer) {
                if (v.col == 0xFFFFFFFFu) b.add(v.pos);
            }
        }
        return b;
    }();
    EXPECT_GE(white.x0, 9.0f);
    EXPECT_LT(white.x0, 12.0f);
    // "L3 Lock on": ten Latin advances of half the line's height.
    const int height = static_cast<int>(white.y1 - white.y0 + 0.5f);
    // The integer division is part of the rule: a height of 17 would give an advance of 8 and a
    // width of 80.
    EXPECT_FLOAT_EQ(white.width(), 10.0f * static_cast<float>(height / 2));
}

TEST_F(OverGameTest, TheHintNamesTheMenuForTwelveSecondsUntilTheMenuWasOpenedOnce) {
    settings::current().menu_hint_seen = false;
    ASSERT_TRUE(over_game());
    ASSERT_TRUE(over_game());
    EXPECT_NE(drawn_text().find("Settingsandpause"), std::string::npos) << drawn_text();
    // The hint's time runs from its first drawing. It is still up after 11990 ms and gone at
    // exactly 12000, so the limit itself is excluded as it is for notes.
    MenuClock::now += std::chrono::milliseconds(11990);
    EXPECT_TRUE(over_game());
    MenuClock::now += 10ms;
    EXPECT_FALSE(over_game());
    settings::current().menu_hint_seen = true;
    EXPECT_FALSE(over_game());
}

TEST_F(OverGameTest, AGraphicsProblemIsNotedOverTheGameButNotOverTheMenu) {
    OverGameView view;
    view.gpu_problem = "The device was lost.";
    // Drawn directly and not through over_game, which passes an empty view.
    ASSERT_TRUE(draw_over_game_with(view));
    ASSERT_TRUE(draw_over_game_with(view));
    const std::string text = drawn_text();
    EXPECT_EQ(text.rfind("GraphicsproblemThedevicewaslost.Pleasesendthelogto", 0), 0u) << text;
    // Only what the program has: the log file it writes, the System page's
    // row that opens the data folder, the Video page's compatibility row.
    for (const char* named : {"log.txtbesidetheVoskprogram", "settings.inifromthemenu'sSystem>Openthedatafolder.",
                              "Video>GPUcompatibilitymayhelp.", "Thisnotecloseswhenthemenuopens."}) {
        EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
    }
    EXPECT_EQ(text.find("Savethelog"), std::string::npos) << text;
    // The view still carries the problem, so its text can be absent only because the menu is open.
    open_menu_over_game();
    ASSERT_TRUE(draw_over_game_with(view));
    ASSERT_TRUE(draw_over_game_with(view));
    EXPECT_EQ(drawn_text().find("Graphicsproblem"), std::string::npos) << drawn_text();
}

TEST_F(OverGameTest, TheLockOnRingIsCentredOnTheMarkerInThePicture) {
    // The marker is given in fractions of the picture: 0.25 of 480 is 120, and 0.5 of 272 is 136.
    set_lock_on_marker(std::array<float, 2>{0.25f, 0.5f});
    ASSERT_TRUE(over_game());
    Box ring;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col == IM_COL32(255, 96, 64, 230)) ring.add(v.pos);
        }
    }
    // A box without points has no meaningful edges, so the test stops here if the colour was not
    // found.
    ASSERT_FALSE(ring.empty());
    // Ticks reach 1.45 r from the centre (120, 136), r = 0.55 F.
    const float reach = 1.45f * 0.55f * layer().font_size();
    EXPECT_NEAR((ring.x0 + ring.x1) / 2, 120, 0.5f);
    EXPECT_NEAR((ring.y0 + ring.y1) / 2, 136, 0.5f);
    EXPECT_NEAR(ring.x1 - 120, reach, 1.5f);
}

TEST_F(OverGameTest, OverTheRunningMenuOnlyTheNoteAndTheMenuAreDrawn) {
    // Prompts, marker and note are all set before the menu opens, so what is missing afterwards
    // was held back by the menu.
    set_prompts({Prompt{"L", "Lock on"}});
    set_lock_on_marker(std::array<float, 2>{0.5f, 0.5f});
    show_note("kept");
    open_menu_over_game();
    ASSERT_TRUE(over_game());
    ASSERT_TRUE(over_game());
    const std::string text = drawn_text();
    EXPECT_NE(text.find("kept"), std::string::npos) << text;
    EXPECT_NE(text.find("Running"), std::string::npos) << text;
    EXPECT_EQ(text.find("Lockon"), std::string::npos) << text;
    // Start closes it; the game gets its frames to itself again.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadStart, true);
    // The key event waits in ImGui's queue until the next frame begins, so setting the gamepad
    // flag after it is still in time.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    ::testing::internal::CaptureStdout();
    over_game();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadStart, false);
    EXPECT_FALSE(menu_over_game());
    EXPECT_NE(out.find("[menu] closed after 0.0 s\n"), std::string::npos) << out;
    // Closing the menu with Start returns to the game and must not count as a request to quit.
    EXPECT_FALSE(take_quit_request());
}

TEST_F(OverGameTest, TheHudNoteNamesTheChangeAndItsBindingButNotOverACapture) {
    // The HUD state is global, so it is put back both before and after the test.
    gpu::hud::reset_state();
    gpu::hud::set_hidden(true);
    ASSERT_TRUE(over_game());
    ASSERT_TRUE(over_game());  // auto-sized windows show from their second frame
    EXPECT_EQ(drawn_text(), "HUDhidden(F7)");
    OverGameView capturing;
    // The HUD note is still due at this point, but with a capture pending no frame is begun, so it
    // cannot appear in the picture.
    capturing.capture_pending = true;
    EXPECT_FALSE(draw_over_game_with(capturing));
    gpu::hud::reset_state();
    // The reset takes the note away together with the state, without waiting for its time to pass.
    EXPECT_FALSE(over_game());
}

// One skull per marker, its size the marker's factor held to 0.5 ... 3.
TEST_F(OverGameTest, CaptureSkullsAreSizedByTheMarkerWithinTheirBounds) {
    const ImU32 light = IM_COL32(255, 250, 220, 255);
    // A depth of 0.1 is raised to the factor 0.5, 2.0 is used as it is, and 10.0 is held at 3.
    const struct {
        float depth;
        float m;
    } cases[] = {{0.1f, 0.5f}, {2.0f, 2.0f}, {10.0f, 3.0f}};
    for (const auto& c : cases) {
        // The markers are drawn here without draw_over_game_with, so the test has to begin and
        // render the frame itself.
        ImGui::NewFrame();
        const game::CaptureMarker marker{100, 100, c.depth};
        draw_capture_markers(overlay_frame(OverGameView{}.picture), std::span(&marker, 1));
        ImGui::Render();
        Box box;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
            for (const ImDrawVert& v : list->VtxBuffer) {
                if (v.col == light) box.add(v.pos);
            }
        }
        // The light head reaches 2.6 m around (100, 100 - m); the jaw 2.7 m below y.
        EXPECT_NEAR(box.x1, 100 + 2.6f * c.m, 1e-3f) << c.depth;
        // With a factor of 2 the right edge lies at 105.2, the top at 100 - 2 - 5.2 = 92.8 and the
        // bottom at 105.4.
        EXPECT_NEAR(box.y0, 100 - c.m - 2.6f * c.m, 1e-3f) << c.depth;
        EXPECT_NEAR(box.y1, 100 + 2.7f * c.m, 1e-3f) << c.depth;
    }
}

}  // namespace
}  // namespace zorvik::ui::testing
