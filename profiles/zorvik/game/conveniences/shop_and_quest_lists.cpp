/*
 * Rewrites two kinds of game list where they lie. BetterShop::update runs as a small state
 * machine: it gives up when the lobby is gone, notices when the game has reloaded its lists, waits
 * while the busy word is set, and then either restores the saved bytes or builds the merged list.
 * mark_key_quest_titles shares nothing with it and works on a plain span of bytes. Both check all
 * their input before the first write, so a refusal leaves the data untouched.
 */
#include "profiles/zorvik/game/conveniences/shop_and_quest_lists.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorvik::game {

namespace {

using u32 = std::uint32_t;

constexpr u32 overlay_header = 0x09A5A580;
constexpr u32 lobby_code = 0x09A7B530;
constexpr u32 list_pointers = 0x09B01D08;
constexpr u32 busy_word = 0x09995250;
constexpr u32 list_area = 0x09B015E8;
// Covers all five lists with their end marks: the last starts at 0x09B01710 and takes 27 items
// plus the mark, 56 bytes, ending at list_area + 352.
constexpr u32 list_area_bytes = 352;

// items leaves out the 0xFFFF that ends the list; first is the item expected in front, used to
// recognise the list.
struct GameList {
    u32 address;
    u32 items;
    std::uint16_t first;
};
constexpr GameList lists[5] = {{0x09B015E8, 53, 43},
                               {0x09B01658, 31, 164},
                               {0x09B01698, 31, 25},
                               {0x09B016D8, 27, 163},
                               {0x09B01710, 27, 163}};
constexpr std::uint16_t extra_items[] = {8, 65, 66};

bool lobby_loaded(const kestle::GuestMemory& memory) {
    static constexpr char name[] = "lobby_task.ovl";
    if (!memory.contains(overlay_header, 64) || !memory.contains(lobby_code, 56) ||
        !memory.contains(list_pointers, 20) || !memory.contains(busy_word, 4)) {
        return false;
    }
    if (memory.load32(overlay_header) != 0x336F574D || memory.load32(overlay_header + 8) != overlay_header) return false;
    // sizeof counts the closing NUL, so a longer module name with the same beginning does not
    // match.
    for (u32 i = 0; i < sizeof name; ++i) {
        if (memory.load8(overlay_header + 0x20 + i) != static_cast<std::uint8_t>(name[i])) return false;
    }
    return memory.load32(0x09A7B530) == 0x3C02089C && memory.load32(0x09A7B534) == 0x8C427508 &&
           memory.load32(0x09A7B558) == 0x24421D08 && memory.load32(0x09A7B564) == 0x8C420000;
}

void read_area(const kestle::GuestMemory& memory, std::array<std::uint8_t, 352>& out) {
    std::memcpy(out.data(), memory.raw_pointer(list_area, list_area_bytes), list_area_bytes);
}

// The first list starts at list_area itself, so its pointer is the same in both states; the other
// four tell them apart.
bool pointers_are(const kestle::GuestMemory& memory, bool merged) {
    for (u32 i = 0; i < 5; ++i) {
        if (memory.load32(list_pointers + 4 * i) != (merged ? list_area : lists[i].address)) return false;
    }
    return true;
}

void set_pointers(kestle::GuestMemory& memory, bool merged) {
    for (u32 i = 0; i < 5; ++i) memory.store32(list_pointers + 4 * i, merged ? list_area : lists[i].address);
}

}  // namespace

void BetterShop::update(kestle::GuestMemory& memory, bool enabled) {
    if (!lobby_loaded(memory)) {
        // Nothing is restored here, because the memory may already belong to another module.
        applied_ = false;
        return;
    }
    if (memory.raw_pointer(list_area, list_area_bytes) == nullptr) return;
    if (applied_) {
        std::array<std::uint8_t, 352> now{};
        read_area(memory, now);
        // The game reloaded its lists: ours are gone.
        if (!pointers_are(memory, true) || now != written_) applied_ = false;
    }
    // Comes after the reload test, so a reload is noticed even while the word is set; writing
    // waits for a later frame.
    if (memory.load32(busy_word) != 0) return;
    if (applied_) {
        if (enabled) return;
        for (u32 i = 0; i < list_area_bytes; ++i) memory.store8(list_area + i, saved_[i]);
        set_pointers(memory, false);
        applied_ = false;
        return;
    }
    if (!enabled || !pointers_are(memory, false)) return;
    std::vector<std::uint16_t> merged;
    for (const GameList& list : lists) {
        if (memory.load16(list.address) != list.first || memory.load16(list.address + 2 * list.items) != 0xFFFF) return;
        for (u32 i = 0; i < list.items; ++i) {
            const std::uint16_t item = memory.load16(list.address + 2 * i);
            if (item < 1 || item > 1399) return;
            // An item keeps the place of its first appearance, so the merged list follows the
            // order of the five.
            if (std::find(merged.begin(), merged.end(), item) == merged.end()) merged.push_back(item);
        }
    }
    for (std::uint16_t item : extra_items) {
        if (std::find(merged.begin(), merged.end(), item) == merged.end()) merged.push_back(item);
    }
    // Even without duplicates the list fits: 169 items, 3 extras and the end mark take 346 bytes.
    if ((merged.size() + 1) * 2 > list_area_bytes) return;
    // The merged list overwrites the five lists, so their bytes must be saved first; it was
    // gathered in a vector for the same reason.
    read_area(memory, saved_);
    for (std::size_t i = 0; i < merged.size(); ++i) memory.store16(list_area + 2 * static_cast<u32>(i), merged[i]);
    memory.store16(list_area + 2 * static_cast<u32>(merged.size()), 0xFFFF);
    set_pointers(memory, true);
    // Read back after the writes, so later frames compare the whole area, including old bytes
    // behind the end mark.
    read_area(memory, written_);
    applied_ = true;
}

BetterShop& better_shop() {
    static BetterShop shop;
    return shop;
}

void better_shop_frame(kestle::GuestMemory& memory, bool enabled) { better_shop().update(memory, enabled); }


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
    // The first word is both the first record's offset and the table's size, and the table ends
    // with a zero word. With n = 16 there are three offsets and the zero, so three records.
    if (n < 8 || n > 2048 || n % 4 != 0 || size < n || word(bytes, n - 4) != 0) return 0;
    const std::uint32_t records = n / 4 - 1;
    std::vector<Title> titles;
    for (std::uint32_t k = 0; k < records; ++k) {
        const std::uint64_t o = word(bytes, 4 * k);
        const std::uint64_t end = k + 1 < records ? word(bytes, 4 * (k + 1)) : size;
        // A record ends where the next begins, the last one at the end of the bytes. This also
        // refuses offsets that do not rise and makes the reads below stay in range.
        if (o < n || o + title_offset >= end || end > size) return 0;
        if ((bytes[o + 3] & 0x04) == 0) continue;
        const std::uint64_t start = o + title_offset;
        // A title that already has its star is passed over, so a second run adds none.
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
    // Writing waits until every record has passed, since a bad one late in the table must leave
    // earlier titles unchanged.
    for (const Title& t : titles) {
        // The move takes the NUL along: "Hunt" with two zero bytes becomes "*Hunt" with one.
        std::memmove(bytes.data() + t.start + 1, bytes.data() + t.start, t.length + 1);
        bytes[t.start] = '*';
    }
    return titles.size();
}

}  // namespace zorvik::game
