// The data archive's directory from arbitrary bytes, read plain and (with
// made-up cipher values) enciphered; a parsed directory must re-encode to
// the bytes it came from and answer every query inside its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "profiles/zorvik/mods/archive_directory.h"
#include "profiles/zorvik/mods/archive_layout.h"
#include "profiles/zorvik/mods/entry_cipher.h"
#include "tests/profiles/zorvik/mods/archive_writer.h"

namespace vrel = zorvik::mods::vrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = vrel::set_cipher_parameters(vosk::testing::synthetic_cipher());
    (void)installed;
    if (size < 8) return 0;
    // The first 8 bytes pick the archive size; the rest is the directory.
    std::uint64_t archive_bytes = 0;
    std::memcpy(&archive_bytes, data, 8);
    const std::span<const std::uint8_t> stored(data + 8, size - 8);
    for (bool plain : {false, true}) {
        vrel::set_plain_archive(plain);
        const auto dir = vrel::Directory::parse(stored, archive_bytes);
        if (!dir) continue;
        const std::vector<std::uint8_t> encoded = dir->encode();
        if (encoded.size() != std::size_t{dir->sectors} * 2048 ||
            std::memcmp(encoded.data(), stored.data(), encoded.size()) != 0) {
            std::abort();
        }
        std::map<std::uint32_t, std::uint64_t> sizes;
        for (std::uint32_t e = 0; e < dir->entries() && e < 64; ++e) {
            (void)dir->size(e);
            (void)dir->entry_at(dir->starts[e]);
            sizes[e] = dir->span(e) + (e % 3) * 2049;
        }
        const vrel::Layout layout = vrel::Layout::build(*dir, sizes);
        if (layout.directory.encode().size() != encoded.size()) std::abort();
    }
    return 0;
}
