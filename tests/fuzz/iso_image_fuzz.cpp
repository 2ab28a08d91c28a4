// Any bytes as a disc image: the index opens or a kestle::Error says why;
// lookups, listings, reads and the setup check never crash.
#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/iso_image.h"
#include "profiles/zorvik/install/disc_image_check.h"
#include "runtime/error.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = vosk::fuzz::write_scratch("image.iso", data, size);
    try {
        zorvik::IsoImage image(path);
        for (const char* name : {"", "/", "PSP_GAME", "PSP_GAME/PARAM.SFO", "PSP_GAME/SYSDIR/EBOOT.BIN",
                                 "psp_game\\sysdir", "A/B/C/D"}) {
            if (const auto entry = image.find(name)) {
                std::array<std::uint8_t, 4096> buffer{};
                image.read(std::uint64_t(entry->sector) * zorvik::IsoImage::sector_size, buffer);
                if (entry->directory) image.list(name);
            }
        }
        image.read(size > 0 ? size - 1 : 0, std::span<std::uint8_t>());
    } catch (const kestle::Error&) {
    }
    // The setup check reports every damaged image as an error of its own.
    try {
        zorvik::install::inspect_image(path, "");
    } catch (const std::exception&) {
    }
    return 0;
}
