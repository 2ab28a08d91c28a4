// Stand-in until the real one lands: frame interpolation keeps no frames or
// targets yet, so there is nothing to reset or destroy.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::reset_interpolation() {}

void VulkanRenderer::Impl::destroy_interpolation_targets() {}

}  // namespace zorvik::gpu
