// The menu end to end at the smallest and a large window size: the capture
// of the window holds the whole panel, inside the picture on every side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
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

using ::testing::HasSubstr;
using ::testing::Not;

std::string run(const vosk::testing::TempFolder& folder, const std::string& script) {
    const std::string data = folder.path().string();
    const std::string command = "env ZORVIK_DATA_DIR='" + data + "' ZORVIK_SCREENSHOT_DIR='" + data +
                                "/shots' VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation ZORVIK_INPUT_SCRIPT='" +
                                script + "' '" MENU_RUN "' --data '" + data + "' --frames 120 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    output += "status " + std::to_string(pclose(pipe)) + "\n";
    return output;
}

struct Picture {
    int width = 0, height = 0, bytes = 0;
    std::size_t offset = 0, row = 0;
    bool top_down = false;
    std::vector<unsigned char> data;
    // Red, green, blue of a pixel counted from the top left.
    void rgb(int x, int y, int out[3]) const {
        const int line = top_down ? y : height - 1 - y;
        const std::size_t p = offset + std::size_t(line) * row + std::size_t(x) * bytes;
        out[0] = data[p + 2], out[1] = data[p + 1], out[2] = data[p];
    }
};

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

Picture read_bmp(const std::filesystem::path& file) {
    Picture p;
    std::ifstream in(file, std::ios::binary);
    p.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (p.data.size() < 54) return p;
    p.offset = le32(p.data, 10);
    p.width = static_cast<std::int32_t>(le32(p.data, 18));
    const std::int32_t h = static_cast<std::int32_t>(le32(p.data, 22));
    p.top_down = h < 0;
    p.height = std::abs(h);
    p.bytes = (p.data[28] | (p.data[29] << 8)) / 8;
    p.row = (std::size_t(p.width) * p.bytes + 3) & ~std::size_t(3);
    if (p.bytes < 3 || p.offset + p.row * p.height > p.data.size()) p.width = p.height = 0;
    return p;
}

struct Case {
    int scale;
    int width, height;
};

class MenuWindowSize : public ::testing::TestWithParam<Case> {};

TEST_P(MenuWindowSize, TheCaptureHoldsTheWholePanelInsideTheWindow) {
    const Case c = GetParam();
    vosk::testing::TempFolder folder("menu-size");
    std::filesystem::create_directories(folder.path() / "shots");
    std::ofstream(folder.path() / "settings.ini") << "video.window_scale=" << c.scale << "\nui.menu_tab=controls\n";
    const std::string out = run(folder, "3:key Escape;50:shot menu;60:key Escape");
    EXPECT_THAT(out, HasSubstr("status 0\n")) << out;
    EXPECT_THAT(out, Not(HasSubstr("Validation")));
    const Picture shot = read_bmp(folder.path() / "shots" / "menu.bmp");
    ASSERT_EQ(shot.width, c.width) << out;
    ASSERT_EQ(shot.height, c.height);
    // The panel's face: the window colour over the dimmed game.
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            int px[3];
            shot.rgb(x, y, px);
            if (std::abs(px[0] - 36) <= 6 && std::abs(px[1] - 46) <= 6 && std::abs(px[2] - 56) <= 6) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "no panel in the capture";
    // Centred with the margin round(0.03 x the smaller side) all round.
    const int margin = static_cast<int>(std::lround(0.03 * std::min(c.width, c.height)));
    EXPECT_GE(left, margin - 1);
    EXPECT_GE(top, margin - 1);
    EXPECT_LE(right, c.width - margin);
    EXPECT_LE(bottom, c.height - margin);
    EXPECT_NEAR(left, c.width - 1 - right, 2);
    EXPECT_NEAR(top, c.height - 1 - bottom, 2);
    // No text of the menu outside the panel: its labels, values and hints
    // are the text, bright and muted colours, which the game's dimmed green
    // is far from.
    int outside = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1) continue;
            int px[3];
            shot.rgb(x, y, px);
            outside += px[0] + px[1] + px[2] > 3 * 150;
        }
    }
    EXPECT_EQ(outside, 0);
    // And it is the menu's panel, not a small window: most of the smaller
    // sizes, a wide part of the larger.
    EXPECT_GT(right - left, c.width / 2);
    EXPECT_GT(bottom - top, c.height / 2);
}

INSTANTIATE_TEST_SUITE_P(Scales, MenuWindowSize, ::testing::Values(Case{1, 480, 272}, Case{3, 1440, 816}),
                         [](const ::testing::TestParamInfo<Case>& info) { return "x" + std::to_string(info.param.scale); });

}  // namespace
