// What decoding one replacement image takes in memory at its peak, counted
// from its header before any pixel is decoded, so that the loaders' cap on
// decoded bytes holds while an image is being decoded too.
#pragma once

#include <cstdint>

#include "profiles/zorvik/gpu/texture_packs/replacement_decode.h"

namespace zorvik::gpu {

// The most bytes alive at once while `bytes` (a PNG or KTX2 file whose
// header said width x height, already probed) becomes RGBA8 pixels: the
// file itself, the decoder's buffers and the pixels handed back. Only an
// estimate from above; 0 when the header cannot be read.
std::uint64_t replacement_decode_peak(const ImageBytes& bytes, std::uint32_t width, std::uint32_t height);

}  // namespace zorvik::gpu
