// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::forget_bindings() { last_pipeline = VK_NULL_HANDLE; }

}  // namespace zorvik::gpu
