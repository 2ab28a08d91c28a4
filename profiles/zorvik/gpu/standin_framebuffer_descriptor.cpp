// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

VkDescriptorSet VulkanRenderer::Impl::framebuffer_descriptor(Target&, bool) { return VK_NULL_HANDLE; }

}  // namespace zorvik::gpu
