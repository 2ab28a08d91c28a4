// The frame's command buffer from its start to its submission, and the
// transfers out of a render target (write-back, read-back).
#include <cstdio>
#include <cstring>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Opens the next frame slot for recording; a call while a frame is open changes nothing. The order
// matters: the slot's earlier work must be finished before its uploads, queries, write-back and
// command buffer are touched, and the frame counts as open only once all of it is ready.
void VulkanRenderer::Impl::begin_frame() {
    if (!initialized || frame_open) return;
    apply_compat_request();
    // Slots are used in turn: with two of them the sequence is 0, 1, 0. The fence waited on below
    // therefore belongs to the oldest frame.
    slot = (slot + 1) % frames_in_flight;
    FrameSlot& s = frame_slots[slot];
    command_buffer = s.command_buffer;
    frame_fence = s.fence;
    wait_counted(s.fence, "the wait for a frame two back");
    vkResetFences(device, 1, &s.fence);

    // What the slot's last frame left: uploads to free, GPU time, checks, the write-back.
    release_frame_uploads(slot);
    upload_begun = false;
    uploaded_frame = 0;
    collect_gpu_time(slot);
    compare_gpu_decode(slot);
    collect_writeback(slot, false);
    report_pipelines(false);
    apply_texture_pack();
    // Has to come before recording starts, since it rewrites descriptor sets and may wait for the
    // whole device.
    apply_sharp_textures();
    replacements.begin_frame(frame_counter);
    if (texture_pack_trace() && texture_pack && frame_counter % 60 == 0) {
        std::printf("[texpack] frame %llu: %llu draws replaced in 60 frames, %llu images on the GPU (%llu MB)\n",
                    static_cast<unsigned long long>(frame_counter), static_cast<unsigned long long>(replaced_draws),
                    static_cast<unsigned long long>(replacements.resident_count()),
                    static_cast<unsigned long long>(replacements.resident_bytes() / 1048576));
        std::fflush(stdout);
        // Zeroed after each report, so the printed number covers only the frames since the last
        // one.
        replaced_draws = 0;
    }

    vkResetCommandBuffer(command_buffer, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(command_buffer, &begin);
    breadcrumb(command_buffer, "frame begins");
    next_query = 0;
    segment_open = false;
    if (timestamp_pool) {
        // Queries must be reset before they are written again. The slot has its own range of 32,
        // so results of other slots stay readable.
        vkCmdResetQueryPool(command_buffer, timestamp_pool, gpu_timer_base(), 32);
        s.queries_written = 0;
        begin_gpu_segment(command_buffer);
    }

    // The ring region: the slot's own, or the interpolation's next one. Work
    // still in flight that reads the same region must finish first.
    decide_recording();
    const std::uint32_t next = recording_wanted ? next_region : slot;
    for (std::uint32_t i = 0; i < frame_slots.size(); ++i) {
        FrameSlot& other = frame_slots[i];
        // The slot's own fence was reset above and nothing has been submitted with it since, so
        // waiting on it here would never end.
        if (i == slot || other.region != next || !other.fence) continue;
        if (vkGetFenceStatus(device, other.fence) == VK_NOT_READY) {
            wait_counted(other.fence, "the wait for the frame before");
        }
    }
    for (std::uint32_t i = 0; i < present_region_masks.size(); ++i) {
        // A mask has one bit per region, so region 2 is value 4. After the wait that work reads
        // none of its regions any more, which is why the whole mask is cleared.
        if (!(present_region_masks[i] & (1u << next))) continue;
        if (between_fences[i]) wait_counted(between_fences[i], "the wait for a present");
        present_region_masks[i] = 0;
    }
    s.region = next;
    enter_region(next);

    // A freshly begun command buffer has no pipeline bound, so the remembered one must be
    // forgotten or the first bind could be skipped.
    last_pipeline = VK_NULL_HANDLE;
    reset_draw_frame();
    pass_open = false;
    frame_open = true;
}

// Closes the open frame and hands it to the queue; with no frame open it succeeds without doing
// anything. Pending textures, the pass and the time segment are finished first, because they still
// need a command buffer that is recording.
bool VulkanRenderer::Impl::submit_frame(std::string& error) {
    if (!frame_open) return true;
    finish_pending_textures();
    end_pass();
    end_gpu_segment(command_buffer);
    // Kept with the slot because next_query starts again at zero in the following frame.
    frame_slots[slot].queries_written = next_query;
    frame_open = false;
    ++frame_counter;
    if (!check_result(vkEndCommandBuffer(command_buffer), "vkEndCommandBuffer", error)) return false;
    // The frame's texture uploads go ahead of its draws.
    std::array<VkCommandBuffer, 2> batch{};
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    // The call fills the batch and returns how many of its two entries are used.
    submit.commandBufferCount = frame_batch(command_buffer, batch);
    submit.pCommandBuffers = batch.data();
    const VkResult result = vkQueueSubmit(queue, 1, &submit, frame_fence);
    if (result == VK_ERROR_DEVICE_LOST) device_lost("a frame's submit");
    if (result != VK_SUCCESS) {
        // The fence will never signal: make the slot usable again.
        frame_slots[slot].queries_written = 0;
        // The replacement fence starts out signalled, so the next wait on this slot returns at
        // once.
        VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        vkDestroyFence(device, frame_fence, nullptr);
        vkCreateFence(device, &info, nullptr, &frame_slots[slot].fence);
        frame_fence = frame_slots[slot].fence;
    }
    return check_result(result, "vkQueueSubmit", error);
}

// Records the target's picture, scaled to the write-back size, into the slot's host buffer. The
// pixels arrive only when the GPU has run the frame; begin_frame collects them after waiting for
// the slot's fence.
bool VulkanRenderer::Impl::record_writeback(const Target& target, std::uint32_t address, std::uint32_t stride,
                                            std::uint32_t format, std::string& error) {
    if (!frame_open) {
        error = "no frame is open";
        return false;
    }
    // The intermediate image is made on first use. A failure tears down what was built, and a
    // later call tries again.
    if (!writeback.image && !create_writeback(error)) {
        log_line("[render] cannot write frames back to guest memory: " + error);
        destroy_writeback();
        return false;
    }
    end_pass();
    VkCommandBuffer cb = command_buffer;
    transition(cb, target.color_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    // The old contents are dropped, since the blit covers the whole image.
    transition(cb, writeback.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {std::int32_t(target_extent.width), std::int32_t(target_extent.height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {std::int32_t(writeback_width), std::int32_t(writeback_height), 1};
    vkCmdBlitImage(cb, target.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, writeback.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    transition(cb, writeback.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    // A buffer for each slot keeps this frame's copy apart from one that an earlier frame has yet
    // to deliver.
    WritebackBuffer& b = frame_slots[slot].writeback;
    VkBufferImageCopy copy{};
    // Row length and image height stay zero, which means tightly packed rows of writeback_width
    // pixels.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {writeback_width, writeback_height, 1};
    vkCmdCopyImageToBuffer(cb, writeback.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b.buffer, 1, &copy);
    // Waiting on the fence alone does not make transfer writes visible to the CPU; this barrier
    // does.
    VkMemoryBarrier host{};
    host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0,
                         nullptr);
    transition(cb, target.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    // Marks the buffer for collection and stores where and in what form the pixels belong in guest
    // memory.
    b.pending = true;
    b.address = address;
    b.stride = stride;
    b.format = format;
    return true;
}

// Reads an image of 4 bytes per pixel back into memory. The image must be in the colour attachment
// layout and is returned to it. The copy out of the buffer follows run_commands directly, so it
// relies on the GPU work being complete when that call returns.
bool VulkanRenderer::Impl::read_image(VkImage image, VkExtent2D extent, std::vector<std::uint32_t>& pixels,
                                      std::string& error) {
    MappedBuffer buffer;
    // Widened before multiplying; 480x272 needs 522240 bytes.
    const VkDeviceSize bytes = VkDeviceSize{extent.width} * extent.height * 4;
    bool ok = make_mapped_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, error);
    if (ok) {
        ok = run_commands(
            [&](VkCommandBuffer cb) {
                transition(cb, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           VK_IMAGE_ASPECT_COLOR_BIT);
                VkBufferImageCopy copy{};
                copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                copy.imageExtent = {extent.width, extent.height, 1};
                vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1, &copy);
                transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                           VK_IMAGE_ASPECT_COLOR_BIT);
            },
            error);
    }
    if (ok) {
        // The caller's pixels are touched only on success, and after a failure they keep their old
        // contents.
        pixels.resize(std::size_t{extent.width} * extent.height);
        std::memcpy(pixels.data(), buffer.mapped, bytes);
    }
    destroy_mapped_buffer(buffer);
    return ok;
}

}  // namespace zorvik::gpu
