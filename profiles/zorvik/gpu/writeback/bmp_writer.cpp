/*
 * Turns four-byte pixels into a BMP held in memory, then hands it to the atomic file writer.
 * Channels are reordered and the fourth byte dropped before encoding, and an empty string carries
 * any encoding failure to write_bmp, which then leaves the path alone.
 */
#include "profiles/zorvik/gpu/writeback/bmp_writer.h"

#include <stb_image_write.h>

#include <vector>

#include "platform/atomic_file.h"

namespace zorvik::gpu {
namespace {

// Appends, because the encoder may deliver the file in several pieces.
void append_to_string(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

// For width 5, 15 bytes become (15 + 3) & ~3 = 16.
std::uint32_t bmp_row_bytes(std::uint32_t width) { return (width * 3 + 3) & ~3u; }

std::string bmp_file(const void* pixels, std::uint32_t width, std::uint32_t height, bool blue_first) {
    // Three channels, red first, so the writer makes a plain 24-bit file
    // (with four it writes a 32-bit one that fewer viewers open).
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    const auto* in = static_cast<const std::uint8_t*>(pixels);
    const int red = blue_first ? 2 : 0;
    const int blue = blue_first ? 0 : 2;
    for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i, in += 4) {
        rgb[i * 3] = in[red];
        rgb[i * 3 + 1] = in[1];
        rgb[i * 3 + 2] = in[blue];
    }
    std::string out;
    // 54 is the 14-byte file header plus the 40-byte info header.
    out.reserve(54 + std::size_t{bmp_row_bytes(width)} * height);
    if (width == 0 || height == 0 ||
        stbi_write_bmp_to_func(append_to_string, &out, static_cast<int>(width), static_cast<int>(height), 3,
                               rgb.data()) == 0) {
        return {};
    }
    return out;
}

bool write_bmp(const std::filesystem::path& path, const void* pixels, std::uint32_t width, std::uint32_t height,
               bool blue_first) {
    const std::string file = bmp_file(pixels, width, height, blue_first);
    return !file.empty() && vosk::platform::write_file_atomic(path, file);
}

}  // namespace zorvik::gpu
