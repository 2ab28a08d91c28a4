#pragma once

// The game's movie library ("sceMpeg") and the JPEG library's colour
// converter ("sceJpegCsc"): packs come out of the game's ring buffer into a
// host demuxer only when a unit is asked for, units stay on the host, and
// H.264 pictures and ATRAC3plus audio are decoded there and written into
// the game's buffers. Emulation thread only.

namespace zorvik {

class HleRegistrar;

// With both decoders built in, binds the whole library; otherwise only the
// answers that let the game skip its movies.
void register_mpeg(HleRegistrar& registrar);
// The skip answers alone (names the registry lacks are left out).
void register_movie_skip(HleRegistrar& registrar);
// A movie library instance exists.
bool mpeg_active();

}  // namespace zorvik
