// Small replacement image files for texture pack tests: KTX2 files of UASTC
// solid-colour blocks (written field by field, optionally zstd-compressed
// levels), PNG files through stb_image_write, and header bytes to damage.
#pragma once

#include <stb_image_write.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vosk::testing {

struct Ktx2Fixture {
    std::uint32_t width = 8, height = 8;
    std::uint32_t levels = 1;
    std::uint32_t layers = 0, faces = 1, depth = 0;
    std::uint8_t rgba[4] = {0x20, 0x40, 0x80, 0xFF};
    bool zstd = false;
    std::uint32_t level_shift = 0;  // bytes before each level past its 16-byte boundary
};

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// One UASTC block of mode 8 (solid colour): the 5-bit mode code 0x17, then
// red, green, blue and alpha, least significant bit first.
inline std::vector<std::uint8_t> uastc_solid_block(const std::uint8_t rgba[4]) {
    std::vector<std::uint8_t> block(16, 0);
    std::uint32_t bit = 0;
    const auto put = [&](std::uint32_t value, std::uint32_t bits) {
        for (std::uint32_t i = 0; i < bits; ++i, ++bit) {
            if (value >> i & 1) block[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        }
    };
    put(0x17, 5);
    for (int c = 0; c < 4; ++c) put(rgba[c], 8);
    return block;
}

inline std::vector<std::uint8_t> make_ktx2(const Ktx2Fixture& f) {
    const std::size_t index = 80, dfd = index + 24 * std::size_t{f.levels}, dfd_size = 44;
    std::vector<std::uint8_t> b(dfd + dfd_size, 0);
    const std::uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(b.data(), id, 12);
    put32(b, 12, 0);  // VK_FORMAT_UNDEFINED: a Basis format
    put32(b, 16, 1);
    put32(b, 20, f.width);
    put32(b, 24, f.height);
    put32(b, 28, f.depth);
    put32(b, 32, f.layers);
    put32(b, 36, f.faces);
    put32(b, 40, f.levels);
    put32(b, 44, f.zstd ? 2 : 0);
    put32(b, 48, static_cast<std::uint32_t>(dfd));
    put32(b, 52, static_cast<std::uint32_t>(dfd_size));
    // Data format descriptor: UASTC LDR 4x4, BT.709, linear, one RGBA sample.
    put32(b, dfd, 44);
    put32(b, dfd + 4, 0);
    put32(b, dfd + 8, 2 | 40u << 16);
    put32(b, dfd + 12, 166 | 1u << 8 | 1u << 16);
    put32(b, dfd + 16, 3 | 3u << 8);
    put32(b, dfd + 20, 16);
    put32(b, dfd + 28, 127u << 16 | 3u << 24);
    put32(b, dfd + 40, 0xFFFFFFFFu);
    const std::vector<std::uint8_t> block = uastc_solid_block(f.rgba);
    for (std::uint32_t level = 0; level < f.levels; ++level) {
        const std::uint32_t w = std::max(f.width >> level, 1u), h = std::max(f.height >> level, 1u);
        const std::size_t blocks = std::size_t{(w + 3) / 4} * ((h + 3) / 4) * std::max(f.faces, 1u);
        std::vector<std::uint8_t> raw;
        for (std::size_t i = 0; i < blocks; ++i) raw.insert(raw.end(), block.begin(), block.end());
        std::vector<std::uint8_t> data = raw;
        if (f.zstd) {
            data.resize(ZSTD_compressBound(raw.size()));
            data.resize(ZSTD_compress(data.data(), data.size(), raw.data(), raw.size(), 3));
        }
        while (b.size() % 16) b.push_back(0);
        b.resize(b.size() + f.level_shift, 0);
        put64(b, index + 24 * level, b.size());
        put64(b, index + 24 * level + 8, data.size());
        put64(b, index + 24 * level + 16, raw.size());
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

inline std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A PNG of w x h pixels, each `rgba` (bytes in memory order), or from `pixels`.
inline std::string make_png(int w, int h, std::uint32_t rgba, const std::vector<std::uint32_t>* pixels = nullptr) {
    std::vector<std::uint32_t> fill(std::size_t(w) * h, rgba);
    const std::vector<std::uint32_t>& source = pixels ? *pixels : fill;
    std::string out;
    stbi_write_png_to_func([](void* context, void* data,
                              int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
                           &out, w, h, 4, source.data(), w * 4);
    return out;
}

}  // namespace vosk::testing
