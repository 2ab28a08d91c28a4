// Render targets, their passes and the write-back buffers on lavapipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"

namespace zorvik::gpu {
namespace {

using ::testing::ContainsRegex;
using ::testing::IsEmpty;

// Fills an Impl by hand with just what target and write-back calls need: a lent device, a small
// extent, one command buffer and the fence of frame slot 0. Render passes and write-back buffers
// are left to the tests, so that each can set its environment switches first.
class RenderTargets : public ::testing::Test {
protected:
    void SetUp() override {
        vulkan.lend(impl);
        impl.target_extent = {96, 64};
        VkCommandPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Lets vkBeginCommandBuffer reset a buffer that was recorded before; without the flag,
        // recording it a second time is invalid.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = impl.queue_family;
        ASSERT_EQ(vkCreateCommandPool(impl.device, &pool, nullptr, &impl.command_pool), VK_SUCCESS);
        VkCommandBufferAllocateInfo cb{};
        cb.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        cb.commandPool = impl.command_pool;
        cb.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cb.commandBufferCount = 1;
        ASSERT_EQ(vkAllocateCommandBuffers(impl.device, &cb, &impl.command_buffer), VK_SUCCESS);
        // Created signalled, because nothing is submitted with it here: a wait on an unsignalled
        // fence of slot 0 would never end.
        VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        ASSERT_EQ(vkCreateFence(impl.device, &fence, nullptr, &impl.frame_slots[0].fence), VK_SUCCESS);
    }
    void TearDown() override {
        // The pool and the fence from SetUp live in impl, so release has to run while the device
        // is still lent. Messages are read last, to include those from the teardown.
        impl.release();
        vulkan.give_back(impl);
        EXPECT_THAT(vulkan.validation_messages(), IsEmpty());
    }
    // Records `body` into the command buffer and runs it.
    void record(const std::function<void()>& body) {
        // A fatal assertion inside body leaves body alone; the buffer is still ended and submitted
        // afterwards.
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        ASSERT_EQ(vkBeginCommandBuffer(impl.command_buffer, &begin), VK_SUCCESS);
        body();
        ASSERT_EQ(vkEndCommandBuffer(impl.command_buffer), VK_SUCCESS);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &impl.command_buffer;
        ASSERT_EQ(vkQueueSubmit(impl.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
        // Waiting for the queue means the command buffer and the images it used are free again
        // when record returns.
        ASSERT_EQ(vkQueueWaitIdle(impl.queue), VK_SUCCESS);
    }

    vosk::testing::TestVulkan vulkan;
    // Declared after vulkan and so destroyed before it.
    VulkanRenderer::Impl impl;
};

TEST_F(RenderTargets, PassesReuseTheTargetOfAnAddressAndSetItsLayoutsOnce) {
    setenv("ZORVIK_TRACE_FB_TEXTURES", "1", 1);
    std::string error;
    ASSERT_TRUE(impl.create_render_passes(error)) << error;
    // The index is the two-bit mask that begin_pass takes as its second argument, so there are
    // four passes, 0 to 3.
    for (std::uint32_t bits = 0; bits < 4; ++bits) EXPECT_NE(impl.cleared_passes[bits], VK_NULL_HANDLE) << bits;
    impl.frame_counter = 12;
    ::testing::internal::CaptureStdout();
    record([&] {
        // Three passes on one address, with different masks, must share a target; the second
        // address below makes the other one.
        for (std::uint32_t cleared : {0u, 3u, 1u}) {
            ASSERT_TRUE(impl.begin_pass(0x04000000, cleared));
            EXPECT_TRUE(impl.pass_open);
            impl.end_pass();
        }
        ASSERT_TRUE(impl.begin_pass(0x04088000, 2));
        impl.end_pass();
        impl.end_pass();  // without an open pass: nothing
    });
    // One line for each address, not for each pass: the two repeat passes on 0x04000000 print
    // nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[fbtex] frame 12 new render target 0x4000000\n[fbtex] frame 12 new render target 0x4088000\n");
    EXPECT_EQ(impl.targets.size(), 2u);
    EXPECT_TRUE(impl.targets.at(0x04000000).layouts_ready);
    // begin_pass was given an address alone, so this stride and format are what a new target
    // starts with.
    EXPECT_EQ(impl.targets.at(0x04000000).stride, 512u);
    EXPECT_EQ(impl.targets.at(0x04000000).format, 3u);
    // Masks 0, 3, 1 and 2 make four passes, of which the three with a nonzero mask count as
    // cleared. The surplus end_pass adds nothing.
    EXPECT_EQ(impl.render_passes, 4u);
    EXPECT_EQ(impl.cleared_render_passes, 3u);
}

TEST_F(RenderTargets, WithoutClearLoadEveryPassLoadsBoth) {
    setenv("ZORVIK_NO_CLEAR_LOAD", "1", 1);
    std::string error;
    ASSERT_TRUE(impl.create_render_passes(error)) << error;
    EXPECT_NE(impl.main_pass, VK_NULL_HANDLE);
    // Starts at 1, since mask 0 asks for no clear and is not affected by the switch.
    for (std::uint32_t bits = 1; bits < 4; ++bits) EXPECT_EQ(impl.cleared_passes[bits], VK_NULL_HANDLE) << bits;
    record([&] {
        ASSERT_TRUE(impl.begin_pass(0x04000000, 3));  // falls back to the main pass
        impl.end_pass();
    });
}

TEST_F(RenderTargets, RunCommandsRunsTheRecordingAndWaitsForIt) {
    std::string error;
    ASSERT_TRUE(impl.create_render_passes(error)) << error;
    Target* target = impl.target_for(0x04000000, error);
    ASSERT_NE(target, nullptr) << error;
    // The first-use layouts, then a clear the host sees once run_commands returns.
    ASSERT_TRUE(impl.run_commands([&](VkCommandBuffer cb) { impl.initialize_layouts(cb, *target); }, error)) << error;
    EXPECT_TRUE(target->layouts_ready);
    ASSERT_TRUE(impl.run_commands(
        [&](VkCommandBuffer cb) {
            // vkCmdClearColorImage does not accept an image in the attachment layout, so it is
            // moved to the transfer layout and then back, to the layout in which it was found.
            impl.transition(cb, target->color_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
            const VkClearColorValue color{{0.0f, 1.0f, 0.0f, 1.0f}};
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(cb, target->color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
            impl.transition(cb, target->color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        },
        error))
        << error;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(impl.read_image(target->color_image, impl.target_extent, pixels, error)) << error;
    ASSERT_EQ(pixels.size(), 96u * 64u);
    // Red is the lowest byte and alpha the highest, so opaque green reads as 0xFF00FF00. Checking
    // both ends shows that the clear and the read cover the whole image.
    EXPECT_EQ(pixels.front(), 0xFF00FF00u);
    EXPECT_EQ(pixels.back(), 0xFF00FF00u);
}

TEST_F(RenderTargets, WriteBackUsesThePlainTypeWithoutCachedReadbackAndCollectsOnlyPending) {
    setenv("ZORVIK_NO_CACHED_READBACK", "1", 1);
    std::string error;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(impl.create_writeback(error)) << error;
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ContainsRegex("^\\[render\\] frame write-back in memory type [0-9]+ \\(host uncached, coherent\\)\n$"));
    EXPECT_FALSE(impl.writeback.cached);
    // With nothing pending, neither polling nor waiting may produce a frame.
    for (const bool wait : {false, true}) {
        impl.collect_writeback(0, wait);
        EXPECT_FALSE(impl.writeback.frame.ready);
        EXPECT_TRUE(impl.writeback.frame.pixels.empty());
    }
    // The test writes the mapped memory itself, in place of a copy by the GPU, and then sets the
    // fields that describe a pending frame. Each word holds its own index, so a shifted or
    // shortened copy shows up in the last pixel.
    auto* words = static_cast<std::uint32_t*>(impl.frame_slots[0].writeback.mapped);
    for (std::uint32_t i = 0; i < writeback_pixels; ++i) words[i] = i;
    impl.frame_slots[0].writeback.pending = true;
    impl.frame_slots[0].writeback.address = 0x04000000;
    impl.frame_slots[0].writeback.stride = 512;
    impl.frame_slots[0].writeback.format = 3;
    // The wait can return at once, as the fence of slot 0 has been signalled since SetUp.
    impl.collect_writeback(0, true);
    ASSERT_TRUE(impl.writeback.frame.ready);
    ASSERT_EQ(impl.writeback.frame.pixels.size(), 130560u);
    EXPECT_EQ(impl.writeback.frame.pixels[130559], 130559u);
    EXPECT_EQ(impl.writeback.frame.address, 0x04000000u);
    // Cleared by the collection, so the same frame is not collected twice.
    EXPECT_FALSE(impl.frame_slots[0].writeback.pending);
}

}  // namespace
}  // namespace zorvik::gpu
