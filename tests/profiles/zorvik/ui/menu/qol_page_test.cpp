// The QOL tab and the item loadouts screen on headless frames: the nine
// switches, saving with and without the overwrite question, renaming, and
// where back leads from each state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "profiles/zorvik/game/conveniences/loadouts.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/keyboard.h"
#include "profiles/zorvik/ui/menu/loadouts_screen.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_frame_hook.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/text_input.h"
#include "runtime/guest_memory.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

constexpr ImGuiKey back_key = ImGuiKey_GamepadFaceDown;  // confirm is east by default

class QolTest : public MenuFrameTest {
protected:
    void SetUp() override {
        MenuFrameTest::SetUp();
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    }
    std::string file_text(const char* name) const {
        settings::wait_for_saves();
        std::ifstream in(data_.path() / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // One stored loadout of one kind; the other three never stored.
    void store_loadouts() {
        std::ofstream(data_.path() / "loadouts.txt") << "Forest\t1\t1:5\n";
        game::reset_loadouts();
    }
    // The save request the menu left, as the game-side frame reports it.
    static std::string save_request_line() {
        kestle::GuestMemory memory(32u << 20);
        ::testing::internal::CaptureStdout();
        (void)game::loadouts_frame(memory);
        const std::string out = ::testing::internal::GetCapturedStdout();
        return out.substr(0, out.find(" box"));
    }
    static int state(const Menu& menu) { return menu.loadouts[0]; }
};

TEST_F(QolTest, TheNineSwitchesStartOffAndEachChoiceIsWrittenAtOnce) {
    const struct {
        const char* key;
        bool settings::Settings::*field;
    } rows[] = {
        {"game.xbox_prompts", &settings::Settings::xbox_prompts},
        {"game.key_quest_stars", &settings::Settings::key_quest_stars},
        {"game.capture_skull", &settings::Settings::capture_skull},
        {"game.monster_map", &settings::Settings::monster_map},
        {"game.always_map", &settings::Settings::always_map},
        {"game.better_shop", &settings::Settings::better_shop},
        {"game.restock", &settings::Settings::restock},
        {"game.loadouts", &settings::Settings::loadouts},
        {"game.quest_skip", &settings::Settings::quest_skip},
    };
    for (const auto& r : rows) EXPECT_FALSE(settings::current().*(r.field)) << r.key;
    Menu menu(true);
    menu.tab = 6;
    const std::string text = show(menu);
    const std::size_t display = text.find("Display"), xbox = text.find("Xboxbuttonprompts"),
                      quests = text.find("Quests"), shop = text.find("BetterShopOff");
    EXPECT_TRUE(display < xbox && xbox < quests && quests < shop && shop != std::string::npos) << text;
    EXPECT_EQ(layer().description(),
              "The game's button icons as an Xbox pad's: A, B, X, Y by position, LB and RB for L and R. "
              "Takes effect the next time the game starts.");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The first key shows the navigation cursor: go down and back.
        press(menu, ImGuiKey_DownArrow);
        if (i == 0) press(menu, ImGuiKey_UpArrow);
        press(menu, ImGuiKey_Enter);
        EXPECT_TRUE(settings::current().*(rows[i].field)) << rows[i].key;
        const std::string ini = file_text("settings.ini");
        for (std::size_t j = 0; j < std::size(rows); ++j) {
            // Written at once: every row chosen so far is on in the file.
            const std::string name = std::string(rows[j].key) + "=";
            const std::size_t at = ini.find("\n" + name);
            ASSERT_NE(at, std::string::npos) << name << "\n" << ini;
            EXPECT_EQ(ini.compare(at + 1 + name.size(), 2, "1\n") == 0, j <= i) << name << "\n" << ini;
        }
    }
    EXPECT_NE(drawn_text().find("HoldSelecttoskipthewaitafteraquestOn"), std::string::npos) << drawn_text();
    press(menu, ImGuiKey_Enter);  // the last row again: off
    EXPECT_FALSE(settings::current().quest_skip);
}

TEST_F(QolTest, SavingAsksBeforeOverwritingAndBackStepsOutOneScreenAtATime) {
    ::setenv("ZORVIK_TRACE_LOADOUTS", "1", 1);
    store_loadouts();
    open_loadouts_screen();
    EXPECT_EQ(menu_memory().tab, 6);
    Menu menu(true);
    EXPECT_EQ(menu.tab, 6);
    std::string text = show(menu);
    // The screen replaces the switches.
    EXPECT_EQ(text.find("Xboxbuttonprompts"), std::string::npos) << text;
    for (const char* part : {"Itemloadouts", "Savealoadout", "Renamealoadout", "Yourloadouts", "1Forest1kind",
                             "2Loadout2empty", "3Loadout3empty"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(layer().description(), "Keeps what your pouch holds now as one of the four loadouts.");

    // A loadout never stored is saved without asking.
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(state(menu), 2);
    text = drawn_text();
    EXPECT_NE(text.find("Saveyourpouchas"), std::string::npos) << text;
    EXPECT_NE(text.find("2Loadout2empty"), std::string::npos) << text;
    press(menu, ImGuiKey_DownArrow);
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(state(menu), 1);
    EXPECT_EQ(save_request_line(), "[loadouts] save 1 load -1");

    // A stored one asks; keeping it and back both return to the list.
    press(menu, ImGuiKey_Enter);
    ASSERT_EQ(state(menu), 2);
    press(menu, ImGuiKey_Enter);
    ASSERT_EQ(state(menu), 3);
    text = show(menu);
    EXPECT_NE(text.find("Overwrite?\"Forest\"alreadyholds1kindofitem.Savingputsyourpouchinitsplace."),
              std::string::npos)
        << text;
    EXPECT_EQ(layer().description(), "Nothing is saved.");
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(state(menu), 2);
    press(menu, ImGuiKey_Enter);
    ASSERT_EQ(state(menu), 3);
    EXPECT_TRUE(press(menu, back_key));
    EXPECT_EQ(state(menu), 2);
    EXPECT_EQ(save_request_line(), "");  // nothing asked since
    // Overwriting asks for the save.
    press(menu, ImGuiKey_Enter);
    ASSERT_EQ(state(menu), 3);
    press(menu, ImGuiKey_DownArrow);
    EXPECT_EQ(layer().description(), "The loadout takes what your pouch holds now.");
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(state(menu), 1);
    EXPECT_EQ(save_request_line(), "[loadouts] save 0 load -1");

    // Back from the save list returns to the main screen; back there closes
    // the whole menu.
    press(menu, ImGuiKey_Enter);
    ASSERT_EQ(state(menu), 2);
    EXPECT_TRUE(press(menu, back_key));
    EXPECT_EQ(state(menu), 1);
    EXPECT_FALSE(press(menu, back_key));
    EXPECT_EQ(state(menu), 0);
    EXPECT_TRUE(menu.close);

    // Closed, the tab shows its switches again.
    Menu again(true);
    again.tab = 6;
    EXPECT_NE(show(again).find("Xboxbuttonprompts"), std::string::npos) << drawn_text();
}

// The frame hook hands the item box's prompts over the game and opens the
// screen when square was let go there.
TEST_F(QolTest, TheItemBoxShowsItsPromptsAndSquareOpensTheScreen) {
    store_loadouts();
    menu_memory().tab = 0;
    show_item_box({{"square", "Loadouts"}, {"L", "Forest"}}, false);
    ASSERT_EQ(current_prompts().size(), 2u);
    EXPECT_EQ(current_prompts()[1].button, "L");
    EXPECT_EQ(current_prompts()[1].text, "Forest");
    EXPECT_EQ(menu_memory().tab, 0);  // no screen asked for
    show_item_box({}, true);
    EXPECT_TRUE(current_prompts().empty());
    EXPECT_EQ(menu_memory().tab, 6);
    Menu menu(true);
    EXPECT_NE(show(menu).find("Itemloadouts"), std::string::npos) << drawn_text();
}

TEST_F(QolTest, RenamingOpensTheKeyboardOnTheLoadoutAndKeepsTheList) {
    store_loadouts();
    open_loadouts_screen();
    Menu menu(true);
    show(menu);
    press(menu, ImGuiKey_DownArrow);
    press(menu, ImGuiKey_Enter);
    ASSERT_EQ(state(menu), 4);
    std::string text = drawn_text();
    EXPECT_NE(text.find("Rename1Forest1kind2Loadout2empty"), std::string::npos) << text;
    press(menu, ImGuiKey_Enter);
    ASSERT_TRUE(text_input_open());
    const TextInputRequest& request = keyboard::state().request;
    EXPECT_EQ(request.title, "Loadout 1");
    EXPECT_EQ(request.description, "A name for this loadout");
    EXPECT_EQ(request.initial, "Forest");
    EXPECT_EQ(request.limit, 14u);
    EXPECT_FALSE(static_cast<bool>(request.accepts));  // printable ASCII
    // Cancelled and empty answers change nothing.
    cancel_text_input();
    EXPECT_EQ(game::loadout(0).name, "Forest");
    // The list takes the focus back when the keyboard has closed.
    show(menu);
    EXPECT_EQ(state(menu), 4);
    press(menu, ImGuiKey_Enter);
    ASSERT_TRUE(text_input_open());
    keyboard::state().text.clear();
    keyboard::close_keyboard(true);
    EXPECT_EQ(game::loadout(0).name, "Forest");
    show(menu);
    press(menu, ImGuiKey_Enter);
    ASSERT_TRUE(text_input_open());
    keyboard::state().text = U"Camp";
    keyboard::close_keyboard(true);
    EXPECT_EQ(game::loadout(0).name, "Camp");
    EXPECT_EQ(file_text("loadouts.txt").substr(0, 7), "Camp\t1\t");
    text = show(menu);
    EXPECT_EQ(state(menu), 4);
    EXPECT_NE(text.find("Rename1Camp1kind"), std::string::npos) << text;
    EXPECT_TRUE(press(menu, back_key));
    EXPECT_EQ(state(menu), 1);
    EXPECT_FALSE(menu.close);
}

TEST(LoadoutKinds, EmptyUntilStoredThenCountedKinds) {
    game::Loadout l;
    EXPECT_EQ(loadout_kinds_text(l), "empty");
    l.saved = true;
    EXPECT_EQ(loadout_kinds_text(l), "0 kinds");
    l.items[3] = {12, 4};
    EXPECT_EQ(loadout_kinds_text(l), "1 kind");
    l.items[7] = {40, 1};
    EXPECT_EQ(loadout_kinds_text(l), "2 kinds");
}

}  // namespace
}  // namespace zorvik::ui::testing
