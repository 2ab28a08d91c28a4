#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/swapchain_choice.h"
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"

namespace zorvik::gpu {
namespace {

using ::testing::IsEmpty;

// What initialisation sets up before the first swapchain: the surface's
// modes and formats.
void prepare(VulkanRenderer::Impl& impl) {
    const SurfaceQueries s = read_surface_queries(impl.physical_device, impl.surface);
    impl.present_modes = s.present_modes;
    impl.surface_format = choose_surface_format(s.formats);
    impl.swapchain_format = impl.surface_format.format;
    impl.target_extent = {960, 544};
}

TEST(SwapchainWindow, MakesAndRemakesTheSwapchainOfA960By544Window) {
    vosk::testing::TestVulkan vulkan(true, 960, 544);
    VulkanRenderer::Impl impl;
    vulkan.lend(impl);
    prepare(impl);
    // Lavapipe lists the SRGB format first; UNORM keeps the game's colours.
    EXPECT_EQ(impl.swapchain_format, VK_FORMAT_B8G8R8A8_UNORM);

    struct Case {
        std::uint32_t setting;
        const char* line;
    };
    // The X11 surface of lavapipe wants at least 3 images (and may make more).
    const Case cases[] = {
        {0, "[render] swapchain 960x544, 3 images, FIFO, B8G8R8A8_UNORM\n"},
        {1, "[render] swapchain 960x544, {n} images, MAILBOX, B8G8R8A8_UNORM\n"},
        {2, "[render] swapchain 960x544, {n} images, IMMEDIATE, B8G8R8A8_UNORM\n"},
    };
    std::size_t semaphores = 0;
    for (const Case& c : cases) {
        // As the present path remakes it: idle, views gone, then create.
        vkDeviceWaitIdle(impl.device);
        impl.destroy_swapchain_views();
        impl.wanted_present_mode = c.setting;
        impl.swapchain_stale = true;
        std::string error;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(impl.create_swapchain(error)) << error;
        // The line counts the images the driver made, which may be more than asked for.
        std::string line = c.line;
        if (auto at = line.find("{n}"); at != std::string::npos) {
            line.replace(at, 3, std::to_string(impl.swapchain_images.size()));
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);
        EXPECT_EQ(impl.swapchain_min_images, 3u);
        EXPECT_FALSE(impl.swapchain_stale);
        EXPECT_EQ(impl.swapchain_views.size(), impl.swapchain_images.size());
        EXPECT_GE(impl.present_semaphores.size(), impl.swapchain_images.size());
        EXPECT_GE(impl.present_semaphores.size(), semaphores);  // never shrinks
        semaphores = impl.present_semaphores.size();
        EXPECT_EQ(impl.swapchain_extent.width, 960u);
        EXPECT_EQ(impl.content_rect.extent.height, 544u);
        EXPECT_TRUE(impl.swapchain_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);  // window captures
    }
    impl.release();
    vulkan.give_back(impl);
    EXPECT_THAT(vulkan.validation_messages(), IsEmpty());
}

}  // namespace
}  // namespace zorvik::gpu
