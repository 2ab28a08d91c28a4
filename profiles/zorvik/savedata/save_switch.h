#pragma once

// Replacing the files of a save folder as one. Every new file is written
// beside its old one under its temp name and synced; then a marker naming
// the files is written (atomically), the temps are renamed over the old
// files and the marker is removed. Until the marker lands the old files are
// untouched; once it has landed the switch is decided and whoever finds the
// marker next finishes it. So a write killed at any instant leaves the old
// save or the new one, never a mix.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::savedata {

struct NewFile {
    std::string name;  // one name inside the folder
    std::span<const std::uint8_t> bytes;
};

// Switches folder to the given files, in the given order. On false,
// message says why: when a temp could not be written the folder is as it
// was; when a rename failed after the marker landed, the next
// finish_switch completes the switch.
bool switch_files(const std::filesystem::path& folder, std::span<const NewFile> files, std::string& message);

// Finishes a switch whose marker is in folder, or, without a marker,
// removes the temps a killed write left (those of the store's own files,
// the marker's and data_file's, when given). False, with the reason, when
// a decided switch could not be finished; the folder then stays as it is.
bool finish_switch(const std::filesystem::path& folder, std::string_view data_file, std::string* message = nullptr);

// finish_switch on every save folder under stick/PSP/SAVEDATA, and the
// imports a killed run left (finish_pending_imports), so that
// nothing reads a half-switched save after a crash. Logged, never fails.
void finish_pending_saves(const std::filesystem::path& stick);

}  // namespace zorvik::savedata
