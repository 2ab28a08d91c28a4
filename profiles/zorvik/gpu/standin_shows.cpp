// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

bool VulkanRenderer::Impl::shows(std::uint32_t address) const {
    return address != 0 && (address == shown_framebuffers[0] || address == shown_framebuffers[1]);
}

}  // namespace zorvik::gpu
