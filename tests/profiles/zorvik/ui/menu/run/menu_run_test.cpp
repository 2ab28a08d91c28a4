// The menu end to end under the test X server: Esc opens it over a running
// synthetic game, the script moves to System, takes a screenshot and
// captures the window, Esc closes it and the game's frames go on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

struct RunResult {
    int status = -1;
    std::string output;
};

RunResult run(const vosk::testing::TempFolder& folder, const std::string& script) {
    const std::string data = folder.path().string();
    const std::string command = "env ZORVIK_DATA_DIR='" + data + "' ZORVIK_SCREENSHOT_DIR='" + data +
                                "/shots' VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation ZORVIK_INPUT_SCRIPT='" +
                                script + "' '" MENU_RUN "' --data '" + data + "' --frames 160 2>&1";
    RunResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) r.output += buffer;
    r.status = pclose(pipe);
    return r;
}

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(MenuRun, EscOpensTheMenuOverTheGameSystemTakesAScreenshotAndClosingResumes) {
    vosk::testing::TempFolder folder("menu-run");
    std::filesystem::create_directories(folder.path() / "shots");
    const RunResult r = run(folder,
                      "3:key Escape;60:key W;64:key W;68:key W;72:key W;76:key W;82:key Down;88:key Return;"
                      "94:shot menu;100:key Escape");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("Validation")));
    EXPECT_THAT(r.output, HasSubstr("[menu] opened; the game is paused\n"));
    EXPECT_THAT(r.output, ContainsRegex("\\[screenshot\\] taking [0-9]+x[0-9]+ -> "));
    EXPECT_THAT(r.output, ContainsRegex("\\[menu\\] closed after [0-9]+\\.[0-9] s\n"));
    EXPECT_THAT(r.output, HasSubstr("run: menu returned resume\n"));
    std::smatch at, end;
    ASSERT_TRUE(std::regex_search(r.output, at, std::regex("run: menu at game frame [0-9]+, ([0-9]+) presented")));
    ASSERT_TRUE(std::regex_search(r.output, end, std::regex("run: 1 menus, ([0-9]+) frames presented, end")))
        << r.output;
    EXPECT_GT(std::stoull(end[1].str()), std::stoull(at[1].str()) + 10) << "the game did not go on";
    // The menu was left on System.
    std::ifstream ini(folder.path() / "settings.ini");
    const std::string settings((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_THAT(settings, HasSubstr("ui.menu_tab=system\n"));

    // The capture holds the panel over the game: many colours, and the
    // game's flat green is no longer most of the picture.
    std::ifstream in(folder.path() / "shots" / "menu.bmp", std::ios::binary);
    const std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bmp.size(), 54u) << r.output;
    const std::uint32_t offset = le32(bmp, 10);
    const std::int32_t width = static_cast<std::int32_t>(le32(bmp, 18));
    const std::int32_t height = std::abs(static_cast<std::int32_t>(le32(bmp, 22)));
    const int bytes = (bmp[28] | (bmp[29] << 8)) / 8;
    ASSERT_GE(bytes, 3);
    const std::size_t row = (std::size_t(width) * bytes + 3) & ~std::size_t(3);
    std::size_t green = 0, pixels = 0;
    std::vector<bool> seen(1 << 15);
    std::size_t colours = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t p = offset + y * row + std::size_t(x) * bytes;
            if (p + 2 >= bmp.size()) break;
            const int b = bmp[p], g = bmp[p + 1], rd = bmp[p + 2];
            green += std::abs(rd - 40) < 8 && std::abs(g - 160) < 8 && std::abs(b - 60) < 8;
            const int key = ((rd >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            if (!seen[key]) seen[key] = true, ++colours;
            ++pixels;
        }
    }
    EXPECT_GT(colours, 30u);
    EXPECT_LT(green, pixels / 2);
    // The screenshot of the game's picture was written in the background.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "screenshots")) << r.output;
}

TEST(MenuRun, AnUnknownJoystickIsNotedSetUpInTheMenuAndThenDrivesTheGame) {
    vosk::testing::TempFolder folder("menu-run-pad");
    std::ofstream(folder.path() / "settings.ini") << "ui.menu_tab=controls\n";
    // Plugged in over the game, a press soon after; the menu opens on
    // Controls, its first row opens the Controllers screen, whose second
    // row starts the set-up.
    std::string script = "2:joy 1 attach Quanto Arcade Pad;10:joy 1 button 3;20:key Escape;60:key Down;64:key Up;"
                         "70:key Return;80:key Down;86:key Return";
    // The twenty steps, ten frames apart: buttons and hat directions held
    // for four frames, the triggers skipped (Return on the focused "Skip this
    // one"), each stick axis pushed and let go.
    const std::vector<std::string> answers = {
        "joy 1 button 0", "joy 1 button 1", "joy 1 button 2", "joy 1 button 3", "joy 1 hat 1", "joy 1 hat 4",
        "joy 1 hat 8",    "joy 1 hat 2",    "joy 1 button 4", "joy 1 button 5", "key Return",  "key Return",
        "joy 1 button 6", "joy 1 button 7", "joy 1 button 8", "joy 1 button 9", "joy 1 axis 0 1", "joy 1 axis 1 1",
        "joy 1 axis 2 1", "joy 1 axis 3 1"};
    int at = 100;
    for (std::size_t k = 0; k < answers.size(); ++k, at += 10) {
        script += ";" + std::to_string(at) + ":" + answers[k];
        if (k >= 16) script += ";" + std::to_string(at + 5) + ":joy 1 axis " + std::to_string(k - 16) + " 0";
    }
    // Save, then back to the Controls page and to the game (an Esc counts
    // once 100 ms passed without another), where its south button is ×.
    script += ";" + std::to_string(at + 10) + ":key Return;" + std::to_string(at + 60) + ":key Escape;" +
              std::to_string(at + 120) + ":key Escape;" + std::to_string(at + 180) + ":joy 1 button 0 10";
    const RunResult r = run(folder, script);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("Validation")));
    const std::string note = "[pad] note: Quanto Arcade Pad has no gamepad mapping\n";
    const std::size_t first = r.output.find(note);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(note, first + 1), std::string::npos) << "a press within 10 s noted again: " << r.output;
    EXPECT_THAT(r.output, HasSubstr("[pad] setting up Quanto Arcade Pad\n"));
    EXPECT_THAT(r.output, HasSubstr("[pad] setup: L2: skipped\n"));
    std::smatch saved;
    ASSERT_TRUE(std::regex_search(r.output, saved, std::regex("\\[pad\\] mapping saved for Quanto Arcade Pad: ([0-9a-f]{32}),")))
        << r.output;
    const std::string line = saved[1].str() +
                             ",Quanto Arcade Pad,a:b0,b:b1,x:b2,y:b3,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
                             "leftshoulder:b4,rightshoulder:b5,back:b6,start:b7,leftstick:b8,rightstick:b9,leftx:a0,"
                             "lefty:a1,rightx:a2,righty:a3,platform:Linux,";
    EXPECT_THAT(r.output, HasSubstr("mapping saved for Quanto Arcade Pad: " + line + "\n"));
    std::ifstream in(folder.path() / "gamecontrollerdb.txt");
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(file, HasSubstr("\n" + line + "\n"));
    // SDL makes it a gamepad at once, and with no other pad it drives the game.
    EXPECT_THAT(r.output, HasSubstr("[pad] Quanto Arcade Pad connected; confirm on"));
    EXPECT_THAT(r.output, HasSubstr("run: menu returned resume\n"));
    EXPECT_THAT(r.output, HasSubstr("run: pad buttons 0x4000\n"));
}

}  // namespace
