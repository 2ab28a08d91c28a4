#pragma once

// Four named sets of pouch items, kept in loadouts.txt in the data folder
// and loaded from the item box while the game's item box screen is open.
// The menu and the frame hook only request; the frame step does the work.
// Also the readers of the hunter's items that restock shares: the item box
// and the pouch of the hunter's save data, pouch limits and item names.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest_memory.h"

namespace zorvik::game {

inline constexpr std::uint32_t save_data_pointer = 0x089C7508;
inline constexpr std::uint32_t item_box_offset = 0x3428;
inline constexpr std::uint32_t item_box_slots = 1000;
inline constexpr std::uint32_t pouch_offset = 0x6AEA6;
inline constexpr std::uint32_t pouch_slots = 24;
inline constexpr std::uint32_t item_data_table = 0x0899A228;
inline constexpr std::uint32_t item_data_size = 24;
inline constexpr std::uint32_t last_item = 1399;
inline constexpr std::uint32_t most_per_stack = 99;

// The hunter's save data S when the pointer is set and the box, the pouch
// and the item data are all readable; otherwise 0.
std::uint32_t hunter_save_data(const kestle::GuestMemory& memory);

// The most one pouch stack of the item holds: the item data's limit byte,
// read unsigned; 0 (no limit of the item's own) and values above 99 mean
// the general 99. Restock and loadouts share this one reading.
std::uint32_t pouch_limit(const kestle::GuestMemory& memory, std::uint32_t item);

// "item N" when the game's name text cannot give one.
std::string item_name(const kestle::GuestMemory& memory, std::uint32_t item);
// "a, b, c and N more".
std::string item_names(const kestle::GuestMemory& memory, const std::vector<std::uint32_t>& items);

struct LoadoutItem {
    std::uint16_t item = 0;  // 0: empty slot
    std::uint16_t count = 0;
};

struct Loadout {
    std::string name;
    std::array<LoadoutItem, 24> items{};
    bool saved = false;
    int kinds() const;
};

const Loadout& loadout(int index);
void rename_loadout(int index, const std::string& name);
void request_save_loadout(int index);
void request_load_loadout(int index);
// Once per frame on the emulation thread: the note to show, or empty.
std::string loadouts_frame(kestle::GuestMemory& memory);

// The four loadouts that the text of loadouts.txt gives (defaults for
// lines that are missing or unusable).
std::array<Loadout, 4> parse_loadouts(std::string_view text);
std::filesystem::path loadouts_path();
// Forgets the table; the next use reads the file again.
void reset_loadouts();

}  // namespace zorvik::game
