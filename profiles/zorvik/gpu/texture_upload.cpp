// Texture pixels into their images: recorded into the frame's upload command
// buffer when staging memory can take them, else through a kept staging
// buffer and a queue wait; and the completion of background decodes at
// frame submission.
#include <chrono>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Gets pixels into a texture's image by one of two routes and completes decodes that ran in the
// background. upload_texture first tries to add its copy to the open frame's upload command
// buffer; otherwise it submits a command buffer of its own and blocks until the queue is idle.
// Both routes record the same copy, which leaves the image in the layout its descriptor set names.
// finish_pending_textures feeds decoded pixels through upload_texture, so its uploads join the
// frame only while that frame is still open.
std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

// Rounds up to a power of two, at least 1 MiB, so a kept buffer is not remade for each slightly
// larger texture. A 5 MiB request gives 8 MiB; one of exactly 4 MiB stays at 4 MiB.
VkDeviceSize staging_size_for(VkDeviceSize bytes) {
    VkDeviceSize size = 1u << 20;
    while (size < bytes) size *= 2;
    return size;
}

}  // namespace

namespace {

void record_texture_copy(const VulkanRenderer::Impl& r, VkCommandBuffer cb, VkImage image, std::uint32_t width,
                         std::uint32_t height, VkBuffer buffer, VkDeviceSize offset) {
    // Starting from UNDEFINED discards the old contents, which is harmless because the copy covers
    // the whole image. It also means the same call serves a new image and one already uploaded.
    r.transition(cb, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy region{};
    // bufferRowLength and bufferImageHeight stay zero, which Vulkan reads as tightly packed rows,
    // so the source must have no padding.
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cb, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // attach_descriptor names SHADER_READ_ONLY_OPTIMAL in the descriptor, so the image has to end
    // in that layout before a draw samples it.
    r.transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                 VK_IMAGE_ASPECT_COLOR_BIT);
}

}  // namespace

void VulkanRenderer::Impl::upload_texture(VkImage image, std::uint32_t width, std::uint32_t height,
                                          const std::uint32_t* pixels) {
    // Widened to 64 bits before multiplying, so large sizes cannot wrap at 32 bits. `pixels` must
    // hold width * height values of four bytes each.
    const VkDeviceSize bytes = VkDeviceSize{width} * height * 4;
    VkBuffer staged = VK_NULL_HANDLE;
    std::uint64_t offset = 0;
    // The order matters: staging is attempted only with a frame open and asynchronous uploads on.
    // When stage_upload refuses, nothing has been recorded and the synchronous route below takes
    // over.
    if (frame_open && async_uploads() && stage_upload(pixels, bytes, staged, offset)) {
        VkCommandBuffer cb = frame_slots[slot].upload_buffer;
        // The frame's first upload resets and begins the command buffer; later ones append to it.
        // It is left recording on return, so it must be ended before it can be submitted.
        if (!upload_begun) {
            VkCommandBufferBeginInfo begin{};
            begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
            begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            vkResetCommandBuffer(cb, 0);
            vkBeginCommandBuffer(cb, &begin);
            upload_begun = true;
        }
        record_texture_copy(*this, cb, image, width, height, staged, offset);
        ++uploads_this_frame;
        return;
    }

    // Synchronous: a staging buffer, one command buffer, a queue wait.
    const bool reuse = reuse_buffers();
    std::string error;
    MappedBuffer fresh;
    MappedBuffer& staging = reuse ? upload_staging : fresh;
    // A kept buffer that is too small is destroyed first, which also nulls its handle, so the next
    // test makes a larger one. A successful earlier upload has already waited for the queue, so
    // the GPU is done reading the old one.
    if (reuse && staging.buffer && staging.size < bytes) destroy_mapped_buffer(staging);
    if (!staging.buffer && !make_mapped_buffer(reuse ? staging_size_for(bytes) : bytes,
                                               VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging, error)) {
        // make_mapped_buffer can fail with some objects already made. Destroying here frees those
        // and resets the record, so a later call with the kept buffer starts from empty.
        destroy_mapped_buffer(staging);
        last_error = "a texture upload: " + error;
        return;
    }
    // The memory is host-coherent, so the write needs no flush before the submit.
    std::memcpy(staging.mapped, pixels, bytes);
    if (!reuse) {
        vkUnmapMemory(device, staging.memory);
        // Nulled so that destroy_mapped_buffer does not unmap a second time. The kept buffer stays
        // mapped for the next upload instead.
        staging.mapped = nullptr;
    }
    VkCommandBuffer cb = reuse ? upload_commands : VK_NULL_HANDLE;
    if (!cb) {
        VkCommandBufferAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        info.commandPool = command_pool;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        if (!check_result(vkAllocateCommandBuffers(device, &info, &cb), "vkAllocateCommandBuffers", error)) {
            if (!reuse) destroy_mapped_buffer(staging);
            last_error = "a texture upload: " + error;
            return;
        }
        // Kept for later calls, which reset it instead of allocating again.
        if (reuse) upload_commands = cb;
    } else {
        vkResetCommandBuffer(cb, 0);
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // From here each step runs only if the one before succeeded, so `error` holds the first
    // failure.
    bool ok = check_result(vkBeginCommandBuffer(cb, &begin), "vkBeginCommandBuffer", error);
    if (ok) {
        record_texture_copy(*this, cb, image, width, height, staging.buffer, 0);
        ok = check_result(vkEndCommandBuffer(cb), "vkEndCommandBuffer", error);
    }
    if (ok) {
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        // No fence is passed; completion is learned from the queue wait below, which also waits
        // for work submitted earlier to this queue.
        const VkResult result = vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
        if (result == VK_ERROR_DEVICE_LOST) device_lost("a texture upload");
        ok = check_result(result, "vkQueueSubmit", error);
    }
    if (ok) {
        const auto started = std::chrono::steady_clock::now();
        const VkResult result = vkQueueWaitIdle(queue);
        if (result == VK_ERROR_DEVICE_LOST) device_lost("a texture upload");
        perf::add_wait_time(4, elapsed_ns(started));
        ok = check_result(result, "vkQueueWaitIdle", error);
    }
    // The method returns nothing, so last_error is where a failed upload shows.
    if (!ok) last_error = "a texture upload: " + error;
    // One-off objects are released on the failure paths too; the kept pair stays for the next
    // upload.
    if (!reuse) {
        vkFreeCommandBuffers(device, command_pool, 1, &cb);
        destroy_mapped_buffer(staging);
    }
}

void VulkanRenderer::Impl::finish_pending_textures() {
    if (pending_textures.empty()) return;
    const perf::SplitScope timed(perf::Split::texture);
    const auto started = std::chrono::steady_clock::now();
    for (PendingTexture& p : pending_textures) {
        DecodeJob& job = *p.job;
        // The job must be finished before its result is read below; without a pool it is read as
        // it stands.
        if (decode_pool) decode_pool->finish(p.job);
        // upload_texture reads exactly this many pixels without checking, so the size test below
        // also keeps it inside the vector.
        const std::size_t count = std::size_t{p.width} * p.height;
        // A failed decode (or one of the wrong size) shows as transparent black.
        if (!job.ok || job.pixels.size() != count) job.pixels.assign(count, 0u);
        upload_texture(p.image, p.width, p.height, job.pixels.data());
        job.pixels = {};
    }
    pending_textures.clear();
    // The stall covers both waiting for decodes and uploading them. A call with nothing pending
    // returns earlier and notes none.
    perf::counters().note_stall(12, elapsed_ns(started));
}

}  // namespace zorvik::gpu
