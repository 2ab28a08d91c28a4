#pragma once

// Four named sets of pouch items, kept in loadouts.txt in the data folder
// and loaded from the item box while the game's item box screen is open.
// The menu and the frame hook only request; the frame step does the work.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/guest_memory.h"

namespace zorvik::game {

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
