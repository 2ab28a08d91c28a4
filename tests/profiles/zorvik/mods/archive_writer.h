#pragma once

// Builds data archives for tests: a directory of start sectors and exact
// sizes in the first sectors, then each entry at its sector, enciphered
// under its start sector unless its plain bytes begin with a verbatim magic.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "profiles/zorvik/mods/entry_cipher.h"

namespace vosk::testing {

// Made-up generator values and a shuffled table: tests need only that the
// cipher behaves like one, not the game's own values.
inline zorvik::mods::vrel::CipherParameters synthetic_cipher() {
    zorvik::mods::vrel::CipherParameters p;
    p.multiplier_a = 16807;
    p.modulus_a = 65521;
    p.seed_a = 4099;
    p.multiplier_b = 48271;
    p.modulus_b = 65497;
    p.seed_b = 31337;
    for (unsigned i = 0; i < 256; ++i) p.table[i] = static_cast<std::uint8_t>(i);
    std::uint32_t state = 12345;
    for (unsigned i = 255; i > 0; --i) {
        state = state * 1103515245u + 12345u;
        const unsigned j = (state >> 16) % (i + 1);
        std::swap(p.table[i], p.table[j]);
    }
    return p;
}

inline void install_synthetic_cipher() { zorvik::mods::vrel::set_cipher_parameters(synthetic_cipher()); }

struct ArchiveEntry {
    std::vector<std::uint8_t> plain;
    bool exact = false;               // give it an exact-size pair
    std::uint32_t extra_sectors = 0;  // span beyond what the bytes need
};

struct Archive {
    std::vector<std::uint8_t> bytes;  // as the disc stores it
    std::vector<std::uint32_t> starts;
};

inline void put_word(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// `directory_words`, when given, are written in place of the generated
// starts and pairs (the rest of the directory stays as filled).
inline Archive write_archive(const std::vector<ArchiveEntry>& entries, std::uint32_t directory_sectors = 1,
                             const std::vector<std::uint32_t>* directory_words = nullptr) {
    namespace vrel = zorvik::mods::vrel;
    Archive archive;
    std::uint32_t sector = directory_sectors;
    for (const ArchiveEntry& e : entries) {
        archive.starts.push_back(sector);
        sector += static_cast<std::uint32_t>((e.plain.size() + 2047) / 2048) + e.extra_sectors;
    }
    archive.starts.push_back(sector);
    archive.bytes.assign(std::size_t{sector} * 2048, 0);

    // Unused directory words are all ones: as a pair they name no entry.
    const std::size_t dir_bytes = std::size_t{directory_sectors} * 2048;
    std::memset(archive.bytes.data(), 0xFF, dir_bytes);
    std::vector<std::uint32_t> words;
    if (directory_words) {
        words = *directory_words;
    } else {
        words = archive.starts;
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            if (entries[i].exact && !entries[i].plain.empty()) {
                words.push_back(i);
                words.push_back(static_cast<std::uint32_t>(entries[i].plain.size()));
            }
        }
    }
    for (std::size_t i = 0; i < words.size(); ++i) put_word(archive.bytes, i * 4, words[i]);
    vrel::encrypt(std::span(archive.bytes.data(), dir_bytes), 0, 0);

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = std::size_t{archive.starts[i]} * 2048;
        const std::size_t span = (std::size_t{archive.starts[i + 1]} - archive.starts[i]) * 2048;
        std::copy(entries[i].plain.begin(), entries[i].plain.end(), archive.bytes.begin() + at);
        if (!vrel::verbatim_magic(entries[i].plain)) {
            vrel::encrypt(std::span(archive.bytes.data() + at, span), archive.starts[i], 0);
        }
    }
    return archive;
}

inline std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

inline std::vector<std::uint8_t> with_magic(const char* magic, std::vector<std::uint8_t> bytes) {
    std::memcpy(bytes.data(), magic, 4);
    return bytes;
}

}  // namespace vosk::testing
