// Picture geometry and the renderer's settings without a device: where the
// picture sits, the interface fit of a filled picture, the window scale and
// the stick mapping's radial dead zone.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/target_extent.h"

namespace zorvik::gpu {
namespace {

TEST(WindowGeometry, ThePictureAsFractionsOfTheWindow) {
    VulkanRenderer renderer;
    auto& r = renderer.impl();
    EXPECT_EQ(renderer.game_picture(), (std::array<float, 4>{0, 0, 1, 1}));  // no swapchain yet
    r.swapchain_extent = {0, 1080};
    EXPECT_EQ(renderer.game_picture(), (std::array<float, 4>{0, 0, 1, 1}));
    r.swapchain_extent = {1920, 1080};
    r.picture_rect = {{0, 0}, {1920, 1080}};
    r.aspect = 0;  // original: 1906 x 1080 at x = 7
    const std::array<float, 4> p = renderer.game_picture();
    EXPECT_FLOAT_EQ(p[0], 7.0f / 1920.0f);
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    EXPECT_FLOAT_EQ(p[2], 1906.0f / 1920.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    r.aspect = 1;
    EXPECT_EQ(renderer.game_picture(), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(WindowGeometry, OnlyAFilledPictureChangesTheAspectAndTheInterfaceFit) {
    VulkanRenderer renderer;
    auto& r = renderer.impl();
    float x = 5, y = 5;
    r.target_extent = {1600, 800};
    EXPECT_FLOAT_EQ(renderer.game_aspect(), 480.0f / 272.0f);
    EXPECT_FALSE(renderer.interface_fit(x, y));
    r.aspect = 2;
    EXPECT_FLOAT_EQ(renderer.game_aspect(), 2.0f);
    ASSERT_TRUE(renderer.interface_fit(x, y));
    EXPECT_NEAR(x, (800.0f / 272.0f) / (1600.0f / 480.0f), 1e-6);
    EXPECT_FLOAT_EQ(y, 1.0f);
    r.target_extent = {960, 544};  // already 480 x 272 proportions
    EXPECT_FALSE(renderer.interface_fit(x, y));
    r.target_extent = {0, 0};  // no targets yet
    EXPECT_FLOAT_EQ(renderer.game_aspect(), 480.0f / 272.0f);
    EXPECT_FALSE(renderer.interface_fit(x, y));
}

TEST(RendererSettings, ScalesAreKeptWithinTheirLimits) {
    const std::uint32_t factors[][2] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {5, 4}, {9, 4}};
    for (const auto& f : factors) EXPECT_EQ(window_scale_factor(f[0]), f[1]) << f[0];
    // set_window_scale(0) gives 480 x 272 and set_window_scale(9) 1920 x 1088.
    EXPECT_EQ(window_scale_factor(0) * 480, 480u);
    EXPECT_EQ(window_scale_factor(9) * 272, 1088u);

    VulkanRenderer renderer;  // never initialised: settings are stored, nothing is remade
    renderer.set_internal_scale(12);
    EXPECT_EQ(renderer.impl().internal_scale, 8u);
    renderer.set_internal_scale(0);
    EXPECT_EQ(renderer.impl().internal_scale, 0u);
    renderer.set_window_scale(3);  // no window: nothing to do
    EXPECT_EQ(renderer.window(), nullptr);
    EXPECT_FALSE(renderer.impl().swapchain_stale);
    renderer.set_present_mode(settings::PresentMode::mailbox);
    EXPECT_EQ(renderer.impl().wanted_present_mode, 1u);
    EXPECT_TRUE(renderer.impl().swapchain_stale);
    renderer.set_perf_overlay(true);  // no overlay resources: never shown
    EXPECT_FALSE(renderer.impl().overlay_shown);
}

struct RateCounters : perf::Counters {
    void note_frame_rate(double rate, double requested) override { notes.emplace_back(rate, requested); }
    std::vector<std::pair<double, double>> notes;
};

TEST(RendererSettings, AFrameRateChangeSteersTheGovernorAndTellsTheStatistics) {
    RateCounters counters;
    perf::install_counters(&counters);
    VulkanRenderer renderer;
    auto& r = renderer.impl();
    renderer.set_frame_rate(settings::FrameRate::rate_60);
    EXPECT_DOUBLE_EQ(r.rate_governor.requested(), 60.0);
    renderer.set_frame_rate(settings::FrameRate::rate_60);  // no change: nothing more
    renderer.set_frame_rate_auto(true);
    renderer.set_frame_rate(settings::FrameRate::rate_30);
    EXPECT_DOUBLE_EQ(r.rate_governor.requested(), 30.0);
    renderer.set_frame_rate_auto(false);  // interpolation is off: nothing to tell
    perf::install_counters(nullptr);
    const std::vector<std::pair<double, double>> want = {{60.0, 60.0}, {60.0, 60.0}, {0.0, 0.0}};
    EXPECT_EQ(counters.notes, want);

    renderer.set_still(true);
    EXPECT_TRUE(r.still);
    ImDrawData* data = reinterpret_cast<ImDrawData*>(&counters);  // only stored, never read here
    renderer.set_ui_draw_data(data);
    EXPECT_EQ(r.ui_draw_data, data);
    renderer.set_ui_draw_data(nullptr);
}

TEST(RendererSettings, TheInterfaceScaleFollowsTheTargetHeight) {
    VulkanRenderer::Impl r;
    const std::uint32_t cases[][2] = {{0, 1}, {272, 1}, {407, 1}, {408, 2}, {816, 3}, {1088, 4}, {2176, 4}};
    for (const auto& c : cases) {
        r.target_extent = {480, c[0]};
        EXPECT_EQ(r.ui_scale(), c[1]) << c[0];
    }
}

TEST(StickMapping, TheDeadZoneIsRadialAndTheDirectionIsKept) {
    PadOptions o;
    o.dead_zone = 0.2f;
    struct Row {
        float x, y;
        int want_x, want_y;  // -1: not written
    };
    const Row rows[] = {
        {0.1f, 0.15f, -1, -1},   // length 0.18: inside the zone
        {0.6f, 0.8f, 204, 229},  // full length: 128 + trunc(127 x 0.6), 128 + trunc(127 x 0.8)
        {0.3f, 0.4f, 156, 166},  // half length: (0.5 - 0.2) / 0.8 of full travel, same direction
        {-1.0f, 0.0f, 1, 128},   // full left
        {1.0f, 1.0f, 217, 217},  // beyond the circle: clamped to full length
    };
    for (const Row& row : rows) {
        std::uint8_t x = 7, y = 9;
        VulkanRenderer::Impl::stick_to_bytes(o, row.x, row.y, x, y);
        EXPECT_EQ(x, row.want_x < 0 ? 7 : row.want_x) << row.x << "," << row.y;
        EXPECT_EQ(y, row.want_y < 0 ? 9 : row.want_y) << row.x << "," << row.y;
    }
}

}  // namespace
}  // namespace zorvik::gpu
