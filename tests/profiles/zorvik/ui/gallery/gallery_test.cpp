// Runs ui_gallery under the test X server on lavapipe with the validation
// layer on, and reads the captured window back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the gallery program as a child process, checks its exit status and printed lines, then
// decodes the bitmap it saved and judges the picture by colour counts instead of a reference
// image. The header fields of the bitmap turn a column and a row into a byte offset. The slider
// rectangles in the printed text say where in the picture to count muted pixels, so text and
// picture have to come from the same run.
struct GalleryRun {
    // Stays -1 when the pipe cannot be opened, so a program that never started fails the check for
    // 0.
    int status = -1;
    std::string output;
};

GalleryRun run_gallery(const vosk::testing::TempFolder& folder, const std::string& capture) {
    // Standard error is merged into the pipe, so messages written there are also seen by the
    // substring checks.
    const std::string command = "env ZORVIK_DATA_DIR='" + folder.path().string() +
                                "' VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation '" UI_GALLERY "' --data '" +
                                folder.path().string() + "' --capture '" + capture + "' 2>&1";
    GalleryRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    // pclose waits for the child to exit, so the capture is no longer being written when the
    // caller opens it.
    run.status = pclose(pipe);
    return run;
}

// Reads four bytes, lowest first: 36 00 00 00 in hex gives 54. The top byte is widened before its
// shift, because shifting it as an int could reach the sign bit. The caller makes sure that at + 3
// is in range.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(UiGallery, IsDrawnThroughTheRendererWithASystemFontAndReadBack) {
    vosk::testing::TempFolder folder("ui-gallery");
    const std::string capture = (folder.path() / "gallery.bmp").string();
    const GalleryRun run = run_gallery(folder, capture);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("[ui] no system font found; using Dear ImGui's own")));
    EXPECT_THAT(run.output, Not(HasSubstr("Validation")));
    EXPECT_THAT(run.output, Not(HasSubstr("no menu")));
    EXPECT_THAT(run.output, HasSubstr("gallery: 6 rounds, ended"));
    EXPECT_THAT(run.output, HasSubstr("gallery: hint while open 0, text input on\n"));
    EXPECT_THAT(run.output, HasSubstr("gallery: hint after auto, text input off, answer none\n"));
    EXPECT_THAT(run.output, HasSubstr("gallery: game keyboard open, interface interactive\n"));
    EXPECT_THAT(run.output, HasSubstr("gallery: game keyboard answered \"Vexa 123\", interface passive\n"));

    std::ifstream in(capture, std::ios::binary);
    const std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file and info headers of a bitmap take 54 bytes, so past this check the header reads up
    // to byte 29 are in range.
    ASSERT_GT(bmp.size(), 54u) << run.output;
    ASSERT_EQ(bmp[0], 'B');
    const std::uint32_t offset = le32(bmp, 10);
    const std::int32_t width = static_cast<std::int32_t>(le32(bmp, 18));
    // The sign matters: a negative height means the rows are stored top first, hence the abs
    // wherever a count is needed.
    const std::int32_t height = static_cast<std::int32_t>(le32(bmp, 22));
    const int bytes = (bmp[28] | (bmp[29] << 8)) / 8;
    ASSERT_GT(width, 0);
    ASSERT_GE(bytes, 3);
    // Not blank: the panel, its text and its accents give many colours, and
    // most of the picture differs from the empty window's colour.
    std::set<std::uint32_t> colours;
    std::size_t lit = 0, pixels = 0;
    // Bitmap rows are padded to a multiple of four bytes: 5 pixels of 3 bytes give 15, plus 3 is
    // 18, masked to 16.
    const std::size_t row = (std::size_t(width) * bytes + 3) & ~std::size_t(3);
    for (std::int32_t y = 0; y < std::abs(height); ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t at = offset + y * row + std::size_t(x) * bytes;
            if (at + 2 >= bmp.size()) break;
            const std::uint32_t c = bmp[at] | (bmp[at + 1] << 8) | (bmp[at + 2] << 16);
            colours.insert(c);
            // Counts a pixel whose three channels average above 40.
            lit += (bmp[at] + bmp[at + 1] + bmp[at + 2]) > 3 * 40;
            ++pixels;
        }
    }
    EXPECT_GT(colours.size(), 50u);
    EXPECT_GT(lit, pixels / 20) << "the interface covers little of the window";

    // A disabled slider with a note shows it in the muted colour in the right
    // part of its row; one without draws nothing as bright as that there
    // (its value and knob are in the darker disabled colour).
    const auto muted_in_right_part = [&](const std::smatch& m) {
        // Scales from the interface's units to bitmap pixels: a display 640 wide captured at 1280
        // gives sx = 2.
        const double sx = width / std::stod(m[5].str()), sy = std::abs(height) / std::stod(m[6].str());
        const double x0 = std::stod(m[1].str()), y0 = std::stod(m[2].str());
        const double x1 = std::stod(m[3].str()), y1 = std::stod(m[4].str());
        std::size_t n = 0;
        for (int y = int(y0 * sy); y < int(y1 * sy); ++y) {
            // With a positive height the bottom row comes first in the file, so in a picture 720
            // high screen row 0 is file row 719.
            const int file_row = height > 0 ? std::abs(height) - 1 - y : y;
            // Skips the left 30 percent of the row, where the label would be counted too: from 100
            // to 600 the scan starts at 250.
            for (int x = int((x0 + 0.3 * (x1 - x0)) * sx); x < int(x1 * sx); ++x) {
                const std::size_t at = offset + std::size_t(file_row) * row + std::size_t(x) * bytes;
                if (at + 2 >= bmp.size()) continue;
                // Between the disabled colour (116, 135, 149) and the muted
                // one (170, 190, 204), where only the muted can reach.
                const int r = bmp[at + 2], g = bmp[at + 1], b = bmp[at];
                // The last condition asks for the blue tint: the muted colour has 204 against 170
                // and passes, a neutral grey of 165 does not.
                n += r >= 125 && r <= 180 && g >= 145 && g <= 200 && b >= 160 && b <= 214 && b > r + 20;
            }
        }
        return n;
    };
    const std::regex line("gallery: slider row ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) of ([0-9]+) x ([0-9]+)\n");
    // The matches hold iterators into run.output, which must stay alive and unchanged while they
    // are used.
    std::vector<std::smatch> rows;
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator();
         ++it) {
        rows.push_back(*it);
    }
    ASSERT_EQ(rows.size(), 2u) << run.output;
    // The program prints the slider without a note first and the one with a note second; two stray
    // pixels are tolerated in the first.
    EXPECT_LE(muted_in_right_part(rows[0]), 2u);
    EXPECT_GE(muted_in_right_part(rows[1]), 10u);
}

}  // namespace
