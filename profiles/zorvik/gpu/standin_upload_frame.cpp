// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

void VulkanRenderer::upload_frame(std::uint32_t address, const std::uint8_t* pixels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t stride) {
    (void)address;
    (void)pixels;
    (void)width;
    (void)height;
    (void)stride;
}

}  // namespace zorvik::gpu
