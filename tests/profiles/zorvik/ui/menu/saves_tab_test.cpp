// The saves rows and screens inside the menu's System tab: a restart asked
// for on the import result ends the menu with a restart on exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "profiles/zorvik/install/restart.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_store.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;

using SavesTab = MenuFrameTest;

TEST_F(SavesTab, RestartNowOnTheImportResultQuitsTheMenuWithARestart) {
    const fs::path stick = data_.path() / "ms0";
    savedata::set_memory_stick(stick);
    const fs::path scratch = data_.path() / "elsewhere";
    savedata::SaveContents contents;
    contents.data = {1, 2, 3, 4, 5, 6, 7, 8};
    std::string message;
    ASSERT_TRUE(savedata::write_save(scratch, {"TQRZ04172", "", "DATA.BIN", std::nullopt}, contents, message))
        << message;

    // As the layer's own context has it: a focused row takes Enter at once.
    ImGui::GetIO().ConfigNavCursorVisibleAlways = true;
    Menu menu(true);
    menu.tab = 5;
    std::string text = show(menu);
    // The saves rows follow the game rows on the System tab.
    const std::string import_help =
        "Copy a save from a PSP memory stick, PPSSPP or another installation: choose its folder (TQRZ04172) or the "
        "PSP/SAVEDATA folder that holds it. A save it replaces is kept, not deleted.";
    for (int i = 0; i < 20 && layer().description() != import_help; ++i) press(menu, ImGuiKey_DownArrow);
    ASSERT_EQ(layer().description(), import_help);
    EXPECT_NE(drawn_text().find("LocalsavesImportsave"), std::string::npos) << drawn_text();

    scan_import_folder(scratch);
    text = show(menu);
    EXPECT_NE(text.find("Importsaves"), std::string::npos) << text;
    EXPECT_EQ(text.find("About"), std::string::npos) << "the rows are drawn under the sub-screen";
    import_checked_saves();
    text = show(menu);
    EXPECT_NE(text.find("GamedataImported"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(stick / "PSP/SAVEDATA/TQRZ04172/DATA.BIN"));

    EXPECT_FALSE(install::restart_requested_on_exit());
    for (int i = 0; i < 10 && layer().description() != "Closes the game and starts it again at the title screen.";
         ++i) {
        press(menu, ImGuiKey_DownArrow);
    }
    ASSERT_EQ(layer().description(), "Closes the game and starts it again at the title screen.");
    press(menu, ImGuiKey_Enter);
    EXPECT_TRUE(menu.close);
    EXPECT_TRUE(menu.quit);
    EXPECT_TRUE(install::restart_requested_on_exit());
    // Taken by the System tab: nothing is left for a second ask.
    EXPECT_FALSE(take_restart_request());
}

}  // namespace
}  // namespace zorvik::ui::testing
