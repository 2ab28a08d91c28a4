#pragma once

// The directory at the start of the game's data archive: the start sector of
// every numbered entry (2048-byte sectors from the archive's start) and, for
// some entries, their exact size. It is stored enciphered under key 0 and
// re-encoded byte for byte, so a grown layout differs only in changed words.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zorvik::mods::vrel {

inline constexpr std::uint64_t kSectorBytes = 2048;

struct Directory {
    std::vector<std::uint32_t> starts;  // start[0] = D ... start[n] = total sectors
    std::vector<std::pair<std::uint32_t, std::uint32_t>> exact_sizes;  // (entry, bytes), ascending
    std::uint32_t sectors = 0;                                          // D as stored
    std::vector<std::uint8_t> tail;  // the uninterpreted rest, in stored form

    // `stored` holds the directory sectors as the disc stores them;
    // `archive_bytes` is the archive's size on the disc.
    static std::optional<Directory> parse(std::span<const std::uint8_t> stored, std::uint64_t archive_bytes);
    std::vector<std::uint8_t> encode() const;

    std::uint64_t entries() const;
    std::uint64_t archive_bytes() const;
    // The last entry whose start is at or below the sector; -1 before start[0]
    // or when empty.
    std::int64_t entry_at(std::uint32_t sector) const;
    bool has_exact_size(std::uint32_t entry) const;
    // Entry below entries(): its exact size, else its span.
    std::uint64_t size(std::uint32_t entry) const;
    std::uint64_t span(std::uint32_t entry) const;
};

}  // namespace zorvik::mods::vrel
