// A texture pack's replacement image: shared by the pack (which decodes it on
// its loader threads), the texture cache and the GPU residency.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::gpu {

// [filtering] choice of one replacement; `automatic` leaves the renderer's
// sharp or smooth choice.
enum class ReplacementFilter : std::uint8_t { automatic = 0, nearest = 1, linear = 2 };

// idle: not requested, or dropped from the GPU; queued: waiting for a loader;
// ready: decoded; consumed: pixels handed to the GPU and freed; failed: for
// the life of the pack.
enum class ReplacementState : std::uint8_t { idle = 0, queued = 1, ready = 2, consumed = 3, failed = 4 };

struct ReplacementResident;

struct Replacement {
    std::filesystem::path path;  // empty when the name leads outside the pack
    std::string name;            // as listed in [hashes]
    ReplacementFilter filter = ReplacementFilter::automatic;
    std::uint32_t texture_width = 0, texture_height = 0;  // the game texture that first asked
    std::uint32_t hashed_width = 0, hashed_height = 0;    // the part its key covers
    // A loader writes width, height and pixels before it stores `ready`
    // (release); readers load the state (acquire) before touching them.
    std::atomic<ReplacementState> state{ReplacementState::idle};
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows packed
    ReplacementResident* resident = nullptr;  // owned by the GPU residency
    std::uint64_t last_asked = 0;  // last frame a draw asked for it (emulation thread only)

    ReplacementState load_state() const { return state.load(std::memory_order_acquire); }
};

}  // namespace zorvik::gpu
