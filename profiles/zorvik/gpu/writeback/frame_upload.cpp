// Frames the game drew with the processor: copied from guest memory through a
// staging buffer and an upload image into the render target of their
// address, so that they are presented like drawn ones.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "profiles/zorvik/gpu/writeback/frame_store.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Replaces the upload image and its staging buffers. The size is recorded only after all of them
// exist; a failure can leave some of them made, and upload_frame then clears them with
// destroy_upload.
bool VulkanRenderer::Impl::create_upload(std::uint32_t width, std::uint32_t height, std::string& error) {
    destroy_upload();
    VkImageView no_view = VK_NULL_HANDLE;
    if (!create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, frame_upload.image,
                      frame_upload.memory, no_view, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
        return false;
    }
    const VkDeviceSize bytes = VkDeviceSize{width} * height * 4;
    // upload_frame picks the staging buffer by frame slot, so filling one does not disturb a copy
    // that another slot's commands still read.
    for (std::uint32_t s = 0; s < frame_upload.staging.size(); ++s) {
        if (!make_mapped_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, frame_upload.staging[s], error)) return false;
    }
    frame_upload.width = width;
    frame_upload.height = height;
    return true;
}

// The GPU must be done with these objects. upload_frame waits for the device to go idle before it
// gets here.
void VulkanRenderer::Impl::destroy_upload() {
    for (MappedBuffer& b : frame_upload.staging) destroy_mapped_buffer(b);
    if (device) {
        if (frame_upload.image) vkDestroyImage(device, frame_upload.image, nullptr);
        if (frame_upload.memory) vkFreeMemory(device, frame_upload.memory, nullptr);
    }
    frame_upload = FrameUpload{};
}

void VulkanRenderer::upload_frame(std::uint32_t address, const std::uint8_t* pixels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t stride) {
    // A stride below the width would make each copied row run into the next one.
    if (!available() || !pixels || width == 0 || height == 0 || stride < width) return;
    Impl& r = *impl_;
    if (!r.frame_open) r.begin_frame();
    // begin_frame can leave the frame closed, and then there is no command buffer to record into.
    if (!r.frame_open) return;
    // Draws gathered so far are recorded first, so they stay ahead of the upload. The pass has to
    // end because Vulkan allows none of the copies, clears and blits below inside a render pass.
    r.flush_group();
    r.end_pass();
    if (r.frame_upload.width != width || r.frame_upload.height != height || !r.frame_upload.image) {
        const auto started = std::chrono::steady_clock::now();
        // Frames still in flight may use the old image and buffers, so they must finish before
        // create_upload destroys them. This full wait happens only when the size changes or no
        // image exists yet.
        vkDeviceWaitIdle(r.device);
        perf::counters().note_stall(
            7, std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                                   started)
                                 .count()));
        std::string error;
        if (!r.create_upload(width, height, error)) {
            std::fprintf(stderr, "Renderer: cannot upload frames (%s)\n", error.c_str());
            r.destroy_upload();
            return;
        }
    }
    std::string error;
    Target* target = r.target_for(address, error);
    if (!target) return;

    MappedBuffer& staging = r.frame_upload.staging[r.slot];
    // Packs the rows tightly, as the zero bufferRowLength of the copy below expects. With width
    // 480 and stride 512, 1920 of every 2048 source bytes are taken.
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(static_cast<std::uint8_t*>(staging.mapped) + std::size_t{row} * width * 4,
                    pixels + std::size_t{row} * stride * 4, std::size_t{width} * 4);
    }

    VkCommandBuffer cb = r.command_buffer;
    const VkImage upload = r.frame_upload.image;
    // Starting from UNDEFINED drops the image's old contents, which is fine because the copy
    // overwrites the whole image.
    r.transition(cb, upload, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, upload, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    r.transition(cb, upload, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_IMAGE_ASPECT_COLOR_BIT);
    // A target that was never used has no defined layout yet, so its first transition must start
    // from UNDEFINED.
    r.transition(cb, target->color_image,
                 target->layouts_ready ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // layouts_ready covers colour and depth together, so the depth image must get its layout here
    // too, although the upload never touches it. Otherwise a later pass would take it to be ready.
    if (!target->layouts_ready) {
        r.transition(cb, target->depth_image, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, r.depth_aspect());
        target->layouts_ready = true;
    }

    const UploadRect rect = upload_rect(r.target_extent.width, r.target_extent.height, r.aspect);
    // With bars the blit misses part of the target, and without the clear the old picture would
    // stay visible there.
    if (rect.bars) {
        const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(cb, target->color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
        // The layout stays the same; this is the barrier between the clear and the blit. Both
        // write the image in the transfer stage and would otherwise have no set order.
        r.transition(cb, target->color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    }
    // Scales the whole upload image into the rectangle with linear filtering. The first source
    // offset stays at zero.
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {std::int32_t(width), std::int32_t(height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[0] = {rect.x0, rect.y0, 0};
    blit.dstOffsets[1] = {rect.x1, rect.y1, 1};
    vkCmdBlitImage(cb, upload, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target->color_image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    // Returns the colour image to the layout that layouts_ready promises to later users.
    r.transition(cb, target->color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);

    r.uploaded_frame = address;
    ++target->uploaded_frames;
    // Without samples, record_writeback and read_back_framebuffer skip this target, so a picture
    // that came from guest memory is not written back over it.
    target->guest_words.clear();
}

}  // namespace zorvik::gpu
