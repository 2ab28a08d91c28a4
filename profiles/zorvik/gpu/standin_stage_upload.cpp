// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

bool VulkanRenderer::Impl::stage_upload(const void*, VkDeviceSize, VkBuffer&, std::uint64_t&) { return false; }

}  // namespace zorvik::gpu
