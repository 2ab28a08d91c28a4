// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

std::uint32_t VulkanRenderer::Impl::frame_batch(VkCommandBuffer cb, std::array<VkCommandBuffer, 2>& batch) {
    if (cb == command_buffer) finish_pending_textures();
    batch[0] = cb;
    return 1;
}

}  // namespace zorvik::gpu
