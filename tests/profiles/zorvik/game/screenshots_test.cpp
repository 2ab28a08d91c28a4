// Screenshots: names, the writer thread and its lines.
#include "profiles/zorvik/game/screenshots.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <ctime>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace {

using namespace zorvik::screenshot;

// Checks how screenshots are named and how they reach the disk. free_path picks a name from the
// local time, save_png_later leaves the picture to the writer thread, and that thread's outcome is
// one line on standard output. Tests call wait_for_writer before they read those lines or look at
// the files. write_png is also called directly, and its file is decoded again to compare the
// pixels.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // Lets mktime decide whether daylight time applies, so the hour given here is the hour that
    // appears in the file name.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    // Neighbouring bytes differ and alpha varies too: the first pixel is 0, 7, 14, 21 and the next
    // starts at 29. Swapped channels or a wrong step would show up.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
    return pixels;
}

TEST(Screenshots, FileNameForm) {
    EXPECT_EQ(file_name(local_time(2026, 3, 7, 9, 5, 2)), "Vosk_2026-03-07_09-05-02.png");
}

TEST(Screenshots, NamesAreNeverHandedOutTwice) {
    vosk::testing::TempFolder temp;
    const auto t = local_time(2026, 12, 19, 10, 30, 0);
    const std::filesystem::path first = free_path(temp.path(), t);
    EXPECT_EQ(first, temp.path() / "Vosk_2026-12-19_10-30-00.png");
    // A big picture so the writer is most likely still busy when the next name is asked.
    testing::internal::CaptureStdout();
    // The capture has to be running before this call, because the writer may print at any moment
    // after it.
    save_png_later(first, picture(1920, 1080), 1920, 1080);
    const std::filesystem::path second = free_path(temp.path(), t);
    EXPECT_EQ(second, temp.path() / "Vosk_2026-12-19_10-30-00_2.png");
    save_png_later(second, picture(4, 3), 4, 3);
    // Asking for a name reserves it: _2 was handed out above, so the next is _3 whether or not the
    // file has been written.
    EXPECT_EQ(free_path(temp.path(), t), temp.path() / "Vosk_2026-12-19_10-30-00_3.png");
    wait_for_writer();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[screenshot] " + first.string() + " (1920x1080)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[screenshot] " + second.string() + " (4x3)\n"), std::string::npos) << out;

    // Deleted from disk, still handed out; a file left by an earlier run is skipped too.
    std::filesystem::remove(first);
    std::ofstream(temp.path() / "Vosk_2026-12-19_10-30-00_3.png") << "earlier run";
    EXPECT_EQ(free_path(temp.path(), t), temp.path() / "Vosk_2026-12-19_10-30-00_4.png");
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path().extension(), ".png") << "a temporary file was left: " << entry.path();
    }
}

TEST(Screenshots, WrittenPngHoldsThePictureWithoutAlpha) {
    vosk::testing::TempFolder temp;
    // The folder "deeper" does not exist yet, so writing has to create it.
    const std::filesystem::path path = temp.path() / "deeper" / "shot.png";
    const std::vector<std::uint8_t> pixels = picture(5, 3);
    std::string error;
    ASSERT_TRUE(write_png(path, pixels, 5, 3, error)) << error;
    int w = 0, h = 0, channels = 0;
    // The final 0 asks for the channels stored in the file, so the 3 checked below proves that no
    // alpha was written.
    stbi_uc* decoded = stbi_load(path.c_str(), &w, &h, &channels, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(channels, 3);
    for (int i = 0; i < 15; ++i) {
        // The source steps 4 bytes a pixel and the decoded picture 3; alpha is skipped.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(decoded[i * 3 + c], pixels[i * 4 + c]);
    }
    stbi_image_free(decoded);
}

TEST(Screenshots, FailureLines) {
    vosk::testing::TempFolder temp;
    struct Case {
        std::filesystem::path path;
        std::vector<std::uint8_t> pixels;
        std::uint32_t w, h;
        std::string line;
    };
    std::ofstream(temp.path() / "a-file") << "x";
    const std::filesystem::path blocked = temp.path() / "a-file" / "shot.png";  // its folder is a file
    // The second case gives 4 * 3 * 4 = 48 bytes for a 4x4 picture that needs 64. It is refused
    // like the empty one, before any file appears.
    const Case cases[] = {
        {temp.path() / "zero.png", {}, 0, 0, "[screenshot] not saved: no picture\n"},
        {temp.path() / "short.png", picture(4, 3), 4, 4, "[screenshot] not saved: no picture\n"},
        {blocked, picture(2, 2), 2, 2, "[screenshot] not saved: cannot write " + blocked.string() + "\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        save_png_later(c.path, c.pixels, c.w, c.h);
        wait_for_writer();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

}  // namespace
