// The one entry that reads guest memory: the snapshot is taken here, on the
// emulation thread, so the worker never touches the guest.
#include "profiles/zorvik/gpu/ui_upscale/upscaler.h"

namespace zorvik::gpu::ui {

bool Upscaler::submit(std::uint64_t key, const kestle::GuestMemory& memory, const TextureState& state,
                      unsigned passes) {
    {
        // A full queue refuses before the copy is made, not after.
        std::lock_guard lock(mutex_);
        if (jobs_.count(key) != 0 || queue_full_for(key)) {
            return true;
        }
    }
    TextureSnapshot snapshot;
    if (!snapshot_texture(memory, state, snapshot)) {
        return false;
    }
    submit_snapshot(key, std::move(snapshot), passes);
    return true;
}

}  // namespace zorvik::gpu::ui
