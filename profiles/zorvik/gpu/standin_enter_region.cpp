// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::Impl::enter_region(std::uint32_t region) {
    ring_head = std::uint64_t{region} * 0x10000000;
    ring_end = ring_head + 0x10000000;
    index_head = std::uint64_t{region} * 0x1000000;
    index_end = index_head + 0x1000000;
}

}  // namespace zorvik::gpu
