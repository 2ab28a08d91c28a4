/*
 * Finds the render target whose picture a texture reads, and sums GPU time from timestamp queries.
 * The lookup takes the latest drawn target that fits the texture's address, pixel size and stride,
 * then compares remembered guest words with guest memory before it trusts the picture. An empty
 * result means no target can stand in for the texture. The two functions share no state.
 */
#include "profiles/zorvik/gpu/render_target.h"

namespace zorvik::gpu {
namespace {

// Keeps the low 29 bits, so 0x44000000 and 0x04000000 compare as the same address.
constexpr std::uint32_t address_mask = 0x1FFFFFFF;

std::uint32_t bytes_per_pixel(std::uint32_t format) { return format == 3 ? 4 : 2; }

}  // namespace

FramebufferTexture find_framebuffer_texture(const std::map<std::uint32_t, Target>& targets,
                                            const kestle::GuestMemory& memory, const TextureState& texture) {
    // Only the frame buffer formats can be a picture the GE drew.
    if (texture.swizzled || texture.format > 3 || texture.width == 0 || texture.height == 0) return {};
    const std::uint32_t bpp = bytes_per_pixel(texture.format);
    const std::uint32_t buffer_width = texture.buffer_width ? texture.buffer_width : texture.width;
    const std::uint32_t address = texture.address & address_mask;

    const std::pair<const std::uint32_t, Target>* best = nullptr;
    for (const auto& entry : targets) {
        const Target& t = entry.second;
        if (!t.layouts_ready || t.guest_words.empty()) continue;
        if (bytes_per_pixel(t.format) != bpp) continue;
        const std::uint32_t start = entry.first & address_mask;
        if (start > address) continue;
        const std::uint64_t offset = address - start;
        // The picture counts as 272 lines: at stride 512 and 2 bytes per pixel, offsets from
        // 278528 up lie outside.
        if (offset >= std::uint64_t{t.stride} * bpp * 272) continue;
        if (t.stride != buffer_width || offset % bpp != 0) continue;
        if (!best || t.generation > best->second.generation) best = &entry;
    }
    if (!best) return {};

    // A rewritten word under the texture means the game replaced the picture
    // with its own pixels: read guest memory instead.
    const Target& t = best->second;
    const std::uint32_t start = best->first & address_mask;
    const std::uint64_t end = std::uint64_t{address} + std::uint64_t{bpp} * texture.height * buffer_width;
    for (std::size_t i = 0; i < t.guest_words.size(); ++i) {
        // Word i stands for the guest memory 256 * i bytes into the target; only words under the
        // texture are compared.
        const std::uint64_t at = std::uint64_t{start} + i * 256;
        if (at < address || at >= end) continue;
        const auto word_at = static_cast<std::uint32_t>(at);
        if (!memory.contains(word_at, 4) || memory.load32(word_at) != t.guest_words[i]) return {};
    }

    // At stride 512 and 2 bytes per pixel, offset 2080 is pixel 1040, so x is 16 and y is 2.
    const std::uint32_t pixel = (address - start) / bpp;
    const std::uint32_t x = pixel % t.stride, y = pixel / t.stride;
    if (x > 479 || y > 271) return {};
    return {&t, x, y};
}

// Each query is a value followed by an availability word, and queries pair up as start and end.
// The mask keeps a wrapped counter right: with 8 valid bits, 250 to 4 gives 10 ticks. A result of
// -1 means no pair was available, which differs from a measured zero.
double gpu_ticks(const std::uint64_t* values, std::uint32_t written, std::uint64_t mask) {
    if (written < 2) return -1.0;
    double sum = 0.0;
    bool counted = false;
    for (std::uint32_t q = 0; q + 1 < written; q += 2) {
        const std::uint64_t* start = values + 2 * q;
        const std::uint64_t* end = values + 2 * (q + 1);
        if (!start[1] || !end[1]) continue;
        sum += static_cast<double>((end[0] - start[0]) & mask);
        counted = true;
    }
    return counted ? sum : -1.0;
}

}  // namespace zorvik::gpu
