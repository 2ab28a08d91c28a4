// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/standin_replacement_textures.h"

#include <cstdlib>

namespace zorvik::gpu {

// Keeps no replacement image on the GPU: initialize succeeds, descriptor returns null for every
// request and both counts are 0, so callers must be able to draw without one.
bool ReplacementTextures::initialize(const Device&, std::string&) { return true; }
void ReplacementTextures::set_sharp(bool sharp) { sharp_ = sharp; }
void ReplacementTextures::clear() {}
void ReplacementTextures::begin_frame(std::uint64_t) {}
VkDescriptorSet ReplacementTextures::descriptor(const std::shared_ptr<Replacement>&, const TexturePack&,
                                                std::uint64_t) {
    return VK_NULL_HANDLE;
}
std::uint64_t ReplacementTextures::resident_count() const { return 0; }
std::uint64_t ReplacementTextures::resident_bytes() const { return 0; }
void ReplacementTextures::shutdown() {}

// The environment is read on the first call only, and any value, even 0, switches tracing on.
bool texture_pack_trace() {
    static const bool on = std::getenv("ZORVIK_TRACE_TEXTURE_PACK") != nullptr;
    return on;
}

}  // namespace zorvik::gpu
