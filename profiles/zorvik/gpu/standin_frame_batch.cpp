// Stand-in until the real one lands.
#include <string>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Fills batch in submission order and returns how many entries are valid. Uploads recorded for the
// frame are closed and placed first, ahead of the draws; a command buffer other than
// command_buffer goes alone.
std::uint32_t VulkanRenderer::Impl::frame_batch(VkCommandBuffer cb, std::array<VkCommandBuffer, 2>& batch) {
    batch[0] = cb;
    if (cb != command_buffer) return 1;
    finish_pending_textures();
    if (!upload_begun) return 1;
    VkCommandBuffer uploads = frame_slots[slot].upload_buffer;
    breadcrumb(uploads, "texture uploads (" + std::to_string(uploads_this_frame) + ")");
    vkEndCommandBuffer(uploads);
    upload_begun = false;
    batch[0] = uploads;
    batch[1] = cb;
    return 2;
}

}  // namespace zorvik::gpu
