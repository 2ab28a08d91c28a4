// The in-game menu on headless frames: the tab it opens on and remembers,
// the leaving rules, and the confirmation dialog up to quitting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/settings/writer.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/menu/control_presets.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

// Drives Menu objects, and in one test the modal run_menu loop, through headless frames with
// injected key events. The results are read from the menu's own fields, from the text of the drawn
// glyphs and from the settings file. The settings, menu_screens(), data_screens() and
// menu_memory() live outside a Menu, so a test sets them up around it and can carry them from one
// Menu to the next. A key event queued before a frame takes effect in a frame after it, which
// makes the number and order of frames part of each test. Glyphs carry no spaces, so expected
// texts are written without them.
class MenuTest : public MenuFrameTest {
protected:
    // settings_file() waits for the writer before it gives the path, so a save still under way is
    // finished before the file is opened. A missing file reads as an empty string.
    std::string settings_text() const {
        std::ifstream in(settings_file());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST(MenuTabs, TheRememberedTabIsTheNameThatMatchesIgnoringCase) {
    const struct {
        const char* name;
        int tab;
    } cases[] = {{"SYSTEM", 5}, {"system", 5}, {"Audio", 1}, {"qol", 6}, {"Debug", 7}, {"", 0}, {"sound", 0}};
    // Case does not matter, but the whole name has to match: the empty string and the unknown
    // "sound" both fall back to 0, the Video tab.
    for (const auto& c : cases) EXPECT_EQ(tab_index_of(c.name), c.tab) << c.name;
}

TEST_F(MenuTest, MenuTabInCapitalsOpensOnSystem) {
    settings::current().menu_tab = "SYSTEM";
    // The remembered name is read while the Menu is built, so the setting has to be in place
    // first; tab is 5 before any frame runs. The argument true shows as "Paused" in the drawn
    // text, false as "Running" in the next test.
    Menu menu(true);
    EXPECT_EQ(menu.tab, 5);
    frame(menu);
    frame(menu);
    EXPECT_EQ(menu.tab, 5);
    const std::string text = drawn_text();
    EXPECT_NE(text.find("Paused"), std::string::npos) << text;
    EXPECT_NE(text.find("Setupgamedataagain"), std::string::npos) << text;
}

TEST_F(MenuTest, TheDebugTabOpensOnVideo) {
    settings::current().menu_tab = "Debug";
    Menu menu(false);
    // The constructor takes the name as it is and gives 7; it is the frames that move the menu to
    // 0. A check straight after construction therefore sees a different tab from one after
    // drawing.
    EXPECT_EQ(menu.tab, 7);
    frame(menu);
    frame(menu);
    EXPECT_EQ(menu.tab, 0);
    const std::string text = drawn_text();
    EXPECT_NE(text.find("VideoAudioControlsNetworkModsSystemQOL"), std::string::npos) << text;
    EXPECT_NE(text.find("Running"), std::string::npos) << text;
}

TEST_F(MenuTest, ClosingOnAnotherTabSavesItsNameOnceAndOnTheSameTabNothing) {
    settings::current().menu_tab = "video";
    // settings_file() waits for pending saves before the removal, so no late write can bring the
    // file back. From here on its mere existence tells whether the menu saved something.
    std::filesystem::remove(settings_file());
    {
        Menu menu(true);
        // Setting the field switches the tab without a key press: the menu opened on 0 and will
        // close on 1.
        menu.tab = 1;
        for (int i = 0; i < 3; ++i) frame(menu);
        // Frames on the Audio tab save nothing.
        EXPECT_FALSE(std::filesystem::exists(settings_file()));
        menu.close_menu();
    }
    EXPECT_EQ(settings::current().menu_tab, "audio");
    EXPECT_NE(settings_text().find("ui.menu_tab=audio\n"), std::string::npos) << settings_text();
    // The second menu starts from the "audio" that the first one stored. It closes on the tab it
    // opened on, so the removed file must stay missing.
    std::filesystem::remove(settings_file());
    {
        Menu menu(true);
        EXPECT_EQ(menu.tab, 1);
        for (int i = 0; i < 3; ++i) frame(menu);
        menu.close_menu();
    }
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

// A row still held when the menu closes has not settled; the closing
// writes its change, once.
TEST_F(MenuTest, ARowStillHeldWhenTheMenuClosesIsWrittenByTheClosing) {
    // The menu opens and closes on the same tab, so the remembered name causes no write of its own
    // and the one write counted below belongs to the row.
    settings::current().menu_tab = "video";
    settings::current().internal_scale = 2;
    int writes = 0;
    settings::set_write_hook([&writes] { ++writes; });  // read after wait_for_saves()
    Menu menu(true);
    for (int i = 0; i < 3; ++i) frame(menu);  // Resolution, the first row, has the focus
    ImGui::GetIO().AddKeyEvent(ImGuiKey_RightArrow, true);
    for (int i = 0; i < 10; ++i) frame(menu);
    // The value is read back after ten held frames instead of assuming a single step; the test
    // needs only that it has left 2 and that this same value reaches the file.
    const std::uint32_t held = settings::current().internal_scale;
    EXPECT_NE(held, 2u);
    settings::wait_for_saves();
    EXPECT_EQ(writes, 0) << "written while the key was held";
    menu.close_menu();
    settings::wait_for_saves();
    EXPECT_EQ(writes, 1);
    // The leading line break ties the match to the start of a line, so a longer key with the same
    // ending cannot satisfy it.
    EXPECT_NE(settings_text().find("\nvideo.internal_scale=" + std::to_string(held) + "\n"), std::string::npos)
        << settings_text();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_RightArrow, false);
    frame(menu);
    settings::wait_for_saves();
    EXPECT_EQ(writes, 1) << "the change was written twice";
    // The hook holds a reference to the local counter, so it has to be removed before the test
    // returns; a later save would otherwise count into a dead variable.
    settings::set_write_hook({});
}

TEST_F(MenuTest, BackInTheFrameOfTheRequestKeepsTheDialogAndLaterCancelsIt) {
    const ImGuiKey back = ImGuiKey_GamepadFaceDown;  // confirm is east by default
    // Dear ImGui uses gamepad keys for navigation only while the backend reports a gamepad, so the
    // flag is set by hand here.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    Menu menu(true);
    frame(menu);
    menu.confirm = 1;
    // The frame with the key down is the first to see confirm at 1, so this Back must not cancel a
    // question that has not been on screen yet. The second press sets confirm back to 0 with the
    // menu still open, and the third finds no dialog and makes press() return false.
    EXPECT_TRUE(press(menu, back));
    EXPECT_EQ(menu.confirm, 1);
    EXPECT_TRUE(menu.confirm_shown);
    EXPECT_NE(squeezed(drawn_text()).find("Quitthegame?"), std::string::npos) << drawn_text();
    EXPECT_TRUE(press(menu, back));
    EXPECT_EQ(menu.confirm, 0);
    EXPECT_FALSE(menu.close);
    // With no dialog, back leaves.
    EXPECT_FALSE(press(menu, back));
}

TEST_F(MenuTest, ConfirmingThePresetDialogDeletesTheOwnPresetAndChoosesDefault) {
    const ImGuiKey confirm = ImGuiKey_GamepadFaceRight;  // east by default
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    std::string message;
    // Two presets are needed to tell deleting the chosen one from emptying the whole list.
    ASSERT_TRUE(save_as_new_preset(message));
    ASSERT_TRUE(save_as_new_preset(message));
    const std::string chosen = settings::current().preset.name;
    Menu menu(true);
    menu.preset_message = message;
    frame(menu);
    menu.confirm = confirm_delete_preset;
    frame(menu);
    frame(menu);
    EXPECT_NE(squeezed(drawn_text()).find("Deletethepreset" + squeezed(chosen) + "?"), std::string::npos)
        << drawn_text();
    // Cancel has the focus; the action is left of it.
    EXPECT_TRUE(press(menu, ImGuiKey_GamepadDpadLeft));
    // Moving the focus to the action answers nothing yet; the dialog stays until the confirm
    // button is pressed.
    EXPECT_EQ(menu.confirm, confirm_delete_preset);
    EXPECT_TRUE(press(menu, confirm));
    EXPECT_EQ(menu.confirm, 0);
    EXPECT_EQ(settings::current().preset, input::PresetChoice{});
    ASSERT_EQ(settings::current().user_presets.size(), 1u);  // only the chosen one went
    EXPECT_NE(settings::current().user_presets[0].name, chosen);
    EXPECT_EQ(menu.preset_message, "");
}

TEST_F(MenuTest, StartClosesAndBackWhileAnItemWasActiveDoesNot) {
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    Menu menu(true);
    frame(menu);
    // Set by hand in place of an item that was in use in the frame before. The Back of the next
    // frame then belongs to that item, and the menu has to stay open.
    menu.item_was_active = true;
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadFaceDown, true);
    EXPECT_TRUE(frame(menu));
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadFaceDown, false);
    frame(menu);
    EXPECT_FALSE(press(menu, ImGuiKey_GamepadStart));
}

// Which screen stands in its page's place is read from the screens' state:
// Back leaves that screen first, and only the next Back the menu.
TEST_F(MenuTest, BackLeavesTheOpenSubScreenFirstAndThenTheMenu) {
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    const struct {
        const char* name;
        int tab;
        std::function<void()> open;
        std::function<bool()> is_open;
    } cases[] = {
        {"font list", 0, [] { menu_screens().font_list.open = true; }, [] { return menu_screens().font_list.open; }},
        {"controllers", 2, [] { menu_screens().controllers.open = true; },
         [] { return menu_screens().controllers.open; }},
        {"layered armor", 4, [] { menu_screens().armor.mode = 1; }, [] { return menu_screens().armor.mode != 0; }},
        {"export result", 5, [] { data_screens().saves.stage = Stage::export_result; },
         [] { return data_screens().saves.stage != Stage::closed; }},
    };
    for (const auto& c : cases) {
        Menu menu(true);
        menu.tab = c.tab;
        // The page itself is drawn first and the screen opened afterwards, with one more frame
        // before the key goes in, so Back meets a screen that already stands in the page's place.
        show(menu);
        c.open();
        frame(menu);
        EXPECT_TRUE(press(menu, ImGuiKey_GamepadFaceDown)) << c.name;
        EXPECT_FALSE(c.is_open()) << c.name;
        EXPECT_FALSE(press(menu, ImGuiKey_GamepadFaceDown)) << c.name;
    }
}

TEST_F(MenuTest, TheMenuReopensOnTheRowItWasLeftOnAndOnTheFirstWhenThatIsGone) {
    settings::current().menu_tab = "system";
    settings::current().menu_pause = true;
    {
        Menu menu(true);
        frame(menu);
        for (int i = 0; i < 3; ++i) press(menu, ImGuiKey_DownArrow);  // Resume ... Pause the game
        menu.close_menu();
    }
    // Zero is Dear ImGui's id for no item; with it the second menu would have no row to return to.
    ASSERT_NE(menu_memory().focus, 0u);
    {
        Menu menu(true);
        frame(menu);
        // No arrow key comes first, so the setting flipping from true to false proves which row
        // had the focus.
        EXPECT_TRUE(press(menu, ImGuiKey_Enter));
        EXPECT_FALSE(settings::current().menu_pause) << "Enter did not land on the remembered toggle";
        menu.close_menu();
    }
    // A row that is not drawn any more: the first row takes the focus.
    menu_memory().focus = 12345;
    Menu menu(true);
    frame(menu);
    frame(menu);
    // Dear ImGui lets Enter activate the focused item only while the navigation cursor is visible.
    ImGui::SetNavCursorVisible(true);
    EXPECT_FALSE(press(menu, ImGuiKey_Enter));  // Resume
    EXPECT_TRUE(menu.close);
}

TEST_F(MenuTest, QuitInTheDialogEndsTheModalMenuWithTheQuittingLine) {
    settings::current().menu_tab = "system";
    // The modal loop sleeps after every frame: that is where the keys go in.
    std::vector<std::pair<ImGuiKey, bool>> script;
    // Each tap is two steps, key down and key up, and one step is fed per frame, so the menu sees
    // them in separate frames.
    const auto tap = [&](ImGuiKey key, int times) {
        for (int i = 0; i < times; ++i) {
            script.push_back({key, true});
            script.push_back({key, false});
        }
    };
    // A step with ImGuiKey_None sends nothing and just lets a frame pass. The one after the first
    // Enter gives the dialog a frame before Left arrives.
    script.push_back({ImGuiKey_None, false});
    tap(ImGuiKey_DownArrow, 7);  // Resume ... Quit game
    tap(ImGuiKey_Enter, 1);
    script.push_back({ImGuiKey_None, false});
    tap(ImGuiKey_LeftArrow, 1);  // from Cancel to Quit
    tap(ImGuiKey_Enter, 1);
    std::size_t step = 0;
    int frames = 0;
    // The second function stands in for sleeping: it moves the clock by the time asked for, so the
    // loop never really waits, and queues the next key for the following frame.
    layer().set_clock([] { return MenuClock::now; }, [&](Layer::Clock::duration d) {
        MenuClock::now += d;
        ++frames;
        if (step < script.size()) {
            if (script[step].first != ImGuiKey_None) ImGui::GetIO().AddKeyEvent(script[step].first, script[step].second);
            ++step;
        }
        // Ends a loop that would otherwise run forever if a key missed its row.
        if (frames > 200) throw std::runtime_error("the menu never closed");
    });
    ::testing::internal::CaptureStdout();
    const bool go_on = run_menu();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(go_on);
    EXPECT_NE(out.find("[menu] opened; the game is paused\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" s; quitting\n"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\[menu\\] closed after [0-9]+\\.[0-9] s; quitting\n"))) << out;
    // The script has 22 steps. The last Enter goes down as step 21, and the frame that sees it
    // ends the loop without another sleep, so step stays at 21.
    EXPECT_EQ(step, script.size() - 1);  // it closed on the last Enter, before its release
    EXPECT_TRUE(settings::current().menu_hint_seen);
}

}  // namespace
}  // namespace zorvik::ui::testing
