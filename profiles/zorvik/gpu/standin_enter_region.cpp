// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::enter_region(std::uint32_t) {}

}  // namespace zorvik::gpu
