// Fuzzes the decode of a mod's picture: whatever the bytes, a result has
// sides within the limit and exactly their pixels.

#include <cstddef>
#include <cstdint>
#include <span>

#include "profiles/zorvik/ui/data/mods_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zorvik::ui;
    const auto pixels = decode_mod_picture(std::span<const unsigned char>(data, size));
    if (pixels) {
        if (pixels->width < 1 || pixels->height < 1 || pixels->width > mod_picture_side_limit ||
            pixels->height > mod_picture_side_limit) {
            __builtin_trap();
        }
        if (pixels->rgba.size() != std::size_t(pixels->width) * std::size_t(pixels->height) * 4) __builtin_trap();
    }
    return 0;
}
