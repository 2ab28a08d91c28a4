// libFuzzer entry point for the PSMF demuxer, which parses the game's movie
// files pack by pack. The input is a sequence of packs, each behind a
// two-byte little-endian length (a length of 0 ends the stream); each pack
// is copied into a buffer of exactly its size, so a read past it shows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "profiles/zorvik/hle/media/psmf_demuxer.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vosk::fuzz::Input input(data, size);
    zorvik::movie::PsmfDemuxer demuxer;
    std::size_t fed = 0;
    while (!input.rest().empty()) {
        const std::size_t length = input.take<std::uint16_t>() % 4097;
        if (length == 0) {
            demuxer.end_of_stream();
        } else {
            const auto rest = input.rest();
            const std::vector<std::uint8_t> pack(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(
                                                                              std::min(length, rest.size())));
            for (std::size_t i = 0; i < pack.size(); ++i) input.take<std::uint8_t>();
            demuxer.push_pack(pack);
            fed += pack.size();
        }
        // Everything kept or cut came from the packs given.
        if (demuxer.video_es.size() > fed || demuxer.audio_es.size() > fed) __builtin_trap();
        while (auto unit = demuxer.pop_video()) {
            // A video unit starts at its delimiter's start code.
            if (unit->data.size() < 4 || unit->data[0] != 0 || unit->data[1] != 0) __builtin_trap();
        }
        while (auto unit = demuxer.pop_audio()) {
            if (unit->data.size() % 8 != 0 || unit->data.empty() || unit->data.size() > 8192) __builtin_trap();
        }
    }
    return 0;
}
