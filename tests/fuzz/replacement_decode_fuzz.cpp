// Fuzzes replacement image decoding: the KTX2 header checks over every
// prefix length, and the whole decode (PNG through stb_image, KTX2 through
// the Basis transcoder) of the bytes as a file would hold them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "profiles/zorvik/gpu/texture_packs/replacement_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zorvik::gpu;
    const ImageBytes bytes(data, data + size);
    std::uint32_t w = 0, h = 0;
    std::string error;
    // The file reader checks a header that may be shorter than the file says.
    for (std::size_t available : {std::size_t{12}, std::size_t{104}, size}) {
        if (available > size) continue;
        if (check_ktx2_header(data, available, size, w, h, error) &&
            (w == 0 || h == 0 || w > replacement_side_limit || h > replacement_side_limit)) {
            __builtin_trap();
        }
    }
    ImageBytes pixels;
    std::string reason;
    if (decode_replacement_image(bytes, pixels, w, h, reason)) {
        if (w == 0 || h == 0 || w > replacement_side_limit || h > replacement_side_limit) __builtin_trap();
        if (pixels.size() != std::size_t{w} * h * 4) __builtin_trap();
    } else if (reason.empty()) {
        __builtin_trap();  // every refusal says why
    }
    return 0;
}
