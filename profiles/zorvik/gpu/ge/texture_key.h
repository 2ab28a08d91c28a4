#pragma once

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {

// A 64-bit key of a texture's state and guest bytes for the renderer's
// texture cache: FNV-1a over the state, the data (up to 64 KiB in full, above
// that, or with ZORVIK_SAMPLED_TEXTURE_KEYS, one word per 256 bytes) and, for
// CLUT formats, the CLUT's first word. Never reads outside guest memory.
u64 texture_key(const kestle::GuestMemory& memory, const TextureState& texture);

}  // namespace zorvik::gpu
