// Stand-in until the menu framework's glyph redraw and MMPX upscaler land:
// the calls the renderer makes for its menu texture copies, with the least
// behaviour (no glyph cache known; the upscaler magnifies by pixel doubling).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu::ui {

// Cells on the page, cells drawn again, cells that differ.
struct GlyphPageReport {
    std::uint32_t cells = 0;
    std::uint32_t redrawn = 0;
    std::uint32_t differ = 0;
};

// Redraws a page of the game's glyph cache at `scale` into (256 x scale)
// squared pixels; false when the page is left as it is.
bool glyph_page(const kestle::GuestMemory& memory, const TextureState& state, std::uint32_t scale,
                std::vector<std::uint32_t>& pixels, GlyphPageReport& report);

// A page of the game's font atlas: CLUT4, 256 x 256, on a page boundary.
bool is_glyph_page(const TextureState& state);

class Upscaler {
public:
    // A job for the key exists: queued, running, or finished and not taken.
    bool pending(std::uint64_t key) const;
    // Snapshots the texture and queues `passes` 2x passes; false when the
    // texture cannot be copied.
    bool submit(std::uint64_t key, const kestle::GuestMemory& memory, const TextureState& state, std::uint32_t passes);
    // Hands over a finished job and forgets it; false when not finished.
    bool take(std::uint64_t key, std::vector<std::uint32_t>& pixels, std::uint32_t& width, std::uint32_t& height,
              double& milliseconds);

private:
    struct Job {
        std::vector<std::uint32_t> pixels;
        std::uint32_t width = 0, height = 0;
        double milliseconds = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Job> finished_;
};

}  // namespace zorvik::gpu::ui
