/*
 * Writes decoded pictures into guest memory, keeps a host copy of each under its guest address,
 * and converts planar pictures to RGBA. store_picture() fills the store and find_picture() looks a
 * picture up again by the same address. write_rgba() does not use the store: it takes the picture
 * it is given and converts it row by row through convert_row().
 */
#include "profiles/zorvik/hle/media/picture_store.h"

#include <algorithm>
#include <map>
#include <span>
#include <vector>

#include "runtime/guest_memory.h"

namespace zorvik::movie {

namespace {

std::map<std::uint32_t, Picture>& picture_store() {
    static std::map<std::uint32_t, Picture> store;
    return store;
}

std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void store_picture(kestle::GuestMemory& memory, std::uint32_t address, const Picture& picture) {
    std::uint32_t at = address;
    // The planes lie one after another without gaps. With 480x272 luma and 240x136 chroma, Cb
    // starts at address + 130560 and Cr at address + 163200.
    for (const std::vector<std::uint8_t>* plane : {&picture.y, &picture.cb, &picture.cr}) {
        memory.copy_in(at, std::span<const std::uint8_t>(*plane));
        at += static_cast<std::uint32_t>(plane->size());
    }
    // A later picture at the same address replaces this one. The copy does not follow writes the
    // game makes to that memory.
    picture_store()[address] = picture;
}

// Matches only the exact start address, and returns a copy that stays valid when the entry is
// replaced.
std::optional<Picture> find_picture(std::uint32_t address) {
    const auto& store = picture_store();
    const auto it = store.find(address);
    if (it == store.end()) return std::nullopt;
    return it->second;
}

// The caller must keep row and columns inside the picture and give out room for 4 * columns bytes.
// One chroma sample serves a block of 2x2 pixels, hence row / 2 and j / 2.
void convert_row(const Picture& p, std::uint32_t row, std::uint32_t columns, std::uint8_t* out) {
    // BT.601 with 16 fractional bits; limited range also stretches luma.
    const std::size_t cw = chroma_width(p);
    const std::uint8_t* y = p.y.data() + std::size_t{row} * p.width;
    const std::uint8_t* cb = p.cb.data() + std::size_t{row / 2} * cw;
    const std::uint8_t* cr = p.cr.data() + std::size_t{row / 2} * cw;
    for (std::uint32_t j = 0; j < columns; ++j) {
        // In limited range luma 16 becomes 0 and 126 becomes 128: 110 * 76309 >> 16.
        const std::int32_t l = p.full_range ? std::int32_t{y[j]} * 65536 : (std::int32_t{y[j]} - 16) * 76309;
        const std::int32_t u = std::int32_t{cb[j / 2]} - 128;
        const std::int32_t v = std::int32_t{cr[j / 2]} - 128;
        // Sums can leave the byte range: full-range luma 200 with Cr 228 gives 340, clamped to
        // 255.
        out[4 * j] = clamp_byte((l + 91881 * v) >> 16);
        out[4 * j + 1] = clamp_byte((l - 22554 * u - 46802 * v) >> 16);
        out[4 * j + 2] = clamp_byte((l + 116130 * u) >> 16);
        out[4 * j + 3] = 255;
    }
}

void write_rgba(kestle::GuestMemory& memory, const Picture& picture, std::uint32_t address, std::uint32_t stride,
                std::uint32_t columns, std::uint32_t rows) {
    // Limits the copy to the picture, as convert_row() does no bounds checks; guest pixels beyond
    // it keep their contents.
    columns = std::min(columns, picture.width);
    rows = std::min(rows, picture.height);
    std::vector<std::uint8_t> line(std::size_t{columns} * 4);
    for (std::uint32_t r = 0; r < rows; ++r) {
        convert_row(picture, r, columns, line.data());
        // The stride counts pixels, not bytes: with a stride of 512, row 2 starts at address +
        // 4096.
        memory.copy_in(address + r * stride * 4, line);
    }
}

}  // namespace zorvik::movie
