/*
 * Checks the parts of the renderer that work on plain state, so no test here creates a Vulkan
 * device. Some tests set fields of an Impl by hand, call a method and read back the flags,
 * counters or captured log; others pass hand-filled Vulkan structs to the free choose functions
 * and compare the answer. The device-loss test differs because the call it makes ends the process:
 * lose_device prepares the state in a child process and the parent matches its exit code and
 * printed report.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/swapchain_choice.h"

namespace zorvik::gpu {
namespace {

// An untouched renderer answers false to the availability questions, and shutdown puts the Impl
// fields back to their starting values even though nothing was initialised.
TEST(RendererObject, UninitialisedRendererIsUnavailableAndShutsDownSafely) {
    VulkanRenderer renderer;
    EXPECT_FALSE(renderer.available());
    EXPECT_FALSE(renderer.gpu_decode());
    EXPECT_FALSE(renderer.check_gpu_decode());
    // Two fields are moved off their defaults first, so the checks after shutdown can tell a real
    // reset from values that never changed.
    renderer.impl().title = "changed";
    renderer.impl().present_failures = 7;
    renderer.shutdown();  // no Vulkan was ever touched
    EXPECT_EQ(renderer.impl().title, "Project Vosk");
    EXPECT_EQ(renderer.impl().present_failures, 0u);
    EXPECT_EQ(renderer.impl().swapchain_format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(renderer.impl().depth_format, VK_FORMAT_D32_SFLOAT);
    EXPECT_EQ(renderer.impl().uniform_alignment, 256u);
    EXPECT_TRUE(renderer.impl().health);
    EXPECT_TRUE(renderer.impl().prewarm);
    // Shutting down twice in a row has to work as well.
    renderer.shutdown();
}

// Labels live in a ring of 1024 slots indexed by step number modulo 1024, so step 1025 shares slot
// 1 with step 1 and a newer label replaces the older one.
TEST(RendererObject, BreadcrumbLabelsWrapAfter1024) {
    Breadcrumbs b;
    b.labels[1] = "first";
    EXPECT_EQ(b.label(1025), "first");
    b.labels[1025 % 1024] = "later";
    EXPECT_EQ(b.label(1), "later");
}

// A line is printed when the running count is 1, 301 or 601, so 601 calls cover two whole periods
// plus the first call of a third.
TEST(Swapchain, PresentFailuresAreLoggedAtTheFirstAndEvery300th) {
    VulkanRenderer::Impl impl;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 601; ++i) impl.note_present_failure("vkQueuePresentKHR", VK_ERROR_OUT_OF_HOST_MEMORY);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[render] vkQueuePresentKHR failed: VK_ERROR_OUT_OF_HOST_MEMORY (1 so far); nothing reaches the screen "
              "meanwhile\n"
              "[render] vkQueuePresentKHR failed: VK_ERROR_OUT_OF_HOST_MEMORY (301 so far); nothing reaches the screen "
              "meanwhile\n"
              "[render] vkQueuePresentKHR failed: VK_ERROR_OUT_OF_HOST_MEMORY (601 so far); nothing reaches the screen "
              "meanwhile\n");
    // Failures that print nothing are still counted.
    EXPECT_EQ(impl.present_failures, 601u);
}

// check_swapchain uses up the resize flag whether or not a swapchain exists, but marks it stale
// only when there is a handle.
TEST(Swapchain, ResizeMarksAnExistingSwapchainStale) {
    VulkanRenderer::Impl impl;
    impl.window_resized = true;
    impl.check_swapchain();
    EXPECT_FALSE(impl.window_resized);
    EXPECT_FALSE(impl.swapchain_stale);  // nothing to recreate yet
    // Any non-null value will do here, as the check only needs to see that a handle is present.
    impl.swapchain = reinterpret_cast<VkSwapchainKHR>(std::uintptr_t{1});
    impl.window_resized = true;
    impl.check_swapchain();
    EXPECT_TRUE(impl.swapchain_stale);
    // The made-up handle is taken out before impl goes out of scope, so it cannot reach a Vulkan
    // call during cleanup.
    impl.swapchain = VK_NULL_HANDLE;
}

TEST(Swapchain, ChoicesOfModeImagesAlphaExtentAndFormat) {
    const VkPresentModeKHR fifo_only[] = {VK_PRESENT_MODE_FIFO_KHR};
    const VkPresentModeKHR all[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                    VK_PRESENT_MODE_FIFO_KHR};
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = 2;
    // In Vulkan a maximum of 0 means the surface sets no upper limit, so it must not be used as a
    // clamp.
    caps.maxImageCount = 0;
    // One row of the table: the setting, the modes and limits the surface offers, then the
    // expected mode and image count. Setting 0 gives FIFO, 1 gives mailbox where offered and FIFO
    // otherwise, 2 gives immediate.
    struct Case {
        std::uint32_t setting;
        bool offers_all;
        std::uint32_t min_images, max_images;
        VkPresentModeKHR mode;
        std::uint32_t images;
    };
    // Mailbox asks for one image above the minimum, so 2 becomes 3, unless the maximum holds it
    // back: with minimum 2 and maximum 2 it stays 2. FIFO and immediate take the minimum as it is.
    const Case cases[] = {
        {0, true, 2, 0, VK_PRESENT_MODE_FIFO_KHR, 2},
        {1, true, 2, 0, VK_PRESENT_MODE_MAILBOX_KHR, 3},
        {1, false, 2, 0, VK_PRESENT_MODE_FIFO_KHR, 2},  // mailbox not offered
        {2, true, 2, 0, VK_PRESENT_MODE_IMMEDIATE_KHR, 2},
        {0, true, 3, 0, VK_PRESENT_MODE_FIFO_KHR, 3},
        {1, true, 2, 2, VK_PRESENT_MODE_MAILBOX_KHR, 2},
    };
    for (const Case& c : cases) {
        caps.minImageCount = c.min_images;
        caps.maxImageCount = c.max_images;
        std::span<const VkPresentModeKHR> offered = c.offers_all ? std::span<const VkPresentModeKHR>(all)
                                                                 : std::span<const VkPresentModeKHR>(fifo_only);
        EXPECT_EQ(choose_present_mode(c.setting, offered), c.mode);
        EXPECT_EQ(choose_image_count(c.setting, offered, caps), c.images);
    }
    EXPECT_STREQ(present_mode_name(VK_PRESENT_MODE_FIFO_RELAXED_KHR), "FIFO_RELAXED");
    // A value without a name of its own still gives printable text.
    EXPECT_STREQ(present_mode_name(static_cast<VkPresentModeKHR>(1000111000)), "OTHER");

    // Opaque wins when offered; without it inherit is preferred to post-multiplied, and an empty
    // mask falls back to opaque.
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
              VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
              VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    EXPECT_EQ(choose_composite_alpha(0), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);

    // All bits set means the surface leaves the size to the swapchain, so the window size is used,
    // clamped to the limits: 960 stays, 9000 becomes 4096.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 4096};
    EXPECT_EQ(choose_extent(caps, 960, 544, {1, 1}).width, 960u);
    EXPECT_EQ(choose_extent(caps, 9000, 544, {1, 1}).width, 4096u);
    const VkExtent2D minimised = choose_extent(caps, 0, 0, {960, 544});
    EXPECT_EQ(minimised.width, 1u);  // clamped to the surface minimum, not zero
    // With a minimum of 0 the clamp no longer rules out an empty extent: -5 and 0 both end at 0,
    // and the fallback 960x544 is used instead.
    caps.minImageExtent = {0, 0};
    const VkExtent2D fallback = choose_extent(caps, -5, 0, {960, 544});
    EXPECT_EQ(fallback.width, 960u);
    EXPECT_EQ(fallback.height, 544u);
    // Here the surface dictates its size, so the 800x600 window is ignored; as that size is zero,
    // the fallback applies.
    caps.currentExtent = {0, 0};
    EXPECT_EQ(choose_extent(caps, 800, 600, {480, 272}).width, 480u);

    // SRGB first in the list, as lavapipe has it, still gives UNORM.
    const VkSurfaceFormatKHR formats[] = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                          {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(choose_surface_format(formats).format, VK_FORMAT_B8G8R8A8_UNORM);
    // With no UNORM format on offer, the one that exists is accepted rather than none.
    const VkSurfaceFormatKHR only_srgb[] = {{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(choose_surface_format(only_srgb).format, VK_FORMAT_R8G8B8A8_SRGB);
    // Of the two UNORM formats, the one offered first.
    const VkSurfaceFormatKHR both[] = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                       {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                       {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(choose_surface_format(both).format, VK_FORMAT_R8G8B8A8_UNORM);
}

// One device loss to stage. The three numbers matter only when breadcrumbs is true; output_regex
// has to match the whole report.
struct LossCase {
    const char* name;
    bool breadcrumbs;
    std::uint32_t reached, finished, recorded;
    const char* output_regex;
};

// The report goes to standard output; the death test reads standard error,
// so the child points one at the other before the loss.
[[noreturn]] void lose_device(const LossCase& c) {
    dup2(fileno(stderr), fileno(stdout));
    VulkanRenderer::Impl impl;
    // Plays the memory in which the GPU notes its progress: index 0 holds the last step reached,
    // index 1 the last one finished.
    static std::uint32_t markers[2];
    if (c.breadcrumbs) {
        markers[0] = c.reached;
        markers[1] = c.finished;
        impl.breadcrumbs.markers = markers;
        impl.breadcrumbs.recorded = c.recorded;
        // Steps count from 1, and the cases stay well below 1024, so no label is overwritten.
        for (std::uint32_t n = 1; n <= c.recorded; ++n) impl.breadcrumbs.labels[n] = "step" + std::to_string(n);
    }
    impl.device_lost("a frame's submit");
}

TEST(DeviceLossDeathTest, ReportsWhereAndWhatTheGpuWasDoingThenExits3) {
    // Steps up to the finished one are done, those after it up to the reached one busy, the rest
    // queued. The listing starts 8 before the finished step, but not below 1: finished 90 starts
    // at 82, finished 5 at 1. It stops at the last recorded step, so in the third case it ends at
    // 95 although 100 was reached.
    const LossCase cases[] = {
        {"no breadcrumbs", false, 0, 0, 0,
         "^\\[render\\] the GPU stopped responding \\(VK_ERROR_DEVICE_LOST\\) in a frame's submit\n$"},
        {"breadcrumbs", true, 7, 5, 40,
         "^\\[render\\] the GPU stopped responding \\(VK_ERROR_DEVICE_LOST\\) in a frame's submit\n"
         "\\[render\\] breadcrumbs: last finished 5 step5; last reached 7 step7; last recorded 40\n"
         "\\[render\\]   1 done step1\n(.*\n){4}"
         "\\[render\\]   6 busy step6\n\\[render\\]   7 busy step7\n\\[render\\]   8 queued step8\n(.*\n){20}"
         "\\[render\\]   29 queued step29\n$"},
        {"far along", true, 100, 90, 95, "^(.*\n){2}\\[render\\]   82 done step82\n(.*\n){12}\\[render\\]   95 busy step95\n$"},
    };
    for (const LossCase& c : cases) {
        // The cases share one assertion, so the trace tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(lose_device(c), ::testing::ExitedWithCode(3), c.output_regex);
    }
}

}  // namespace
}  // namespace zorvik::gpu
