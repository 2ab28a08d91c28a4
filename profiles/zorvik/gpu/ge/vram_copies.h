#pragma once

#include "runtime/types.h"

namespace zorvik::gpu {

using kestle::u32;

// The last 64 memory copies out of VRAM, kept while the frame-buffer texture
// trace runs so it can tell where a texture's bytes came from. Addresses are
// kept without their mirror bits, so a cached and an uncached destination
// are one destination.
void note_vram_copy(u32 destination, u32 source, u32 size);

// The newest remembered copy whose destination range holds the address.
bool find_vram_copy(u32 address, u32& source, u32& destination);

}  // namespace zorvik::gpu
