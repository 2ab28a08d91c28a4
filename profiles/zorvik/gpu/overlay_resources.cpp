// The performance overlay's image, its host pixels and one staging buffer
// per command context, so that presents in flight never share one.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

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

}  // namespace zorvik::gpu
