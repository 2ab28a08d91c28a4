// Ring regions and command contexts without a device: where a frame's
// vertices and indices go, what the performance counters hear, and which
// acquire semaphore each command buffer takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/target_extent.h"

namespace zorvik::gpu {
namespace {

struct SpaceCounters : perf::Counters {
    void note_frame_space(std::uint64_t vertex, std::uint64_t index) override { space.emplace_back(vertex, index); }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> space;
};

template <class T>
T fake_handle(std::uintptr_t value) {
    return reinterpret_cast<T>(value);
}

TEST(FrameRegions, EachRegionHasItsOwnSliceOfBothRingsAndReportsWhatTheLastOneUsed) {
    SpaceCounters counters;
    perf::install_counters(&counters);
    VulkanRenderer::Impl impl;
    impl.enter_region(2);
    EXPECT_EQ(impl.region, 2u);
    EXPECT_EQ(impl.ring_head, 0x20000000u);
    EXPECT_EQ(impl.ring_end, 0x30000000u);
    EXPECT_EQ(impl.index_head, 0x2000000u);
    EXPECT_EQ(impl.index_end, 0x3000000u);
    impl.ring_head += 4096;
    impl.index_head += 600;
    impl.enter_region(0);
    EXPECT_EQ(impl.ring_head, 0u);
    EXPECT_EQ(impl.ring_end, 0x10000000u);
    EXPECT_EQ(impl.index_head, 0u);
    EXPECT_EQ(impl.index_end, 0x1000000u);
    perf::install_counters(nullptr);
    ASSERT_EQ(counters.space.size(), 2u);
    EXPECT_EQ(counters.space[0], std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    EXPECT_EQ(counters.space[1], std::make_pair(std::uint64_t{4096}, std::uint64_t{600}));
    // The last region ends where the vertex ring (0x30C00000 bytes) still has room.
    EXPECT_LE(3 * VulkanRenderer::Impl::vertex_region_bytes, VkDeviceSize{0x30C00000});
    EXPECT_LE(3 * VulkanRenderer::Impl::index_region_bytes, VkDeviceSize{0x3000000});
}

TEST(FrameRegions, EachCommandContextHasItsIndex) {
    VulkanRenderer::Impl impl;
    impl.frame_slots[0].command_buffer = fake_handle<VkCommandBuffer>(0x10);
    impl.frame_slots[1].command_buffer = fake_handle<VkCommandBuffer>(0x20);
    impl.between_buffers = {fake_handle<VkCommandBuffer>(0x30), fake_handle<VkCommandBuffer>(0x40)};
    const std::pair<VkCommandBuffer, std::uint32_t> cases[] = {
        {impl.frame_slots[0].command_buffer, 0}, {impl.frame_slots[1].command_buffer, 1},
        {impl.between_buffers[0], 2},            {impl.between_buffers[1], 3},
        {fake_handle<VkCommandBuffer>(0x50), 2},  // any other buffer
    };
    for (const auto& [cb, index] : cases) EXPECT_EQ(impl.command_index(cb), index);
    impl.frame_slots = {};
    impl.between_buffers = {};
}

struct ExtentCase {
    std::uint32_t width, height, scale, aspect;
    Extent want;
};

TEST(TargetExtent, FollowsThePictureTheScaleAndTheAspect) {
    const ExtentCase cases[] = {
        {960, 544, 2, 0, {960, 544}},     // fixed scale
        {960, 544, 8, 0, {3840, 2176}},
        {1920, 1080, 0, 0, {1920, 1088}},  // automatic: ceil(min(3.97, 4) - 0.01) = 4
        {1920, 1080, 0, 1, {1920, 1088}},  // stretch: ceil(4 - 0.01) = 4 as well
        {1000, 600, 0, 0, {1440, 816}},    // ceil(min(2.21, 2.08) - 0.01) = 3
        {1920, 1088, 0, 0, {1920, 1088}},  // exactly 4: not 5
        {1930, 1100, 0, 0, {2400, 1360}},  // above 4 by more than the slack: 5
        {1920, 600, 0, 0, {1440, 816}},   // the smaller ratio (2.2) gives 3
        {1920, 600, 0, 1, {1920, 1088}},  // stretch takes the larger (4)
        {200, 100, 0, 0, {480, 272}},     // at least 1
        {8000, 6000, 0, 0, {2880, 1632}}, // at most 6
        {1600, 800, 0, 2, {1600, 800}},   // fill: the picture's ratio at its height
        {1600, 800, 3, 2, {1632, 816}},   // fill with a scale: 3 x 272 rows
        {1600, 100, 0, 2, {2176, 272}},   // at least 272 rows
        {4000, 100, 0, 2, {2176, 272}},   // ratio clamped to 8
        {100, 4000, 0, 2, {408, 1632}},   // ratio clamped to 0.25, rows at most 1632
        {1600, 200, 6, 2, {8192, 1024}},  // width capped at 8192
        {3440, 1440, 0, 2, {3440, 1440}},  // fill: ratio 2.389 at the window's height
        {3440, 1440, 8, 2, {5198, 2176}},  // fill at the largest scale: 8 x 272 rows
    };
    for (const ExtentCase& c : cases) {
        EXPECT_EQ(target_extent_for(c.width, c.height, c.scale, c.aspect), c.want)
            << c.width << "x" << c.height << " scale " << c.scale << " aspect " << c.aspect;
    }
}

TEST(TargetExtent, AnEmptyPictureKeepsTheCurrentExtent) {
    VulkanRenderer::Impl impl;
    impl.target_extent = {1440, 816};
    const VkExtent2D kept = impl.wanted_target_extent();
    EXPECT_EQ(kept.width, 1440u);
    EXPECT_EQ(kept.height, 816u);
    impl.picture_rect.extent = {960, 544};
    impl.internal_scale = 3;
    const VkExtent2D wanted = impl.wanted_target_extent();
    EXPECT_EQ(wanted.width, 1440u);
    EXPECT_EQ(wanted.height, 816u);
}

struct PathsOff : perf::Counters {
    bool alternate_off(perf::NewPath path) const override { return path == off; }
    perf::NewPath off = perf::NewPath::uploads;
};

TEST(FrameRegions, UploadsAndDecodingRunInTheBackgroundUnlessSwitchedOff) {
    setenv("ZORVIK_SYNC_TEXTURE_DECODE", "1", 1);
    EXPECT_TRUE(VulkanRenderer::Impl::async_uploads());
    EXPECT_FALSE(VulkanRenderer::Impl::background_decode());
    PathsOff counters;
    perf::install_counters(&counters);
    EXPECT_FALSE(VulkanRenderer::Impl::async_uploads());  // the performance tools turned the path off
    counters.off = perf::NewPath::direct;
    EXPECT_TRUE(VulkanRenderer::Impl::async_uploads());
    perf::install_counters(nullptr);
}

TEST(SharpTextures, AnOpenFrameLeavesTheRewriteToTheNextFrameStart) {
    VulkanRenderer renderer;
    VulkanRenderer::Impl& impl = renderer.impl();
    impl.frame_open = true;
    renderer.set_sharp_textures(true);
    EXPECT_TRUE(impl.sharp_textures);
    EXPECT_TRUE(impl.sharp_pending);
    impl.frame_open = false;
    impl.apply_sharp_textures();  // as the frame start does
    EXPECT_FALSE(impl.sharp_pending);
    renderer.set_sharp_textures(false);  // no frame open: at once
    EXPECT_FALSE(impl.sharp_textures);
    EXPECT_FALSE(impl.sharp_pending);
}

}  // namespace
}  // namespace zorvik::gpu
