// Which render target reaches the window at a flip: the one of the address
// the game shows, even when it drew into another one last; the one drawn
// last only when the shown address has none.
#include <fstream>
#include <iterator>

#include "profiles/zorvik/settings/option_lists.h"
#include "tests/profiles/zorvik/gpu/clear_draw.h"
#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace zorvik::gpu {
namespace {

constexpr u32 first = 0x04000000, second = 0x04088000, undrawn = 0x04110000;
constexpr u32 red = 0xFF0000FF, blue = 0xFFFF0000;

// The centre pixel of a 24-bit bottom-up BMP as RGBA8 (red in the low byte), 0 without one.
u32 bmp_centre(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 54) return 0;
    const auto le32 = [&](std::size_t at) {
        u32 v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
        return v;
    };
    const u32 w = le32(18), h = le32(22);
    const std::size_t at = 54 + std::size_t{h / 2} * ((w * 3 + 3) & ~3u) + std::size_t{w / 2} * 3;
    if (at + 2 >= bytes.size()) return 0;
    const auto byte = [&](std::size_t i) { return u32{static_cast<std::uint8_t>(bytes[i])}; };
    return 0xFF000000u | byte(at + 2) | (byte(at + 1) << 8) | (byte(at) << 16);
}

using ShownTarget = vosk::testing::LiveRenderer;

TEST_F(ShownTarget, AFlipShowsTheTargetOfItsAddressElseTheOneDrawnLast) {
    struct Case {
        const char* what;
        u32 drawn_first, colour_first;
        u32 drawn_last, colour_last;
        u32 flipped;
        u32 shown;
        u32 colour;
    };
    const Case cases[] = {
        {"flip to the target drawn first", first, red, second, blue, first, first, red},
        {"the same, the other way round", second, blue, first, red, second, second, blue},
        {"flip to the target drawn last", first, red, second, blue, second, second, blue},
        {"flip to an address never drawn", first, red, second, blue, undrawn, second, blue},
    };
    impl().frame_rate = settings::FrameRate::rate_30;  // shown at once, not held for in-between frames
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderer.submit(vosk::testing::clear_draw(c.drawn_first, c.colour_first), memory);
        renderer.submit(vosk::testing::clear_draw(c.drawn_last, c.colour_last), memory);
        const std::filesystem::path shot = folder / ("shot" + std::to_string(++n) + ".bmp");
        renderer.capture_window(shot);
        EXPECT_TRUE(renderer.present(c.flipped));
        EXPECT_EQ(impl().shown_target, c.shown);
        EXPECT_EQ(bmp_centre(shot), c.colour);
    }
}

}  // namespace
}  // namespace zorvik::gpu
