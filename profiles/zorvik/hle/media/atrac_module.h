#pragma once

// The game's "sceAtrac3plus" module: whole RIFF/WAVE files of ATRAC3 or
// ATRAC3plus frames in guest buffers, decoded to 16-bit stereo on demand.
// Every frame is read straight from guest memory when needed and the game
// is always told that all data is loaded; nothing is streamed. Random
// access resets the decoder and primes it with the two frames before the
// wanted one. Emulation thread only.

#include <cstdint>

namespace kestle {
class GuestMemory;
}

namespace zorvik {

class HleRegistrar;

// Binds the module's twelve functions, or (without a decoder built in)
// says so and binds nothing.
void register_atrac(HleRegistrar& registrar);
void register_atrac_functions(HleRegistrar& registrar);

namespace audio {
struct AtracContext;

// The samples of coded frame f of the track into its pcm: true when they
// were decoded, false when the frame is missing or undecodable (silence).
bool decode_atrac_frame(const kestle::GuestMemory& memory, AtracContext& track, std::int64_t f);
}  // namespace audio

}  // namespace zorvik
