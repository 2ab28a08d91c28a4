// A developer trace of textures that may be frame buffers: large ones,
// ones copied within VRAM, and ones overlapping a render target. It shows
// where the game samples its own pictures.
#include <array>
#include <cstdio>
#include <map>
#include <sstream>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/ge/vram_copies.h"

namespace zorvik::gpu {
namespace {

// Bounds the output of a long run; the two maps are counted separately.
constexpr std::size_t most_keys = 400;

// Seen keys with their use counts, for the run.
struct TraceSets {
    // Keyed by address, format, packed size and buffer width.
    std::map<std::array<std::uint32_t, 4>, std::uint64_t> large;
    // Keyed by the texture's address, format, width, height and buffer width, then the address of
    // the overlapped target and that of the buffer drawn to.
    std::map<std::array<std::uint32_t, 7>, std::uint64_t> overlapping;
};

// The static is built on the first call and lasts until the process ends, so a key is reported
// once per run and not once per frame.
TraceSets& trace_sets() {
    static TraceSets sets;
    return sets;
}

std::uint32_t bits_per_pixel(std::uint32_t format) {
    switch (format) {
        case 3: case 7: return 32;
        case 4: case 8: return 4;
        case 5: case 9: case 10: return 8;
        default: return 16;
    }
}

}  // namespace

void VulkanRenderer::Impl::trace_framebuffer_texture(const DrawCall& call) {
    const TextureState& t = call.texture;
    const std::uint32_t width = t.width, height = t.height;
    // Bytes the texture covers in guest memory, taking the wider of its width and its buffer
    // width. At 4 bits per pixel, 256 rows of 512 pixels span 65536 bytes. The 64-bit height keeps
    // the product from overflowing.
    const std::uint64_t span =
        std::uint64_t{height} * std::max<std::uint32_t>(width, t.buffer_width) * bits_per_pixel(t.format) / 8;
    // Width sits above height: 512x256 packs to 0x02000100.
    const std::uint32_t size_word = width << 16 | height;
    const char* mode = call.through ? " through" : " transform";
    TraceSets& sets = trace_sets();
    std::ostringstream out;
    out << std::hex;

    std::uint32_t source = 0, destination = 0;
    const bool copied = find_vram_copy(t.address, source, destination);
    if ((copied || (width >= 256 && height >= 128)) && sets.large.size() < most_keys) {
        // The old count is tested, so only the first sighting prints. Once the map is full the
        // outer test also stops the counting.
        if (sets.large[{t.address, t.format, size_word, t.buffer_width}]++ == 0) {
            out << "[fbtex] frame " << std::dec << frame_counter << " large or copied texture 0x" << std::hex
                << t.address << std::dec << " fmt=" << unsigned{t.format} << " " << width << "x" << height
                << " bufw=" << t.buffer_width << " swizzled=" << (t.swizzled ? 1 : 0) << " drawn to 0x" << std::hex
                << call.target.fb_address << mode;
            if (copied) out << " copied from VRAM 0x" << source << " to 0x" << destination;
            out << "\n";
        }
    }

    for (const auto& [address, target] : targets) {
        // Bytes per unit of stride over 272 lines, at 4 or 2 bytes per pixel; it is not a number
        // of rows. Stride 512 with format 3 gives 557056 bytes.
        const std::uint64_t rows = target.format == 3 ? 1088 : 544;
        const std::uint64_t end = address + rows * target.stride;
        // Both ranges exclude their end, so a texture that starts right where a target ends does
        // not overlap it.
        if (!(t.address < end && address < t.address + span)) continue;
        const std::array<std::uint32_t, 7> key{t.address, t.format, width, height, t.buffer_width, address,
                                               call.target.fb_address};
        // The key is added before the size is tested, so the 400th new key still prints and later
        // ones do not.
        if (sets.overlapping[key]++ != 0 || sets.overlapping.size() > most_keys) continue;
        const Vertex first = call.vertices.empty() ? Vertex{} : call.vertices.front();
        const Vertex last = call.vertices.empty() ? Vertex{} : call.vertices.back();
        out << std::dec << "[fbtex] frame " << frame_counter << " texture 0x" << std::hex << t.address << std::dec
            << " fmt=" << unsigned{t.format} << " " << width << "x" << height << " bufw=" << t.buffer_width
            << " swizzled=" << (t.swizzled ? 1 : 0) << " filter=" << t.min_filter << "/" << t.mag_filter
            << " wrap=" << t.clamp_u << "/" << t.clamp_v << " in framebuffer 0x" << std::hex << address << std::dec
            << " (stride=" << target.stride << " fmt=" << target.format << " last drawn frame " << target.last_frame
            << ", offset " << (std::int64_t{t.address} - std::int64_t{address}) << ") drawn to 0x" << std::hex << call.target.fb_address
            << std::dec << " fmt=" << call.target.pixel_format << mode << " prim=" << static_cast<int>(call.prim)
            << " verts=" << call.vertices.size() << " pos=(" << first.x << "," << first.y << ")-(" << last.x << ","
            << last.y << ") uv=(" << first.u << "," << first.v << ")-(" << last.u << "," << last.v << ") uvscale=("
            << t.u_scale << "," << t.v_scale << "," << t.u_offset << "," << t.v_offset
            << ") blend=" << (call.blend.enabled ? 1 : 0) << " tfx=" << t.function << "\n";
    }
    const std::string text = out.str();
    // All lines of one draw go out in a single write, and the flush makes them visible even if the
    // program stops soon after.
    if (!text.empty()) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace zorvik::gpu
