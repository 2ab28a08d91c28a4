// The frame start with its ring regions, render targets sampled through a
// copy, the copy step of a target resize and the overlay resources, on
// lavapipe with the validation layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"

namespace zorvik::gpu {
namespace {

using ::testing::Each;
using ::testing::IsEmpty;

// Drives the renderer's frame steps directly on its implementation object, with no window or
// present involved. The fixture builds the command buffers, fences, passes, descriptor sets and
// samplers these steps use, and each test then opens frames, draws by clearing a target, and
// submits. Results are checked in two ways: through the bookkeeping fields, such as slot, region
// and generation, and through pixels copied back to host memory. Reading pixels back comes after
// the submit, once no frame is open.
constexpr std::uint32_t green = 0xFF00FF00u, blue = 0xFFFF0000u, red = 0xFF0000FFu;
constexpr std::uint32_t frame_address = 0x04000000;

class FrameStart : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, because the calls below already use the device and queue family it puts
        // into impl.
        vulkan.lend(impl);
        impl.target_extent = {64, 32};
        VkCommandPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Lets a slot's command buffer be recorded again by itself when its turn comes round,
        // without resetting the whole pool.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = impl.queue_family;
        ASSERT_EQ(vkCreateCommandPool(impl.device, &pool, nullptr, &impl.command_pool), VK_SUCCESS);
        VkCommandBufferAllocateInfo cb{};
        cb.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        cb.commandPool = impl.command_pool;
        cb.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cb.commandBufferCount = 1;
        // Created signalled, so a wait on a slot that was never submitted returns at once and does
        // not block forever.
        const VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        for (FrameSlot& s : impl.frame_slots) {
            ASSERT_EQ(vkAllocateCommandBuffers(impl.device, &cb, &s.command_buffer), VK_SUCCESS);
            ASSERT_EQ(vkCreateFence(impl.device, &fence, nullptr, &s.fence), VK_SUCCESS);
        }
        for (VkFence& f : impl.between_fences) ASSERT_EQ(vkCreateFence(impl.device, &fence, nullptr, &f), VK_SUCCESS);
        std::string error;
        ASSERT_TRUE(impl.create_render_passes(error)) << error;
        const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                   VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo layout{};
        layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        layout.bindingCount = 1;
        layout.pBindings = &binding;
        ASSERT_EQ(vkCreateDescriptorSetLayout(impl.device, &layout, nullptr, &impl.texture_set_layout), VK_SUCCESS);
        // The pool's descriptor type and count have to match the single binding of the layout
        // above.
        ASSERT_TRUE(impl.texture_sets.create(DescriptorPools::vulkan(impl.device, impl.texture_set_layout),
                                             {"texture sets", {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, 8, 2},
                                             error))
            << error;
        VkSamplerCreateInfo sampler{};
        sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.maxLod = 1.0f;
        // The filters are still zero here, which is VK_FILTER_NEAREST; the same structure is then
        // changed to linear for the second sampler.
        ASSERT_EQ(vkCreateSampler(impl.device, &sampler, nullptr, &impl.framebuffer_nearest_sampler), VK_SUCCESS);
        sampler.magFilter = sampler.minFilter = VK_FILTER_LINEAR;
        ASSERT_EQ(vkCreateSampler(impl.device, &sampler, nullptr, &impl.framebuffer_linear_sampler), VK_SUCCESS);
        // Raised last: a failed assertion above returns before this line.
        impl.initialized = true;
    }
    void TearDown() override {
        impl.initialized = false;
        // Has to run while impl still holds the device, so before give_back. The validation
        // messages are read after both, so a complaint raised during teardown fails the test too.
        impl.release();
        vulkan.give_back(impl);
        EXPECT_THAT(vulkan.validation_messages(), IsEmpty());
    }
    void submit() {
        std::string error;
        ASSERT_TRUE(impl.submit_frame(error)) << error;
    }
    // One frame that clears the target of `address` to `color` (RGBA8, red low).
    Target& draw_frame(std::uint32_t address, std::uint32_t color) {
        // The frame is left open, so a caller can sample the target within the same frame, and
        // must call submit itself. The returned reference points into impl.targets and holds until
        // that entry is erased.
        impl.begin_frame();
        EXPECT_TRUE(impl.begin_pass(address, 0));
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        for (int c = 0; c < 4; ++c) clear.clearValue.color.float32[c] = float((color >> (8 * c)) & 0xFF) / 255.0f;
        const VkClearRect rect{{{0, 0}, impl.target_extent}, 0, 1};
        vkCmdClearAttachments(impl.command_buffer, 1, &clear, 1, &rect);
        impl.end_pass();
        return impl.targets.at(address);
    }
    // The sampled copy's pixels, read while no frame is open.
    std::vector<std::uint32_t> read_copy(const Target& target) {
        MappedBuffer buffer;
        std::string error;
        const VkExtent2D e = impl.target_extent;
        EXPECT_TRUE(impl.make_mapped_buffer(VkDeviceSize{e.width} * e.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                            buffer, error))
            << error;
        EXPECT_TRUE(impl.run_commands(
            [&](VkCommandBuffer cb) {
                // The copy rests in the shader-read layout between uses. It is put back
                // afterwards, so that the next frame finds it as it expects.
                impl.transition(cb, target.copy_image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
                // The row length stays zero, which means tightly packed rows; the single memcpy
                // below depends on that.
                VkBufferImageCopy copy{};
                copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                copy.imageExtent = {e.width, e.height, 1};
                vkCmdCopyImageToBuffer(cb, target.copy_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1,
                                       &copy);
                impl.transition(cb, target.copy_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
            },
            error))
            << error;
        std::vector<std::uint32_t> pixels(std::size_t{e.width} * e.height);
        std::memcpy(pixels.data(), buffer.mapped, pixels.size() * 4);
        impl.destroy_mapped_buffer(buffer);
        return pixels;
    }

    // Declared before impl, so it is destroyed after it.
    vosk::testing::TestVulkan vulkan;
    VulkanRenderer::Impl impl;
};

TEST_F(FrameStart, EachSlotWritesItsOwnRegionAndFramesNeverWaitForTheOther) {
    // The slot advances before it is used, so the first frame gets slot 1.
    for (const std::uint32_t want : {1u, 0u, 1u, 0u}) {
        impl.begin_frame();
        EXPECT_TRUE(impl.frame_open);
        EXPECT_EQ(impl.slot, want);
        EXPECT_EQ(impl.region, want);
        EXPECT_EQ(impl.frame_slots[want].region, want);
        // Region 1 runs from 0x10000000 to 0x20000000 in the ring and from 0x1000000 to 0x2000000
        // in the index ring, so the end of one region is the start of the next.
        EXPECT_EQ(impl.ring_head, want * 0x10000000ull);
        EXPECT_EQ(impl.ring_end, (want + 1) * 0x10000000ull);
        EXPECT_EQ(impl.index_head, want * 0x1000000ull);
        EXPECT_EQ(impl.index_end, (want + 1) * 0x1000000ull);
        impl.begin_frame();  // an open frame stays as it is
        EXPECT_EQ(impl.slot, want);
        submit();
        EXPECT_FALSE(impl.frame_open);
    }
    // With one frame in flight the slot no longer alternates: both frames use slot 0 and region 0.
    impl.frames_in_flight = 1;
    for (int i = 0; i < 2; ++i) {
        impl.begin_frame();
        EXPECT_EQ(impl.slot, 0u);
        EXPECT_EQ(impl.region, 0u);
        submit();
    }
}

TEST_F(FrameStart, AnInterpolatedFrameWaitsForWorkThatReadsItsRegion) {
    impl.begin_frame();  // slot 1, region 1, left in flight
    submit();
    // Interpolation wanted: the frame records into the next region.
    impl.frame_rate = settings::FrameRate::rate_60;
    impl.rate_governor.set_requested(60.0);
    // Makes slot 0 take the region that slot 1's frame has just used, so slot and region differ
    // from here on.
    impl.next_region = 1;
    // Each mask has one bit per region: the first entry names region 1, the second region 2.
    impl.present_region_masks = {1u << 1, 1u << 2};
    impl.begin_frame();  // slot 0 enters region 1
    EXPECT_EQ(impl.slot, 0u);
    EXPECT_EQ(impl.region, 1u);
    EXPECT_EQ(impl.frame_slots[0].region, 1u);
    // Slot 1's frame used region 1, so it must be finished before slot 0 writes there. This call
    // only asks for the state and does not wait.
    EXPECT_EQ(vkGetFenceStatus(impl.device, impl.frame_slots[1].fence), VK_SUCCESS);
    EXPECT_EQ(impl.present_region_masks[0], 0u);       // waited for and cleared
    EXPECT_EQ(impl.present_region_masks[1], 1u << 2);  // another region: kept
    // The ring start follows the region and not the slot: slot 0 begins at 1 * 0x10000000.
    EXPECT_EQ(impl.ring_head, 0x10000000ull);
    submit();
}

TEST_F(FrameStart, ASampledTargetIsCopiedOnlyWhenItsGenerationMoves) {
    Target* target = &draw_frame(frame_address, green);
    const VkDescriptorSet plain = impl.framebuffer_descriptor(*target, false);
    // The second variant has a descriptor set of its own but shares the copy, so the count below
    // stays at 1.
    const VkDescriptorSet opaque = impl.framebuffer_descriptor(*target, true);
    ASSERT_NE(plain, VK_NULL_HANDLE);
    ASSERT_NE(opaque, VK_NULL_HANDLE);
    EXPECT_NE(plain, opaque);
    EXPECT_TRUE(target->copy_valid);
    EXPECT_EQ(impl.target_copies, 1u);
    // Sampled again with nothing drawn in between: the copy stands.
    EXPECT_EQ(impl.framebuffer_descriptor(*target, true), opaque);
    EXPECT_EQ(impl.target_copies, 1u);
    submit();
    EXPECT_THAT(read_copy(*target), Each(green));

    // Each new pass into the target moves its generation past the copy's.
    target = &draw_frame(frame_address, red);
    // Drawing alone does not refresh the copy; it stays behind until the target is sampled again.
    EXPECT_GT(target->generation, target->copy_generation);
    // The same set is handed out while the picture behind it is renewed: the handle stays and the
    // count goes from 1 to 2.
    EXPECT_EQ(impl.framebuffer_descriptor(*target, false), plain);
    EXPECT_EQ(impl.target_copies, 2u);
    submit();
    EXPECT_THAT(read_copy(*target), Each(red));

    target = &draw_frame(frame_address, blue);
    EXPECT_EQ(impl.framebuffer_descriptor(*target, false), plain);
    EXPECT_EQ(impl.target_copies, 3u);
    EXPECT_EQ(target->copy_generation, target->generation);
    // Vulkan does not allow image copies inside a render pass, so none may be open after the copy.
    EXPECT_FALSE(impl.pass_open);
    submit();
    EXPECT_THAT(read_copy(*target), Each(blue));
}

TEST_F(FrameStart, TheSamplerFollowsTheSharpSetting) {
    impl.sharp_textures = false;
    EXPECT_EQ(impl.framebuffer_sampler(), impl.framebuffer_linear_sampler);
    impl.sharp_textures = true;
    EXPECT_EQ(impl.framebuffer_sampler(), impl.framebuffer_nearest_sampler);
}

TEST_F(FrameStart, AResizeCarriesThePictureOntoTheNewTarget) {
    draw_frame(frame_address, green);
    submit();
    Target& old = impl.targets.at(frame_address);
    // Kept before target_extent changes, because the copy needs the old size, 64 by 32, as well as
    // the new one.
    const VkExtent2D old_extent = impl.target_extent;
    impl.target_extent = {32, 16};
    Target remade;
    std::string error;
    ASSERT_TRUE(impl.create_target(remade, error)) << error;
    ASSERT_TRUE(impl.run_commands([&](VkCommandBuffer cb) { impl.copy_target_picture(cb, old, old_extent, remade); },
                                  error))
        << error;
    EXPECT_TRUE(remade.layouts_ready);
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(impl.read_image(remade.color_image, impl.target_extent, pixels, error)) << error;
    EXPECT_EQ(pixels.size(), 32u * 16u);
    // With one flat colour, scaling cannot change a value, so a pixel that is not green was not
    // covered by the copy.
    EXPECT_THAT(pixels, Each(green));
    impl.destroy_target(old);
    // The old entry has to go first, because emplace does not replace an existing key. Moving the
    // new target into the map puts it where the renderer keeps its targets before TearDown
    // releases them.
    impl.targets.erase(frame_address);
    impl.targets.emplace(frame_address, std::move(remade));
}

TEST_F(FrameStart, TheOverlayHasItsImageAndAStagingBufferPerCommandContext) {
    std::string error;
    ASSERT_TRUE(impl.create_overlay(error)) << error;
    EXPECT_NE(impl.overlay_image, VK_NULL_HANDLE);
    EXPECT_EQ(impl.overlay_pixels.size(), 196u * 72u);
    EXPECT_THAT(impl.overlay_pixels, Each(0u));
    for (const MappedBuffer& b : impl.overlay_staging) {
        EXPECT_NE(b.mapped, nullptr);
        // 196 * 72 pixels of 4 bytes each.
        EXPECT_EQ(b.size, 56448u);
    }
    impl.destroy_overlay();
    // TearDown still calls release after this, so the handles must be null by then, or the overlay
    // could be destroyed twice.
    EXPECT_EQ(impl.overlay_image, VK_NULL_HANDLE);
    for (const MappedBuffer& b : impl.overlay_staging) EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
}

}  // namespace
}  // namespace zorvik::gpu
