// The performance overlay's image, its host pixels and one staging buffer
// per command context, so that presents in flight never share one; and its
// drawing into the top-left corner of a swapchain image.
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/overlay_placement.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Stops at the first failure and leaves what was already made to destroy_overlay. It does not set
// overlay_ready, so success here is not enough for record_overlay to draw.
bool VulkanRenderer::Impl::create_overlay(std::string& error) {
    VkImageView no_view = VK_NULL_HANDLE;
    if (!create_image(overlay_width, overlay_height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, overlay_image,
                      overlay_memory, no_view, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
        return false;
    }
    overlay_pixels.assign(std::size_t{overlay_width} * overlay_height, 0);
    const VkDeviceSize bytes = VkDeviceSize{overlay_width} * overlay_height * 4;
    for (MappedBuffer& staging : overlay_staging) {
        if (!make_mapped_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging, error)) return false;
    }
    return true;
}

// The GPU must be done with the image before this runs. Clearing the handles lets a second call
// skip the image and its memory, and clearing overlay_ready makes record_overlay return early.
void VulkanRenderer::Impl::destroy_overlay() {
    for (MappedBuffer& staging : overlay_staging) destroy_mapped_buffer(staging);
    if (device) {
        if (overlay_image) vkDestroyImage(device, overlay_image, nullptr);
        if (overlay_memory) vkFreeMemory(device, overlay_memory, nullptr);
    }
    overlay_image = VK_NULL_HANDLE;
    overlay_memory = VK_NULL_HANDLE;
    overlay_pixels.clear();
    overlay_ready = false;
}

void VulkanRenderer::Impl::record_overlay(VkCommandBuffer cb, VkImage image) {
    OverlayPlace at;
    if (!overlay_ready || !overlay_place(swapchain_extent.width, swapchain_extent.height, at)) return;
    perf::counters().draw_overlay(overlay_pixels.data());
    // The context's fence was waited for before its recording began, so no
    // present in flight still reads this staging buffer.
    MappedBuffer& staging = overlay_staging[command_index(cb)];
    if (!staging.mapped) return;
    std::memcpy(staging.mapped, overlay_pixels.data(), overlay_pixels.size() * 4);
    // UNDEFINED lets the driver drop the old contents, which is fine because the copy below
    // rewrites the whole image.
    transition(cb, overlay_image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy copy{};
    // The buffer row length stays 0, which means tightly packed rows, just as overlay_pixels holds
    // them.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {overlay_width, overlay_height, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, overlay_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    transition(cb, overlay_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Offset 0 of the source stays at the origin from the zero initialisation. Depth runs from 0
    // to 1, as a 2D blit requires.
    blit.srcOffsets[1] = {std::int32_t(overlay_width), std::int32_t(overlay_height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    const std::int32_t x = content_rect.offset.x, y = content_rect.offset.y;
    // Both corners move by the content's offset, so the size is unchanged: with an offset of (240,
    // 0) and scale 3, x runs from 252 to 840.
    blit.dstOffsets[0] = {x + std::int32_t(at.x0), y + std::int32_t(at.y0), 0};
    blit.dstOffsets[1] = {x + std::int32_t(at.x1), y + std::int32_t(at.y1), 1};
    // The target must already be in TRANSFER_DST_OPTIMAL, since only the overlay's own image is
    // transitioned here.
    vkCmdBlitImage(cb, overlay_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &blit, VK_FILTER_NEAREST);
}

}  // namespace zorvik::gpu
