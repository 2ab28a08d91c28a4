/*
 * Puts a star before key quest titles inside a quest-list buffer without changing its size. A
 * first pass checks the records and collects the titles; the bytes are edited only after the whole
 * list has passed.
 */
#include "profiles/zorvik/game/key_quests.h"

#include <cstring>
#include <vector>

namespace zorvik::game {

namespace {

constexpr std::uint64_t title_offset = 52;

std::uint32_t word(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

struct Title {
    std::uint64_t start;
    std::uint64_t length;
};

}  // namespace

std::uint64_t mark_key_quest_titles(std::span<std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    if (size < 8) return 0;
    const std::uint32_t n = word(bytes, 0);
    // The first word is both the first record's offset and the byte length of the offset table,
    // whose last word is zero: n = 12 means two records.
    if (n < 8 || n > 2048 || n % 4 != 0 || size < n || word(bytes, n - 4) != 0) return 0;
    const std::uint32_t records = n / 4 - 1;
    std::vector<Title> titles;
    for (std::uint32_t k = 0; k < records; ++k) {
        const std::uint64_t o = word(bytes, 4 * k);
        const std::uint64_t end = k + 1 < records ? word(bytes, 4 * (k + 1)) : size;
        if (o < n || o + title_offset >= end || end > size) return 0;
        if ((bytes[o + 3] & 0x04) == 0) continue;
        const std::uint64_t start = o + title_offset;
        // Starred titles are skipped, so a second run marks nothing.
        if (bytes[start] == '*') continue;
        std::uint64_t nul = start;
        while (nul < end && bytes[nul] != 0) {
            if (bytes[nul] < 32 || bytes[nul] > 126) return 0;
            ++nul;
        }
        // The star needs the byte after the NUL, inside this record.
        if (nul == start || nul >= end || nul + 1 >= end || bytes[nul + 1] != 0) return 0;
        titles.push_back({start, nul - start});
    }
    for (const Title& t : titles) {
        // The extra byte takes the NUL along: "Hunt" moves 5 bytes. The ranges overlap, hence
        // memmove.
        std::memmove(bytes.data() + t.start + 1, bytes.data() + t.start, t.length + 1);
        bytes[t.start] = '*';
    }
    return titles.size();
}

}  // namespace zorvik::game
