// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::read_back_framebuffer(std::uint32_t address, kestle::GuestMemory& memory) {
    (void)address;
    (void)memory;
}

}  // namespace zorvik::gpu
