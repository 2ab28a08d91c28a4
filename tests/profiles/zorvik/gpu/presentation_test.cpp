// Where the picture lands in the window, which present modes the surface
// takes, and the state a frame end moves, without a GPU.
#include <gtest/gtest.h>

#include <vector>

#include "profiles/zorvik/gpu/blit_rect.h"
#include "profiles/zorvik/gpu/overlay_placement.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/settings/option_lists.h"

namespace zorvik::gpu {
namespace {

VkRect2D rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) { return {{x, y}, {w, h}}; }

// Compares field by field, since the Vulkan struct has no equality operator, and so a failure
// names the field that differs.
void expect_rect(const VkRect2D& got, const VkRect2D& want) {
    EXPECT_EQ(got.offset.x, want.offset.x);
    EXPECT_EQ(got.offset.y, want.offset.y);
    EXPECT_EQ(got.extent.width, want.extent.width);
    EXPECT_EQ(got.extent.height, want.extent.height);
}

TEST(GameBlitRect, OriginalLetterboxesAndTheOthersFillThePicture) {
    struct Case {
        VkRect2D picture;
        std::uint32_t aspect;
        VkRect2D want;
        bool bars;
    };
    // Aspect 0 scales 480x272 by the smaller ratio. For 1920x1080 that is 1080 / 272 = 3.97, so
    // the width is 480 * 3.97 = 1906 and the 14 columns left over are split into 7 on each side.
    // For 800x800 the width decides: 272 * 800 / 480 = 453 rows, with 173 above.
    const Case cases[] = {
        {rect(0, 0, 1920, 1080), 0, rect(7, 0, 1906, 1080), true},  // 1080/272 is the smaller scale
        {rect(0, 0, 1920, 1080), 1, rect(0, 0, 1920, 1080), false},
        {rect(0, 0, 1920, 1080), 2, rect(0, 0, 1920, 1080), false},
        {rect(0, 0, 960, 544), 0, rect(0, 0, 960, 544), false},     // exactly 2x
        {rect(0, 0, 800, 800), 0, rect(0, 173, 800, 453), true},    // bars above and below
        {rect(10, 20, 480, 272), 0, rect(10, 20, 480, 272), false}, // offset kept
        {rect(0, 0, 1, 1), 0, rect(0, 0, 1, 1), false},             // never below one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.extent.width << "x" << c.picture.extent.height << " aspect "
                                        << c.aspect);
        const VkRect2D got = game_blit_rect(c.picture, c.aspect);
        expect_rect(got, c.want);
        EXPECT_EQ(blit_leaves_bars(c.picture, got, c.picture.extent, c.aspect), c.bars);
    }
    // A picture rectangle smaller than the window always clears the bars.
    EXPECT_TRUE(blit_leaves_bars(rect(0, 0, 960, 544), rect(0, 0, 960, 544), {1000, 544}, 1));
}

TEST(PresentModes, ModesTheSurfaceLacksAreNotOfferedAndVsyncAlwaysIs) {
    VulkanRenderer renderer;
    // The mode list is filled in by hand, so the check runs without a surface. FIFO is in both
    // lists because Vulkan requires a surface to support it.
    renderer.impl().present_modes = {VK_PRESENT_MODE_FIFO_KHR};
    EXPECT_TRUE(renderer.supports_present_mode(settings::PresentMode::vsync));
    EXPECT_FALSE(renderer.supports_present_mode(settings::PresentMode::mailbox));
    EXPECT_FALSE(renderer.supports_present_mode(settings::PresentMode::immediate));
    renderer.impl().present_modes = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
    EXPECT_TRUE(renderer.supports_present_mode(settings::PresentMode::mailbox));
    EXPECT_FALSE(renderer.supports_present_mode(settings::PresentMode::immediate));
}

TEST(Presentation, NothingHappensBeforeInitialisation) {
    VulkanRenderer renderer;
    EXPECT_FALSE(renderer.present(0x04000000));
    renderer.present_ui(true);
    // Neither the failed present nor present_ui may count as a frame.
    EXPECT_EQ(renderer.frames_presented(), 0u);
    std::vector<std::uint8_t> pixels;
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(renderer.read_frame(pixels, w, h));
    EXPECT_FALSE(renderer.capture_frame("never.bmp"));
    renderer.capture_window("never.bmp");
    // The request made just before must not stay pending when there is no window to serve it.
    EXPECT_FALSE(renderer.window_capture_pending());
    EXPECT_FALSE(renderer.pump_events());
}

TEST(Presentation, WantedRateFollowsTheSettingAndFifoCapsIt) {
    VulkanRenderer::Impl r;
    struct Case {
        std::uint32_t setting;
        float refresh;
        VkPresentModeKHR mode;
        double want;
    };
    // Setting 5 follows the display, with 60 when the refresh rate is unknown (0). FIFO lowers the
    // rate to the refresh, so setting 4 gives 60 on a 60 Hz display but 120 with mailbox. An
    // unknown refresh caps nothing, which leaves setting 1 at 45. The floor of 30 comes last: 24
    // Hz under FIFO still gives 30.
    const Case cases[] = {
        {0, 60, VK_PRESENT_MODE_FIFO_KHR, 30},      {1, 0, VK_PRESENT_MODE_FIFO_KHR, 45},
        {4, 60, VK_PRESENT_MODE_FIFO_KHR, 60},      {4, 60, VK_PRESENT_MODE_MAILBOX_KHR, 120},
        {5, 0, VK_PRESENT_MODE_MAILBOX_KHR, 60},    {5, 144, VK_PRESENT_MODE_IMMEDIATE_KHR, 144},
        {2, 24, VK_PRESENT_MODE_FIFO_KHR, 30},  // never below the game's own rate
    };
    for (const Case& c : cases) {
        r.frame_rate = static_cast<settings::FrameRate>(c.setting);
        r.display_refresh_hz = c.refresh;
        r.present_mode = c.mode;
        EXPECT_DOUBLE_EQ(r.wanted_rate(), c.want) << c.setting << " at " << c.refresh;
    }
    // Both the current and the previous address count as shown; any other address, 0 included,
    // does not.
    r.shown_address = 0x04088000;
    r.previous_shown_address = 0x04000000;
    EXPECT_TRUE(r.shows(0x04000000));
    EXPECT_TRUE(r.shows(0x04088000));
    EXPECT_FALSE(r.shows(0x04110000));
    EXPECT_FALSE(r.shows(0));
}

}  // namespace
}  // namespace zorvik::gpu

namespace zorvik::gpu {
namespace {

TEST(OverlayPlace, ScalesByTheScreenHeightAndNeedsRoomForTheWholePicture) {
    struct Case {
        std::uint32_t width, height;
        bool fits;
        OverlayPlace want;
    };
    // The scale steps up at 720 and 1080 lines and stays at 1 below that. The margin is 4 pixels
    // times the scale, and the picture is 196x72 before scaling: at scale 2 it runs from 8 to 8 +
    // 392 = 400. The right and bottom edges may touch the screen's edge, so 200x76 just fits.
    const Case cases[] = {
        {960, 544, true, {1, 4, 4, 200, 76}},
        {200, 76, true, {1, 4, 4, 200, 76}},
        {199, 544, false, {}},
        {960, 75, false, {}},
        {1280, 720, true, {2, 8, 8, 400, 152}},
        {1920, 1079, true, {2, 8, 8, 400, 152}},
        {1920, 1080, true, {3, 12, 12, 600, 228}},
        {1920, 1439, true, {3, 12, 12, 600, 228}},
        {399, 720, false, {}},  // scale 2 needs 400 pixels across
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        OverlayPlace got;
        EXPECT_EQ(overlay_place(c.width, c.height, got), c.fits);
        // When there is no room, the contents of the place are not checked.
        if (!c.fits) continue;
        EXPECT_EQ(got.scale, c.want.scale);
        EXPECT_EQ(got.x0, c.want.x0);
        EXPECT_EQ(got.y0, c.want.y0);
        EXPECT_EQ(got.x1, c.want.x1);
        EXPECT_EQ(got.y1, c.want.y1);
    }
}

TEST(OverlayPlace, PaintsThePictureEnlargedIntoTheCornerOnly) {
    std::vector<std::uint32_t> picture(overlay_picture_width * overlay_picture_height, 0xFF000000u);
    picture[0] = 0xFF0000FFu;                                  // top-left texel red
    picture[picture.size() - 1] = 0xFF00FF00u;                 // bottom-right texel green
    const std::uint32_t width = 1280, height = 720;            // scale 2
    // A filler colour that the picture does not use, so an untouched pixel can be told from a
    // painted one.
    std::vector<std::uint32_t> frame(width * height, 0x11223344u);
    paint_overlay(reinterpret_cast<std::uint8_t*>(frame.data()), width, height, picture.data());
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return frame[std::size_t{y} * width + x]; };
    EXPECT_EQ(at(7, 7), 0x11223344u);
    for (std::uint32_t x : {8u, 9u}) {
        for (std::uint32_t y : {8u, 9u}) EXPECT_EQ(at(x, y), 0xFF0000FFu) << x << "," << y;
    }
    // Pixel 10 is (10 - 8) / 2 = texel 1, the first one after the red corner.
    EXPECT_EQ(at(10, 8), 0xFF000000u);
    // The last texel is column 195, row 71, which covers pixels 398 and 399 across and 150 and 151
    // down. The right and bottom edges, 400 and 152, are exclusive.
    EXPECT_EQ(at(399, 151), 0xFF00FF00u);
    EXPECT_EQ(at(398, 150), 0xFF00FF00u);
    EXPECT_EQ(at(400, 151), 0x11223344u);
    EXPECT_EQ(at(399, 152), 0x11223344u);
    // No room: nothing changes.
    std::vector<std::uint32_t> small(100 * 100, 7u);
    paint_overlay(reinterpret_cast<std::uint8_t*>(small.data()), 100, 100, picture.data());
    for (std::uint32_t v : small) ASSERT_EQ(v, 7u);
}

}  // namespace
}  // namespace zorvik::gpu
