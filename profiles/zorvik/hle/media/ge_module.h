#pragma once

// The "sceGe_user" module: display lists run at once, inside the call that
// queues them or moves their stall address, through the one live GE state.
// Draws go to the renderer, signals become guest interrupt calls of the
// game's GE callbacks, block transfers copy guest memory.

#include <cstdint>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik {

class HleRegistrar;

inline constexpr std::uint32_t ge_error_unknown_list = 0x800200D2;
// Finished lists beyond this many leave the table even when the game never
// syncs, so that the table stays bounded.
inline constexpr std::size_t ge_done_lists_kept = 64;

void register_ge(HleRegistrar& registrar);
// Runs one queued list from where it stopped; nothing for an unknown id.
void run_ge_list(kestle::GuestMemory& memory, std::int32_t id);
// The transfer sink: copies the rectangle row by row.
void run_block_transfer(kestle::GuestMemory& memory, const gpu::BlockTransfer& transfer);

}  // namespace zorvik
