#pragma once

// The program's own view of the joysticks SDL reports, gamepads or not, and
// the user's gamepad mapping file gamecontrollerdb.txt in the data folder.
// Every joystick is opened when it appears and announced once with what is
// needed to diagnose it; the Controls page lists them, reads their raw state
// for the set-up wizard and saves or removes mappings. Emulation thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/input/mapping_text.h"

struct SDL_Joystick;

namespace zorvik::input::devices {

struct Info {
    std::uint32_t id = 0;  // SDL joystick instance id
    std::string name;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string guid;      // 32 hexadecimal digits
    bool gamepad = false;  // SDL holds a gamepad mapping for it
    std::string mapping;   // SDL's current mapping line, when gamepad
    bool in_file = false;  // the mappings file has a line for it on this platform
    std::int32_t buttons = 0;
    std::int32_t axes = 0;
    std::int32_t hats = 0;
};

// Once, right after SDL's gamepad subsystem starts and before list().
// Bounds on the mappings file: SDL adds mappings in time that grows with
// the square of their number, so a huge file would stall the start.
inline constexpr std::uintmax_t kMappingsFileLimit = 4u << 20;
inline constexpr std::size_t kMostMappings = 4096;

void load_mappings();
// SDL_EVENT_JOYSTICK_ADDED / _REMOVED.
void added(std::uint32_t id);
void removed(std::uint32_t id);

std::vector<Info> list();
std::optional<Info> info(std::uint32_t id);
SDL_Joystick* joystick(std::uint32_t id);
mapping::Snapshot snapshot(std::uint32_t id);
// Looks like a gamepad (enough buttons, a hat or a stick) but SDL has no mapping.
bool unmapped_gamepad(const Info& info);

// Messages for the user; empty on full success.
std::string save_mapping(std::uint32_t id, const mapping::Elements& elements);
std::string remove_mapping(std::uint32_t id);

std::filesystem::path mappings_file();

}  // namespace zorvik::input::devices
