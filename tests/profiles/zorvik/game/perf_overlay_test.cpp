// The performance overlay against a golden picture built here pixel by pixel.
#include "profiles/zorvik/game/perf_overlay.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace zorvik::perf;

// Size of the overlay in pixels. Pictures are stored row by row, so pixel (x, y) is at y * W + x.
constexpr std::uint32_t W = 196, H = 72;
using Picture = std::vector<std::uint32_t>;

// The glyphs of "MEASURING", rows top to bottom, as the picture must show them.
const std::map<char, std::vector<const char*>> measuring_glyphs = {
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
};

// Builds the expected picture separately from draw_overlay, in the order background, text, grid
// dots, bars. Bars come last because they cover the dots. The history is taken oldest first,
// without a cursor.
Picture golden_measuring(const std::array<float, history_size>& history) {
    // Colours are 0xAABBGGRR: the red bar's 0xFF3C46EB has its red, EB, in the lowest byte.
    Picture p(W * H, 0xFF101010);
    int x = 2;
    for (const char c : std::string("MEASURING")) {
        const auto& rows = measuring_glyphs.at(c);
        for (int r = 0; r < 7; ++r) {
            for (int col = 0; col < 5; ++col) {
                if (rows[r][col] == '#') p[(2 + r) * W + x + col] = 0xFFEBEBEB;
            }
        }
        // Glyphs are 5 pixels wide with a gap of 1.
        x += 6;
    }
    for (const int row : {60, 50}) {
        for (std::uint32_t gx = 2; gx <= 192; gx += 2) p[row * W + gx] = 0xFF464646;
    }
    for (std::uint32_t i = 0; i < history_size; ++i) {
        const float t = history[i];
        // Zero draws nothing, while a small positive time still gets one pixel: 0.5 ms has height
        // 0 and fills row 69 alone.
        if (t <= 0) continue;
        // 50 ms or more is the full 30. Below that the fraction is cut off: 34 ms gives 20.4, so
        // 20.
        const int h = t >= 50 ? 30 : static_cast<int>(t / 50.0f * 30.0f);
        // Both limits belong to the lower colour: exactly 34 ms is green and exactly 50 ms is
        // yellow.
        const std::uint32_t colour = t <= 34 ? 0xFF5AD250 : t <= 50 ? 0xFF3CC8EB : 0xFF3C46EB;
        for (int y = 69 - h; y <= 69; ++y) p[y * W + i + 2] = colour;
    }
    return p;
}

// Names the first differing pixel as column and row, or returns an empty string if there is none.
// Only the first W * H pixels are compared, so both pictures must hold at least that many.
std::string first_difference(const Picture& a, const Picture& b) {
    for (std::uint32_t i = 0; i < W * H; ++i) {
        if (a[i] != b[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%u, %u): 0x%08X, expected 0x%08X", i % W, i / W, a[i], b[i]);
            return text;
        }
    }
    return "";
}

TEST(PerfOverlay, GoldenPictureBeforeTheFirstSecond) {
    std::array<float, history_size> history{};
    // Oldest first from the cursor: 70 ms (clamped, red), 0 (nothing), 34 (still green), 40 (yellow), 16.
    const std::uint64_t cursor = 190;
    const float entries[] = {70, 0, 34, 40, 16, 0.5f};
    // The history is a ring: the oldest entry sits at the cursor and later ones wrap past the end
    // to index 0.
    for (std::size_t i = 0; i < std::size(entries); ++i) history[(cursor + i) % history_size] = entries[i];
    // Starts as 0, not as the background colour, so a pixel that the overlay fails to paint shows
    // up as a difference.
    Picture picture(W * H, 0);
    draw_overlay(picture.data(), Summary{}, history, cursor);

    std::array<float, history_size> in_order{};
    // The same times from index 0, the order the golden picture expects.
    for (std::size_t i = 0; i < std::size(entries); ++i) in_order[i] = entries[i];
    EXPECT_EQ(first_difference(picture, golden_measuring(in_order)), "");
    // The red bar is 31 pixels tall (rows 39 to 69), the 34 ms one 21.
    EXPECT_EQ(picture[39 * W + 2], 0xFF3C46EBu);
    EXPECT_EQ(picture[38 * W + 2], 0xFF101010u);
    // Column 4 is the third entry, 34 ms: height 20 above row 69 puts its top at row 49.
    EXPECT_EQ(picture[49 * W + 4], 0xFF5AD250u);
    EXPECT_EQ(picture[48 * W + 4], 0xFF101010u);
}

TEST(PerfOverlay, TextLinesOfAValidSecond) {
    std::array<float, history_size> history{};
    Summary s;
    s.valid = true;
    s.display_name = "fifo";
    s.display_width = 1280;
    s.display_height = 720;
    s.refresh_hz = 60;
    Picture lower(W * H), upper(W * H), measuring(W * H);
    draw_overlay(lower.data(), s, history, 0);
    s.display_name = "FIFO";
    draw_overlay(upper.data(), s, history, 0);
    EXPECT_EQ(first_difference(lower, upper), "");  // lower case shows as upper case
    draw_overlay(measuring.data(), Summary{}, history, 0);
    // Guards against the match above being empty: a valid summary must not show the measuring
    // text.
    EXPECT_NE(first_difference(lower, measuring), "");

    // GPU time shown or not changes only the second line (rows 11 to 17).
    Picture gpu(W * H);
    s.gpu_shown = true;
    draw_overlay(gpu.data(), s, history, 0);
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            if (y < 11 || y > 17) {
                // ASSERT stops at the first wrong pixel; EXPECT could print thousands of failures.
                ASSERT_EQ(gpu[y * W + x], upper[y * W + x]) << x << "," << y;
            }
        }
    }
    EXPECT_NE(first_difference(gpu, upper), "");

    // A long name is cut at the right edge: nothing drawn past column 195, no overrun.
    s.display_name = std::string(40, 'W');
    // 40 letters at 6 pixels need 240, more than the 196 available. The 16 extra pixels behind the
    // picture hold a marker value that a write past its end would change.
    Picture cut(W * H + 16, 0x12345678);
    draw_overlay(cut.data(), s, history, 0);
    for (std::size_t i = W * H; i < cut.size(); ++i) EXPECT_EQ(cut[i], 0x12345678u);
}

TEST(PerfOverlay, ScaleByScreenHeight) {
    struct Case {
        std::uint32_t height, scale;
    };
    // The heights sit on both sides of each step. The results match height / 360 rounded down,
    // with 1 as the least, so 1079 gives 2 and 1080 gives 3.
    for (const Case c : {Case{0, 1}, {359, 1}, {719, 1}, {720, 2}, {1079, 2}, {1080, 3}, {1439, 3}, {1440, 4}}) {
        EXPECT_EQ(overlay_scale(c.height), c.scale) << c.height;
    }
}

}  // namespace
