#pragma once

// Short H.264 clips for the movie tests and benchmark, encoded at run time
// with libavcodec's libx264 encoder: access-unit delimiters on, Annex B
// with the parameter sets in-band, optionally with B-frames.

#include <cstdint>
#include <vector>

#include "tests/profiles/zorvik/hle/media/movies/psmf_muxer.h"

namespace zorvik::testing::movies {

struct ClipOptions {
    int width = 480;
    int height = 272;
    int frames = 10;
    bool b_frames = false;
};

// Mean luma of source frame i: every frame differs, so order shows.
inline int frame_level(int i) { return 40 + 8 * i; }

// The coded access units in decoding order, stamped in 90 kHz ticks (one
// frame = 3003) from 90000 on. Throws std::runtime_error when the encoder
// is missing or refuses.
std::vector<StampedUnit> encode_clip(const ClipOptions& options);

}  // namespace zorvik::testing::movies
