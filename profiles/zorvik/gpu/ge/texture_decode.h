#pragma once

#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {

// The texture and CLUT bytes of one texture, copied out of guest memory on
// the emulation thread so that decode_snapshot can run on any thread.
struct TextureSnapshot {
    TextureState state;
    u32 row_bytes = 0;
    std::vector<u8> data;  // height x row_bytes bytes as stored (maybe swizzled)
    std::vector<u8> clut;  // empty unless the format is CLUT4..CLUT32
};

// Decodes level 0 into width x height RGBA8 pixels (red in the low byte,
// rows top to bottom). Emulation thread. False for a size of 0 or above
// 1024, an undecodable format, or texture bytes outside guest memory; pixels
// not written stay opaque black, also on failure. A CLUT outside guest
// memory raises kestle::Error from the guest loads.
bool decode_texture(const kestle::GuestMemory& memory, const TextureState& texture,
                    std::vector<u32>& out);

// The plain decoder that ZORVIK_NO_FAST_TEXTURE_DECODE selects and that
// ZORVIK_CHECK_TEXTURE_DECODE compares against: one guest load per byte and
// per CLUT entry, no button-icon step. Same checks and results as
// decode_texture otherwise.
bool decode_texture_reference(const kestle::GuestMemory& memory, const TextureState& texture,
                              std::vector<u32>& out);

// Copies the bytes decode_snapshot needs. False, leaving the snapshot's state
// and data as they were, for a size of 0 or above 1024, a block-compressed
// or undecodable format, or bytes that guest memory cannot hand out as one
// host range (the CLUT included). Emulation thread.
bool snapshot_texture(const kestle::GuestMemory& memory, const TextureState& texture,
                      TextureSnapshot& snapshot);

// Decodes a snapshot on any thread, reading nothing but the snapshot. It
// unswizzles the snapshot's bytes in place, so each snapshot decodes once.
// False only for a snapshot no snapshot_texture call could have made (a side
// above 1024).
bool decode_snapshot(TextureSnapshot& snapshot, std::vector<u32>& out);

}  // namespace zorvik::gpu
