#include "profiles/zorvik/gpu/texture_packs/decode_memory.h"

#include <algorithm>
#include <initializer_list>

namespace zorvik::gpu {
namespace {

using u64 = std::uint64_t;

u64 le64(const std::uint8_t* p) {
    u64 v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

u64 largest(std::initializer_list<u64> stages) { return std::max(stages); }

// stb_image's PNG reader, four channels asked for: the compressed data
// gathered in a buffer that doubles (up to twice the file), the inflated
// rows (a guess from the header that an interlaced image may double), the
// unfiltered image, the palette or channel conversion, the 16-to-8-bit step,
// and finally the copy of its result into the pixels handed back.
u64 png_peak(const ImageBytes& bytes, u64 w, u64 h) {
    // Signature (8), IHDR length and type (8), width, height, depth, colour type, ..., interlace.
    if (bytes.size() < 29) return 0;
    const u64 depth = bytes[24], colour = bytes[25];
    const bool interlaced = bytes[28] != 0;
    const bool palette = colour == 3;
    const u64 channels = palette ? 1 : ((colour & 2) ? 3 : 1) + ((colour & 4) ? 1 : 0);
    const u64 sample = depth == 16 ? 2 : 1;
    const u64 file = bytes.size();
    const u64 pixels = w * h;
    const u64 rgba = pixels * 4;

    const u64 gathered = 2 * file;
    const u64 guess = (w * depth + 7) / 8 * h * channels + h;
    const u64 inflated = interlaced ? 2 * guess : guess;
    // An alpha channel is added at unfiltering for RGB and, with tRNS, for grey.
    const u64 out_channels = palette ? 1 : (channels == 1 || channels == 3) ? channels + 1 : channels;
    const u64 unfiltered = pixels * out_channels * sample;
    const u64 deinterlaced = interlaced ? 2 * unfiltered : unfiltered;

    return file + largest({
                      gathered + inflated,
                      inflated + deinterlaced,
                      palette ? inflated + unfiltered + rgba : 0,
                      out_channels != 4 ? unfiltered + rgba * sample : 0,
                      sample == 2 ? rgba * 2 + rgba : 0,
                      2 * rgba,
                  });
}

// The transcoder works from the file, unpacks a supercompressed level 0
// beside it and writes the pixels.
u64 ktx2_peak(const ImageBytes& bytes, u64 w, u64 h) {
    if (bytes.size() < 104) return 0;
    const u64 unpacked = le64(bytes.data() + 96);
    return bytes.size() + unpacked + w * h * 4;
}

}  // namespace

std::uint64_t replacement_decode_peak(const ImageBytes& bytes, std::uint32_t width, std::uint32_t height) {
    if (is_ktx2(bytes)) return ktx2_peak(bytes, width, height);
    return png_peak(bytes, width, height);
}

}  // namespace zorvik::gpu
