// The item box's shortcuts through the real program: a synthetic village
// keeps its item box screen open, the prompts show over the game, square
// opens the loadouts screen, a loadout saved there comes back into the
// pouch with its button, and each answer is noted on screen. With the Xbox
// prompts on, the button names and icons are the Xbox pad's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/startup/game_run.h"
#include "tests/support/temp_folder.h"

namespace zorvik::game {
namespace {

namespace fs = std::filesystem;
using startup::testing::ProgramResult;
using startup::testing::ProgramRun;
using startup::testing::run_program;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

bool near(Rgb a, Rgb b, int by) {
    return std::abs(a.r - b.r) <= by && std::abs(a.g - b.g) <= by && std::abs(a.b - b.b) <= by;
}

constexpr Rgb field{40, 160, 60};  // the village's flat ground

// A window capture, and where the game's picture lies in it.
class Capture {
public:
    explicit Capture(const fs::path& path) : bytes_(vosk::testing::read_test_file(path)) {
        if (bytes_.size() < 54) return;
        offset_ = le32(10);
        width_ = static_cast<int>(le32(18));
        const auto h = static_cast<std::int32_t>(le32(22));
        bottom_up_ = h > 0;
        height_ = std::abs(h);
        pixel_bytes_ = (static_cast<unsigned char>(bytes_[28]) | (static_cast<unsigned char>(bytes_[29]) << 8)) / 8;
        row_ = (static_cast<std::size_t>(width_) * pixel_bytes_ + 3) & ~std::size_t{3};
        // The picture: the box around the ground's colour.
        int left = width_, top = height_, right = -1, bottom = -1;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (!near(at(x, y), field, 2)) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        px_ = left, py_ = top;
        sx_ = (right + 1 - left) / 480.0, sy_ = (bottom + 1 - top) / 272.0;
    }

    bool valid() const { return width_ > 0 && pixel_bytes_ >= 3; }
    // The ground was seen (a menu over the game dims it).
    bool picture_found() const { return sx_ > 0 && sy_ > 0; }
    int width() const { return width_; }
    int height() const { return height_; }

    Rgb at(int x, int y) const {
        const std::size_t p = offset_ + static_cast<std::size_t>(bottom_up_ ? height_ - 1 - y : y) * row_ +
                              static_cast<std::size_t>(x) * pixel_bytes_;
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || p + 2 >= bytes_.size()) return {};
        return {static_cast<unsigned char>(bytes_[p + 2]), static_cast<unsigned char>(bytes_[p + 1]),
                static_cast<unsigned char>(bytes_[p])};
    }
    // A point of the PSP's 480 x 272 screen.
    Rgb psp(double u, double v) const {
        return at(static_cast<int>(px_ + u * sx_), static_cast<int>(py_ + v * sy_));
    }
    // How many pixels of a PSP rectangle pass `test`.
    int count(double u0, double v0, double u1, double v1, const std::function<bool(Rgb)>& test) const {
        int n = 0;
        for (int y = static_cast<int>(py_ + v0 * sy_); y < static_cast<int>(py_ + v1 * sy_); ++y) {
            for (int x = static_cast<int>(px_ + u0 * sx_); x < static_cast<int>(px_ + u1 * sx_); ++x) n += test(at(x, y));
        }
        return n;
    }
    // The rows of the prompt panel: its colour over the ground at the left
    // edge of each 16-pixel row.
    int prompt_rows() const {
        int rows = 0;
        while (rows < 8 && near(psp(3, 180 + 16 * rows), {32, 78, 20}, 6)) ++rows;
        return rows;
    }
    // Pixels that differ between two captures in a PSP rectangle.
    int differences(const Capture& other, double u0, double v0, double u1, double v1) const {
        int n = 0;
        for (int v = static_cast<int>(v0 * sy_); v < static_cast<int>(v1 * sy_); ++v) {
            for (int u = static_cast<int>(u0 * sx_); u < static_cast<int>(u1 * sx_); ++u) {
                n += !near(at(px_ + u, py_ + v), other.at(other.px_ + u, other.py_ + v), 24);
            }
        }
        return n;
    }

private:
    std::uint32_t le32(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_[at + i]);
        return v;
    }

    std::string bytes_;
    std::size_t offset_ = 0, row_ = 0;
    int width_ = 0, height_ = 0, pixel_bytes_ = 0;
    bool bottom_up_ = true;
    int px_ = 0, py_ = 0;
    double sx_ = 0, sy_ = 0;
};

bool bright(Rgb c) { return c.r + c.g + c.b > 560; }

// The note sits at the bottom centre: light text on its dark box.
int note_text_pixels(const Capture& c) { return c.count(120, 248, 360, 272, bright); }

class ItemBoxGame : public ::testing::Test, protected startup::testing::GameFolders {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
        startup::testing::lay_out_game(game, FIXTURE_ITEM_BOX_GAME_ELF, FIXTURE_SYNTHETIC_ISO);
        fs::create_directories(data);
        fs::create_directories(shots());
    }

    fs::path shots() const { return work.path() / "shots"; }

    // The third loadout stored, the others not; the two item box switches on.
    ProgramResult play(const std::string& script, const std::string& more_settings = "") {
        std::ofstream(data / "settings.ini", std::ios::trunc)
            << "game.restock=1\ngame.loadouts=1\nui.menu_hint_seen=1\n" << more_settings;
        std::ofstream(data / "loadouts.txt", std::ios::trunc) << "Loadout 1\t0\t\nLoadout 2\t0\t\nTrip\t1\t3:2\n";
        auto environment = startup::testing::window_environment();
        environment["SDL_AUDIO_DRIVER"] = "dummy";
        environment["ZORVIK_SCREENSHOT_DIR"] = shots().string();
        environment["ZORVIK_INPUT_SCRIPT"] = script;
        environment["ZORVIK_TRACE_LOADOUTS"] = "1";
        ProgramRun run = program_run(VOSK_PROGRAM, environment);
        run.time_limit = std::chrono::seconds(120);
        const ProgramResult result = run_program(run);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ((result.out + result.err).find("Validation"), std::string::npos) << result.out << result.err;
        EXPECT_NE(result.out.find("Runtime stopped: window closed\n"), std::string::npos) << result.out;
        return result;
    }

    Capture shot(const char* name, bool over_the_game = true) const {
        Capture c(shots() / (std::string(name) + ".bmp"));
        EXPECT_TRUE(c.valid()) << name;
        if (over_the_game) {
            EXPECT_TRUE(c.picture_found()) << name;
        }
        return c;
    }
};

// Shots fall on odd frames: the script also ticks in the event pump, and a
// shot taken there waits for the next frame, which leaves notes and prompts
// out of the capture.
TEST_F(ItemBoxGame, SquareOpensTheLoadoutsScreenAndASavedLoadoutComesBackWithItsButton) {
    const ProgramResult result = play(
        "21:shot before;30:pad x 4;70:key Return;90:key Return;111:shot screen;120:key Escape;181:shot saved;"
        "200:pad y 4;231:shot restocked;250:pad leftshoulder 4;281:shot loaded;300:quit");
    // Restock filled the potions from the box; the loadout put the pouch back as it was saved.
    EXPECT_NE(result.err.find("[guest] pouch: 1x3 2x5\n[guest] pouch: 1x10 2x5\n[guest] pouch: 1x3 2x5\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("[menu] opened; the game is paused\n"), std::string::npos) << result.out;
    const std::size_t save = result.out.find("[loadouts] save 0 load -1 box menu 1 data 9400000\n");
    const std::size_t load = result.out.find("[loadouts] save -1 load 0 box menu 1 data 9400000\n");
    EXPECT_TRUE(save != std::string::npos && load != std::string::npos && save < load) << result.out;
    EXPECT_EQ(vosk::testing::read_test_file(data / "loadouts.txt"), "Loadout 1\t1\t1:3,2:5\nLoadout 2\t0\t\nTrip\t1\t3:2\nLoadout 4\t0\t\n");
    EXPECT_NE(vosk::testing::read_test_file(data / "settings.ini").find("\nui.menu_tab=qol\n"), std::string::npos);

    // Restock, Loadouts and the stored third loadout; then the first as well.
    const Capture before = shot("before");
    EXPECT_EQ(before.prompt_rows(), 3);
    EXPECT_EQ(note_text_pixels(before), 0);
    const Capture saved = shot("saved");
    EXPECT_EQ(saved.prompt_rows(), 4);
    // The screen: the menu's panel over most of the picture, in many colours.
    const Capture screen = shot("screen", false);
    int ground = 0;
    for (int y = 0; y < screen.height(); y += 2) {
        for (int x = 0; x < screen.width(); x += 2) ground += near(screen.at(x, y), field, 8);
    }
    EXPECT_LT(ground, screen.width() * screen.height() / 8) << "no menu over the game";
    // Each answer noted: "Saved ...", "Restocked ..." and "Loaded ...", one after the other.
    const Capture restocked = shot("restocked");
    const Capture loaded = shot("loaded");
    for (const Capture* c : {&saved, &restocked, &loaded}) EXPECT_GT(note_text_pixels(*c), 40);
    EXPECT_GT(saved.differences(restocked, 120, 248, 360, 272), 40);
    EXPECT_GT(restocked.differences(loaded, 120, 248, 360, 272), 40);
}

TEST_F(ItemBoxGame, XboxPromptsNameTheSticksLsAndRsAndPaintTheFaceButtons) {
    play("21:shot psp;30:quit");
    play("21:shot xbox;30:quit", "game.xbox_prompts=1\n");
    const Capture psp = shot("psp");
    const Capture xbox = shot("xbox");
    ASSERT_EQ(psp.prompt_rows(), 3);
    ASSERT_EQ(xbox.prompt_rows(), 3);
    // Triangle becomes the yellow Y, square the blue X, in the prompts' icon cells.
    const auto yellow = [](Rgb c) { return c.r > 170 && c.g > 120 && c.g < 190 && c.b < 70; };
    const auto blue = [](Rgb c) { return c.r < 80 && c.g > 60 && c.g < 130 && c.b > 160; };
    EXPECT_GT(xbox.count(9, 171, 29, 187, yellow), 40);
    EXPECT_GT(xbox.count(9, 187, 29, 203, blue), 40);
    EXPECT_EQ(psp.count(9, 171, 29, 187, yellow), 0);
    EXPECT_EQ(psp.count(9, 187, 29, 203, blue), 0);
    // "L3 Trip" became "LS Trip"; the row "Restock" reads the same.
    EXPECT_GT(psp.differences(xbox, 9, 204, 60, 218), 20);
    EXPECT_EQ(psp.differences(xbox, 28, 172, 100, 186), 0);
}

}  // namespace
}  // namespace zorvik::game
