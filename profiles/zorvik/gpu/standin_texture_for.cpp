// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

Texture& VulkanRenderer::Impl::texture_for(const kestle::GuestMemory&, const DrawCall&) { return white_texture; }

}  // namespace zorvik::gpu
