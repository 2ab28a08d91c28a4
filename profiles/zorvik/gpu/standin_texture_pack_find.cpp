// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/texture_pack.h"

namespace zorvik::gpu {

std::shared_ptr<Replacement> TexturePack::find(const kestle::GuestMemory&, const TextureState&, u16) const {
    return nullptr;
}

}  // namespace zorvik::gpu
