// libFuzzer entry point for the ATRAC RIFF/WAVE header reader, which parses
// the game's data files. The first four bytes choose the size the guest
// claims for the file; the rest are the file's first bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "profiles/zorvik/hle/media/atrac_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    std::uint32_t claimed;
    std::memcpy(&claimed, data, 4);
    const std::span<const std::uint8_t> file(data + 4, size - 4);
    zorvik::audio::AtracContext track;
    const std::uint32_t code = zorvik::audio::parse_wave_header(file, claimed, track);
    if (code == 0) {
        // A header that passed must describe a playable track.
        if (track.end_sample < 0 || track.block_align == 0 || track.channels == 0 || track.channels > 2) {
            __builtin_trap();
        }
        if (track.loop_start >= 0 && track.loop_end > track.end_sample) __builtin_trap();
    }
    return 0;
}
