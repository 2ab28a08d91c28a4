/*
 * Looks up item facts in guest memory: the save block, an item's stack limit in the pouch, and
 * item names as text. Reads are range-checked first, and a failed check gives a default (0,
 * most_per_stack or "item N") instead of a read outside memory.
 */
#include "profiles/zorvik/game/item_data.h"

namespace zorvik::game {

namespace {

constexpr std::uint32_t name_text = 0x089D15AB;
constexpr std::uint32_t name_text_end = 0x089D95AB;

}  // namespace

std::uint32_t hunter_save_data(const kestle::GuestMemory& memory) {
    if (!memory.contains(save_data_pointer, 4)) return 0;
    const std::uint32_t s = memory.load32(save_data_pointer);
    if (s == 0) return 0;
    // A nonzero result vouches for three ranges: the item box, the pouch and the whole item table.
    if (!memory.contains(s + item_box_offset, item_box_slots * 4) || !memory.contains(s + pouch_offset, pouch_slots * 4) ||
        !memory.contains(item_data_table, std::uint64_t{last_item + 1} * item_data_size)) {
        return 0;
    }
    return s;
}

std::uint32_t pouch_limit(const kestle::GuestMemory& memory, std::uint32_t item) {
    const std::uint32_t at = item_data_table + item * item_data_size + 0x13;
    if (item > last_item || !memory.contains(at, 1)) return most_per_stack;
    const std::uint32_t limit = memory.load8(at);
    return limit == 0 || limit > most_per_stack ? most_per_stack : limit;
}

std::string item_name(const kestle::GuestMemory& memory, std::uint32_t item) {
    const std::string fallback = "item " + std::to_string(item);
    if (item == 0 || item > last_item || !memory.contains(name_text, name_text_end - name_text)) return fallback;
    if (memory.load8(name_text) != 0xFF || memory.load8(name_text + 3) != 0xFF) return fallback;
    std::uint32_t at = name_text;
    // Names lie end to end, so item N starts after the Nth NUL: item 2 skips two, and the last
    // ++at steps past the second.
    for (std::uint32_t seen = 0; seen < item; ++at) {
        if (at >= name_text_end) return fallback;
        if (memory.load8(at) == 0) ++seen;
    }
    std::string name;
    for (; name.size() < 24 && at < name_text_end; ++at) {
        const std::uint8_t c = memory.load8(at);
        if (c == 0) break;
        // One byte outside printable ASCII rejects the whole name, not just that character.
        if (c < 32 || c > 126) return fallback;
        name += static_cast<char>(c);
    }
    return name.empty() ? fallback : name;
}

std::string item_names(const kestle::GuestMemory& memory, const std::vector<std::uint32_t>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
        if (i != 0) text += ", ";
        text += item_name(memory, items[i]);
    }
    // Five items give three names and "and 2 more".
    if (items.size() > 3) text += " and " + std::to_string(items.size() - 3) + " more";
    return text;
}

}  // namespace zorvik::game
