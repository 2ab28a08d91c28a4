// Font files come from the user's and the system's font folders: every face
// the catalog would list is opened, named and checked for its glyphs.
#include <cstddef>
#include <cstdint>

#include "profiles/zorvik/hle/fonts/font_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The mapping a real file gets is never empty.
    if (size == 0) return 0;
    zorvik::fonts::faces_in_font_data(data, size, "fuzz.ttf", true);
    return 0;
}
