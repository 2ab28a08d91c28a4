// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::write_back_frame(kestle::GuestMemory& memory) { (void)memory; }

}  // namespace zorvik::gpu
