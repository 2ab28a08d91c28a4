// The touch controls over a running synthetic game under the test X server:
// a finger on the screen brings up the chosen scheme in the window's
// picture, and with the on-screen controls off nothing is drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

struct Picture {
    std::size_t pixels = 0;
    std::size_t game = 0;   // the game's flat green
    std::size_t black = 0;  // the bars around the picture
};

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

Picture read_capture(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    if (bmp.size() <= 54) return p;
    const std::uint32_t offset = le32(bmp, 10);
    const auto width = static_cast<std::int32_t>(le32(bmp, 18));
    const std::int32_t height = std::abs(static_cast<std::int32_t>(le32(bmp, 22)));
    const int bytes = (bmp[28] | (bmp[29] << 8)) / 8;
    if (bytes < 3) return p;
    const std::size_t row = (std::size_t(width) * bytes + 3) & ~std::size_t(3);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t at = offset + y * row + std::size_t(x) * bytes;
            if (at + 2 >= bmp.size()) break;
            const int b = bmp[at], g = bmp[at + 1], r = bmp[at + 2];
            p.game += std::abs(r - 40) < 4 && std::abs(g - 160) < 4 && std::abs(b - 60) < 4;
            p.black += r < 4 && g < 4 && b < 4;
            ++p.pixels;
        }
    }
    return p;
}

TEST(TouchOverGame, AFingerBringsUpTheChosenSchemeAndOffDrawsNothing) {
    const struct {
        const char* settings;
        bool drawn;
    } cases[] = {
        {"input.touch_layout=action\n", true},
        {"input.touch_layout=psp\n", true},
        {"input.touch_layout=action\ninput.touch_controls=0\n", false},
    };
    for (const auto& c : cases) {
        vosk::testing::TempFolder folder("touch-run");
        const std::filesystem::path shots = folder.path() / "shots";
        std::filesystem::create_directories(shots);
        {
            std::ofstream ini(folder.path() / "settings.ini");
            ini << "ui.menu_hint_seen=1\n" << c.settings;
        }
        const std::string data = folder.path().string();
        // One finger held at the bottom middle, where neither scheme has a
        // control, while the window is captured.
        const std::string command = "env ZORVIK_DATA_DIR='" + data + "' ZORVIK_SCREENSHOT_DIR='" + shots.string() +
                                    "' VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation ZORVIK_INPUT_SCRIPT='"
                                    "10:hold 0 0.5 0.97 40;30:shot touch' '" MENU_RUN "' --data '" +
                                    data + "' --frames 60 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        EXPECT_EQ(pclose(pipe), 0) << output;
        EXPECT_EQ(output.find("Validation"), std::string::npos) << output;

        const Picture p = read_capture(shots / "touch.bmp");
        ASSERT_GT(p.pixels, 0u) << c.settings << output;
        const std::size_t other = p.pixels - p.game - p.black;
        if (c.drawn) {
            // Sixteen elements or the ten round controls: thousands of
            // pixels of the picture darkened or lit.
            EXPECT_GT(other, p.pixels / 100) << c.settings;
        } else {
            EXPECT_LT(other, p.pixels / 1000) << c.settings;
        }
    }
}

}  // namespace
