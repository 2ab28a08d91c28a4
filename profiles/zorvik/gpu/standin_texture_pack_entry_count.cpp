// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/texture_pack.h"

namespace zorvik::gpu {

std::size_t TexturePack::entry_count() const { return hashes.size(); }

}  // namespace zorvik::gpu
