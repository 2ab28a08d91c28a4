// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Samples one 32-bit word every 256 bytes of the target's guest memory. A stride of 512 with a
// format other than 3 gives 278528 bytes and 1088 words; a range outside memory leaves the list
// empty.
void VulkanRenderer::Impl::snapshot_guest_words(const kestle::GuestMemory& memory, std::uint32_t address,
                                                Target& target) {
    target.guest_words.clear();
    const std::uint64_t bytes = std::uint64_t{target.stride} * (target.format == 3 ? 1088 : 544);
    if (!memory.contains(address, bytes)) return;
    for (std::uint64_t k = 0; 256 * k + 4 <= bytes; ++k) {
        target.guest_words.push_back(memory.load32(static_cast<std::uint32_t>(address + 256 * k)));
    }
}

}  // namespace zorvik::gpu
