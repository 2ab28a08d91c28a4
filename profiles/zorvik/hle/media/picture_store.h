#pragma once

// Movie pictures written into guest memory, remembered under the address
// they were written to: later conversion calls take the picture from here,
// not from the guest's bytes. And the BT.601 conversion to 32-bit RGBA.
// Emulation thread only.

#include <cstdint>
#include <optional>

#include "profiles/zorvik/hle/media/avc_decoder.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik::movie {

// Copies y, cb and cr back to back to the address and remembers the
// picture there (replacing what was stored at that address).
void store_picture(kestle::GuestMemory& memory, std::uint32_t address, const Picture& picture);
std::optional<Picture> find_picture(std::uint32_t address);

// Row r of `columns` RGBA pixels (bytes R, G, B, 255) at address + r × stride × 4,
// for `rows` rows; columns and rows never exceed the picture's.
void write_rgba(kestle::GuestMemory& memory, const Picture& picture, std::uint32_t address, std::uint32_t stride,
                std::uint32_t columns, std::uint32_t rows);

// The first `columns` pixels of one picture row as RGBA bytes into `out`
// (4 × columns bytes).
void convert_row(const Picture& picture, std::uint32_t row, std::uint32_t columns, std::uint8_t* out);

}  // namespace zorvik::movie
