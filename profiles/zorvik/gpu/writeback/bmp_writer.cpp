#include "profiles/zorvik/gpu/writeback/bmp_writer.h"

#include "platform/atomic_file.h"

namespace zorvik::gpu {
namespace {

void put16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

}  // namespace

std::uint32_t bmp_row_bytes(std::uint32_t width) { return (width * 3 + 3) & ~3u; }

std::string bmp_file(const void* pixels, std::uint32_t width, std::uint32_t height, bool blue_first) {
    const std::uint32_t row = bmp_row_bytes(width);
    const std::uint32_t image = row * height;
    std::string out(54 + std::size_t{image}, '\0');
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, 54 + image);
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, width);
    put32(out, 22, height);
    put16(out, 26, 1);
    put16(out, 28, 24);
    put32(out, 34, image);
    const auto* source = static_cast<const std::uint8_t*>(pixels);
    const int blue = blue_first ? 0 : 2;
    const int red = blue_first ? 2 : 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = source + std::size_t{y} * width * 4;
        char* to = out.data() + 54 + std::size_t{height - 1 - y} * row;
        for (std::uint32_t x = 0; x < width; ++x, in += 4) {
            *to++ = static_cast<char>(in[blue]);
            *to++ = static_cast<char>(in[1]);
            *to++ = static_cast<char>(in[red]);
        }
    }
    return out;
}

bool write_bmp(const std::filesystem::path& path, const void* pixels, std::uint32_t width, std::uint32_t height,
               bool blue_first) {
    return vosk::platform::write_file_atomic(path, bmp_file(pixels, width, height, blue_first));
}

}  // namespace zorvik::gpu
