#pragma once

// The game's "sceAudio" module: eight output channels whose buffers are
// mixed into the host audio sink as they are output, paced the way the PSP
// paces them: each channel remembers until when its queued sound plays, and
// an output waits until the previous buffer's end.

#include <cstdint>
#include <vector>

#include "runtime/cpu_context.h"

namespace kestle {
class GuestMemory;
class Runtime;
}  // namespace kestle

namespace zorvik {

class HleRegistrar;

// A bad or busy channel.
inline constexpr std::uint32_t audio_error_channel = 0x80260002;

// "sceAudioOutputPannedBlocking" and "sceAudioOutputPanned": a0 channel,
// a1 left volume, a2 right volume, a3 buffer.
void output_panned(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

// The "sceAudio" functions ("sceAudioOutputPanned" only when the game
// imports it).
void bind_audio_functions(HleRegistrar& registrar);

namespace audio {

// n frames at a guest address as interleaved stereo int16 in `out` (a mono
// sample goes to both sides); false for address 0, n 0 or a buffer that is
// not one mapped range.
bool stage_guest_pcm(const kestle::GuestMemory& memory, std::uint32_t address, std::uint32_t n, bool mono,
                     std::vector<std::int16_t>& out);

}  // namespace audio

}  // namespace zorvik
