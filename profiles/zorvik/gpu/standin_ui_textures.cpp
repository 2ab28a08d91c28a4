// Stand-in until the real one lands.
#include "profiles/zorvik/gpu/standin_ui_textures.h"

#include <chrono>

#include "profiles/zorvik/gpu/ge/texture_decode.h"

namespace zorvik::gpu::ui {

// Enlarges textures for the interface and hands the results over by key. Upscaler::submit does all
// its work before returning, so a job is pending from then until take removes it. The mutex guards
// finished_, the map these methods share. No glyph page is built here: glyph_page clears its
// outputs and returns false.
bool glyph_page(const kestle::GuestMemory&, const TextureState&, std::uint32_t, std::vector<std::uint32_t>& pixels,
                GlyphPageReport& report) {
    pixels.clear();
    report = {};
    return false;
}

bool is_glyph_page(const TextureState& state) {
    return state.format == 4 && state.width == 256 && state.height == 256 && state.address % 0x8000 == 0;
}

bool Upscaler::pending(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    return finished_.count(key) != 0;
}

// Returns false, storing nothing, if the texture cannot be read or decoded. A second job with the
// same key replaces the first.
bool Upscaler::submit(std::uint64_t key, const kestle::GuestMemory& memory, const TextureState& state,
                      std::uint32_t passes) {
    const auto started = std::chrono::steady_clock::now();
    TextureSnapshot snapshot;
    Job job;
    if (!snapshot_texture(memory, state, snapshot) || !decode_snapshot(snapshot, job.pixels)) return false;
    job.width = state.width;
    job.height = state.height;
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        std::vector<std::uint32_t> doubled(std::size_t{job.width} * job.height * 4);
        for (std::uint32_t y = 0; y < job.height * 2; ++y) {
            for (std::uint32_t x = 0; x < job.width * 2; ++x) {
                // Each source pixel becomes a 2 by 2 block. With width 4, the new pixel at x 5, y
                // 3 is index 29 and copies index 6, which is x 2, y 1.
                doubled[std::size_t{y} * job.width * 2 + x] = job.pixels[std::size_t{y / 2} * job.width + x / 2];
            }
        }
        job.pixels = std::move(doubled);
        job.width *= 2;
        job.height *= 2;
    }
    job.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Locked only now, so decoding and doubling never hold up pending or take.
    std::lock_guard lock(mutex_);
    finished_[key] = std::move(job);
    return true;
}

// Moves the pixels out and erases the job, so a result can be taken once. The outputs stay
// untouched when it returns false.
bool Upscaler::take(std::uint64_t key, std::vector<std::uint32_t>& pixels, std::uint32_t& width,
                    std::uint32_t& height, double& milliseconds) {
    std::lock_guard lock(mutex_);
    auto found = finished_.find(key);
    if (found == finished_.end()) return false;
    pixels = std::move(found->second.pixels);
    width = found->second.width;
    height = found->second.height;
    milliseconds = found->second.milliseconds;
    finished_.erase(found);
    return true;
}

}  // namespace zorvik::gpu::ui
