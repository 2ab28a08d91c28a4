// Patch files from arbitrary bytes, applied to a plain file and to an
// overlay image: the file never changes length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "profiles/zorvik/mods/patch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> patch(data, size);
    std::vector<std::uint8_t> plain(300, 0);
    std::vector<std::uint8_t> image(300, 0);
    std::memcpy(image.data(), "MWo3\0\0\0\0\0\0\x80\x08\x40\0\0\0", 16);
    for (auto* file : {&plain, &image}) {
        const auto outcome = zorvik::mods::vrel::apply_patch_bytes(*file, patch);
        if (file->size() != 300) std::abort();
        for (const auto& write : outcome.writes) {
            if (write.address < 0x08000000 || write.address > 0x09FFFFFF) std::abort();
        }
    }
    return 0;
}
