/*
 * Finds the game's text tables in guest memory and copies their texts out. The lookups go through
 * text_table_at, which checks a table's shape before anything trusts its count, and then through
 * read_text for the bytes. A bad index, table or entry gives an empty result, not an error.
 */
#include "profiles/zorvik/game/game_texts.h"

#include "profiles/zorvik/game/equipment_kinds.h"

namespace zorvik::game {

namespace {

constexpr std::uint32_t max_entries = 4096;
constexpr std::size_t max_text = 256;

}  // namespace

std::uint32_t read32(const Ram& ram, std::uint32_t address) {
    return std::uint32_t{ram.load8(address)} | std::uint32_t{ram.load8(address + 1)} << 8 |
           std::uint32_t{ram.load8(address + 2)} << 16 | std::uint32_t{ram.load8(address + 3)} << 24;
}

std::string read_text(const Ram& ram, std::uint32_t address) {
    std::string text;
    // The limit ends the loop even if the offset led to bytes with no zero among them.
    for (std::size_t i = 0; i < max_text; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        if (!ram.contains(at, 1)) break;
        const std::uint8_t byte = ram.load8(at);
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> text_table_at(const Ram& ram, std::uint32_t base,
                                                                      std::int32_t index) {
    if (index < 0) return std::nullopt;
    const std::uint32_t slot = base + static_cast<std::uint32_t>(index) * 4;
    if (!ram.contains(slot, 4)) return std::nullopt;
    // The offset in the slot counts from base, while the offsets inside a table count from the
    // table itself.
    const std::uint32_t table = base + read32(ram, slot);
    if (!ram.contains(table, 8)) return std::nullopt;
    const std::uint32_t first = read32(ram, table);
    // The texts follow the offsets directly, so the first offset is also the size of the offset
    // array. Below 8 there is no room for one entry and the end mark.
    if (first <= 7 || first % 4 != 0) return std::nullopt;
    // A first offset of 12 means three words: two entries and the end mark at table + 8.
    const std::uint32_t count = first / 4 - 1;
    if (count > max_entries || !ram.contains(table, first)) return std::nullopt;
    if (read32(ram, table + count * 4) != 0xFFFFFFFF) return std::nullopt;
    return std::pair{table, count};
}

// An invalid table also counts as 0.
std::uint32_t text_count(const Ram& ram, std::uint32_t base, std::int32_t index) {
    const auto table = text_table_at(ram, base, index);
    return table ? table->second : 0;
}

std::string text_entry(const Ram& ram, std::uint32_t base, std::int32_t index, std::uint32_t entry) {
    const auto table = text_table_at(ram, base, index);
    if (!table || entry >= table->second) return {};
    // The entry's offset is not checked here; if it leads outside memory, read_text returns an
    // empty string.
    return read_text(ram, table->first + read32(ram, table->first + entry * 4));
}

std::vector<std::string> text_table(const Ram& ram, std::uint32_t base, std::int32_t index) {
    std::vector<std::string> texts;
    const auto table = text_table_at(ram, base, index);
    if (!table) return texts;
    texts.reserve(table->second);
    for (std::uint32_t i = 0; i < table->second; ++i) {
        texts.push_back(read_text(ram, table->first + read32(ram, table->first + i * 4)));
    }
    return texts;
}

std::string equipment_name(const Ram& ram, std::uint8_t kind, std::uint16_t id) {
    const EquipmentKind* k = equipment_kind(kind);
    return k ? text_entry(ram, text_tables_base, k->text_table, id) : std::string{};
}

std::vector<std::string> equipment_names(const Ram& ram, std::uint8_t kind) {
    const EquipmentKind* k = equipment_kind(kind);
    return k ? text_table(ram, text_tables_base, k->text_table) : std::vector<std::string>{};
}

}  // namespace zorvik::game
