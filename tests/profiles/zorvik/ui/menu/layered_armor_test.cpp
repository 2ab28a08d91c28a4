// The layered armor screens on headless frames, without a running game:
// the row on the Mods tab, the parts screen's labels and its reset button,
// and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/zorvik/game/game_memory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "runtime/runtime.h"
#include "tests/profiles/zorvik/game/conveniences/hunter_scene.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

constexpr ImGuiKey back_key = ImGuiKey_GamepadFaceDown;  // confirm is east by default

class LayeredArmorTest : public MenuFrameTest {
protected:
    void SetUp() override {
        MenuFrameTest::SetUp();
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    }
    // A test's hunter scene goes with the test.
    void TearDown() override {
        game::detach();
        MenuFrameTest::TearDown();
    }
    // The Mods tab with the screen opened from its first row.
    void open_screen(Menu& menu) {
        menu.tab = 4;
        const std::string text = show(menu);
        ASSERT_NE(text.find("LookLayeredarmorOff"), std::string::npos) << text;
        press(menu, ImGuiKey_DownArrow);  // the first key shows the cursor
        press(menu, ImGuiKey_UpArrow);
        press(menu, ImGuiKey_Enter);
        ASSERT_TRUE((menu_screens().armor.mode != 0));
    }
};

TEST_F(LayeredArmorTest, RealReadsMinusOneAndAPieceWithoutANameShowsItsNumber) {
    const settings::Settings read =
        settings::from_entries({{"look.layered_head", "real"}, {"look.layered_chest", "512"}});
    EXPECT_EQ(read.layered_head, -1);
    EXPECT_EQ(read.layered_chest, 512);
    settings::current() = read;
    Menu menu(true);
    open_screen(menu);
    const std::string text = show(menu);
    EXPECT_NE(text.find("LookLoadacharactertochoosefromitsarmorandseethenames."), std::string::npos) << text;
    // Head first, then chest; without a game the number form.
    EXPECT_NE(text.find("HeadRealequipmentChestPiece512ArmsRealequipment"), std::string::npos) << text;
    EXPECT_EQ(layer().description(),
              "Draws the hunter in the pieces chosen below instead of the armor it wears. Defense, resistances and "
              "skills stay those of the real armor, and the save keeps the real armor. Off, the game is left "
              "exactly as it is.");
    // The reset button is the eighth row; with a part not real it works.
    for (int i = 0; i < 7; ++i) press(menu, ImGuiKey_DownArrow);
    EXPECT_EQ(layer().description(), "Sets every part back to Real equipment.");
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(settings::current().layered_chest, -1);
    std::ifstream in(settings_file());
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_NE(saved.str().find("look.layered_chest=real\n"), std::string::npos) << saved.str();
}

TEST_F(LayeredArmorTest, WithEveryPartRealTheResetDoesNothingAndBackReturnsToTheModsTab) {
    Menu menu(true);
    open_screen(menu);
    EXPECT_EQ(settings::current().layered_head, -1);
    for (int i = 0; i < 7; ++i) press(menu, ImGuiKey_DownArrow);
    EXPECT_EQ(layer().description(), "Sets every part back to Real equipment.");
    press(menu, ImGuiKey_Enter);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));  // nothing to save
    // Without a hunter the part rows open nothing.
    for (int i = 0; i < 6; ++i) press(menu, ImGuiKey_UpArrow);
    EXPECT_EQ(layer().description().substr(0, 28), "What the hunter's Head looks");
    press(menu, ImGuiKey_Enter);
    EXPECT_NE(show(menu).find("HeadRealequipment"), std::string::npos) << drawn_text();
    EXPECT_EQ(drawn_text().find("whatitlookslike"), std::string::npos) << drawn_text();
    // Back closes the screen, not the menu.
    EXPECT_TRUE(press(menu, back_key));
    EXPECT_FALSE((menu_screens().armor.mode != 0));
    EXPECT_NE(show(menu).find("LookLayeredarmorOff"), std::string::npos) << drawn_text();
}

using game::testing::HunterScene;

TEST_F(LayeredArmorTest, APartsPieceListOffersWhatTheHunterOwnsAndAChoiceIsKept) {
    HunterScene scene;
    game::attach(scene.runtime);
    Menu menu(true);
    open_screen(menu);
    std::string text = show(menu);
    EXPECT_EQ(text.find("Loadacharacter"), std::string::npos) << text;
    EXPECT_NE(text.find("HeadRealequipmentChestRealequipment"), std::string::npos) << text;
    // Chest is the third row: the toggle, Head, Chest; its help names the worn piece.
    press(menu, ImGuiKey_DownArrow);
    press(menu, ImGuiKey_DownArrow);
    EXPECT_EQ(layer().description(),
              "What the hunter's Chest looks like. Real equipment shows the piece worn; Nothing shows the bare part, "
              "or the inner wear where the game shows it.\nWearing Bone");
    press(menu, ImGuiKey_Enter);
    text = show(menu);
    EXPECT_NE(text.find("Chest:whatitlookslikeRealequipmentBoneNothingbare,orinnerwearArmoryouownBoneworn#2Steel#3"),
              std::string::npos)
        << text;
    // The first row has the focus; Steel is the fourth.
    for (int i = 0; i < 3; ++i) press(menu, ImGuiKey_DownArrow);
    press(menu, ImGuiKey_Enter);
    EXPECT_EQ(settings::current().layered_chest, 3);
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
    text = show(menu);
    EXPECT_NE(text.find("ChestSteelArms"), std::string::npos) << text;
    // The head has nothing owned: the two fixed rows and the hint.
    press(menu, ImGuiKey_DownArrow);
    press(menu, ImGuiKey_Enter);
    text = show(menu);
    EXPECT_NE(text.find("Head:whatitlookslike"), std::string::npos) << text;
    EXPECT_NE(text.find("ArmoryouownNopiecetooffer.TurnonListallarmortochoosefromeverypiece."), std::string::npos)
        << text;
    // Back returns to the parts screen, its first row focused.
    EXPECT_TRUE(press(menu, back_key));
    EXPECT_TRUE((menu_screens().armor.mode != 0));
    EXPECT_EQ(settings::current().layered_head, -1);
    show(menu);
    EXPECT_EQ(layer().description().substr(0, 30), "Draws the hunter in the pieces");
}

}  // namespace
}  // namespace zorvik::ui::testing
