#pragma once

// The game's own save folder names, their labels, and the rule every name
// that reaches the file system from outside must pass.

#include <array>
#include <string>
#include <string_view>

namespace zorvik::savedata {

// One name per regional edition of the game, in table order.
inline constexpr std::array<std::string_view, 3> kGameSaveNames = {"TQRZ04172", "TQVX18264", "TQPL27936"};

// Exact comparison: case and length.
bool is_game_save_name(std::string_view name);
// The table's label, or the name itself for any other name.
std::string save_label(std::string_view name);

// True when the text can stand as one file or folder name directly inside a
// save folder or PSP/SAVEDATA: not empty, not "." or "..", no "/", "\", ":"
// or NUL, and valid UTF-8. Anything else could name a place elsewhere.
bool is_safe_name_component(std::string_view name);
// The files the store writes itself, the temps it writes them under (any
// name ending in ".tmp": a data file's temp is its name with ".tmp" added)
// and the marker of a switch in progress; a game's data file may not take
// these names (compared without regard to case, as the console's file
// system does).
bool is_store_file_name(std::string_view name);

// The marker a save folder holds while its files are being switched.
inline constexpr std::string_view kSwitchMarkerName = "SWITCH.VSK";
inline constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace zorvik::savedata
