// The synthetic game's one frame, end to end through the real program entry:
// drawn by the GE, presented into a window under the test X server and
// captured as a BMP; and the headless runs without a renderer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/game_run.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::read_file;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// Red, green, blue of image pixel (x, y) of a 24-bit bottom-up BMP.
std::string bmp_pixel(const std::string& bmp, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t width = le32(bmp, 18), height = le32(bmp, 22);
    const std::size_t at = 54 + std::size_t{height - 1 - y} * ((width * 3 + 3) & ~3u) + std::size_t{x} * 3;
    if (at + 2 >= bmp.size()) return "outside";
    return std::to_string(std::uint8_t(bmp[at + 2])) + "," + std::to_string(std::uint8_t(bmp[at + 1])) + "," +
           std::to_string(std::uint8_t(bmp[at]));
}

class FirstPicture : public ::testing::Test, protected testing::GameFolders {
protected:
    void SetUp() override {
        testing::lay_out_game(game, FIXTURE_SYNTHETIC_ELF, FIXTURE_SYNTHETIC_ISO);
        fs::create_directories(captures);
    }

    ProgramResult play(testing::Environment environment) {
        environment["ZORVIK_SCREENSHOT_DIR"] = captures.string();
        environment["ZORVIK_SCREENSHOT_EVERY"] = "1";
        return run_program(program_run(VOSK_PROGRAM, environment));
    }

    ProgramResult play_in_window() { return play(testing::window_environment()); }

    static void expect_game_ran(const ProgramResult& result) {
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        // The game's console lines may go to either stream.
        EXPECT_NE((result.out + result.err).find("[guest] game: disc callback removed 0\n"), std::string::npos)
            << result.out << result.err;
        EXPECT_NE(result.out.find("Runtime stopped: guest called sceKernelExitGame"), std::string::npos)
            << result.out;
    }

    fs::path captures = work.path() / "captures";
};

TEST_F(FirstPicture, TheGameShowsItsFrameInAWindowAndCapturesIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    const ProgramResult result = play_in_window();
    expect_game_ran(result);
    const fs::path bmp_path = captures / "frame_1.bmp";
    EXPECT_NE(result.out.find("\nRenderer: Vulkan on "), std::string::npos) << result.out;
    const std::string line_start = "\n[render] frame 1 (";
    const std::size_t line = result.out.find(line_start);
    ASSERT_NE(line, std::string::npos) << result.out;
    const std::string line_end = " draws) -> " + bmp_path.string() + "\n";
    EXPECT_EQ(result.out.compare(result.out.find(" draws) -> ", line), line_end.size(), line_end), 0) << result.out;
    EXPECT_EQ(result.out.find("Validation"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("Validation"), std::string::npos) << result.err;

    const std::string bmp = read_file(bmp_path);
    ASSERT_EQ(bmp.size(), 391734u);
    EXPECT_EQ(le32(bmp, 18), 480u);
    EXPECT_EQ(le32(bmp, 22), 272u);
    // The cleared screen around the rectangle.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {479u, 0u}, {0u, 271u}, {479u, 271u}, {60u, 136u}, {420u, 136u}}) {
        EXPECT_EQ(bmp_pixel(bmp, x, y), "16,32,64") << x << "," << y;
    }
}

// Waits for draw submission: the rectangle is a drawn sprite, not a clear.
TEST_F(FirstPicture, TheCaptureShowsTheDrawnRectangle) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    expect_game_ran(play_in_window());
    const std::string bmp = read_file(captures / "frame_1.bmp");
    ASSERT_EQ(bmp.size(), 391734u);
    for (const auto& [x, y] : {std::pair{121u, 69u}, {240u, 136u}, {358u, 202u}}) {
        EXPECT_EQ(bmp_pixel(bmp, x, y), "240,128,16") << x << "," << y;
    }
    EXPECT_EQ(bmp_pixel(bmp, 118, 136), "16,32,64");
    EXPECT_EQ(bmp_pixel(bmp, 362, 136), "16,32,64");
}

TEST_F(FirstPicture, WithoutARendererTheGameRunsHeadless) {
    // Turned off: one line on standard output.
    ProgramResult off = play({{"ZORVIK_NO_RENDER", "1"}});
    expect_game_ran(off);
    EXPECT_NE(off.out.find("Renderer: disabled by ZORVIK_NO_RENDER\n"), std::string::npos) << off.out;
    EXPECT_EQ(off.err.find("Renderer: unavailable"), std::string::npos) << off.err;
    // No display: the reason on standard error.
    ProgramResult no_display = play({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    expect_game_ran(no_display);
    const std::size_t at = no_display.err.find("Renderer: unavailable (");
    ASSERT_NE(at, std::string::npos) << no_display.err;
    EXPECT_NE(no_display.err.find("); running headless\n", at), std::string::npos) << no_display.err;
    EXPECT_FALSE(fs::exists(captures / "frame_1.bmp"));
}

}  // namespace
}  // namespace zorvik::startup
