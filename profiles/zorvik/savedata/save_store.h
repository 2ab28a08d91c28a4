#pragma once

// The game's saves as folders on the emulated memory stick:
// stick/PSP/SAVEDATA/<game><save>/ with PARAM.SFO, one data file and the
// optional pictures and sound. Keyed saves are enciphered, hashed and signed;
// every successful write is followed by an automatic backup. The store keeps
// no state: each call names the memory stick root and the request.
//
// Names come from the game and are never trusted: the folder name
// (game + save) and the data file name must each be one safe name component
// (is_safe_name_component) and the data file may not take a name the store
// writes itself. A request that fails this names no save: nothing is read,
// written or deleted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/savedata/aes128.h"
#include "profiles/zorvik/savedata/param_sfo.h"

namespace zorvik::savedata {

struct SaveFiles {
    std::string game;
    std::string save;
    std::string file;
    std::optional<Block> key;  // present only for a key that is not all zero
};

struct SaveContents {
    std::vector<std::uint8_t> data;
    std::string title;
    std::string savedata_title;
    std::string detail;
    std::uint32_t parental_level = 0;
    std::vector<std::uint8_t> icon0;  // ICON0.PNG; empty means not supplied
    std::vector<std::uint8_t> icon1;  // ICON1.PMF
    std::vector<std::uint8_t> pic1;   // PIC1.PNG
    std::vector<std::uint8_t> snd0;   // SND0.AT3
};

struct LoadResult {
    static constexpr std::uint32_t kLoaded = 0;
    static constexpr std::uint32_t kNoSave = 1;
    static constexpr std::uint32_t kBroken = 2;

    std::uint32_t status = kNoSave;
    SaveContents contents;  // data, texts and parental level; only when loaded
    std::string message;    // why the save is broken
};

// The request's names pass the rules above.
bool is_valid_request(const SaveFiles& files);

std::filesystem::path savedata_root(const std::filesystem::path& stick);
// Empty for a request that names no save (see is_valid_request). Whole-folder
// requests (exists, size, delete) may leave the file name empty; loads and
// writes need one that passes is_valid_request.
std::filesystem::path save_folder(const std::filesystem::path& stick, const SaveFiles& files);
bool save_exists(const std::filesystem::path& stick, const SaveFiles& files);
// The regular files directly in the folder; 0 when there is no folder.
std::uint64_t save_size(const std::filesystem::path& stick, const SaveFiles& files);
// True when something was removed and nothing failed.
bool delete_save(const std::filesystem::path& stick, const SaveFiles& files);
LoadResult load_save(const std::filesystem::path& stick, const SaveFiles& files);
// On false, message says why.
bool write_save(const std::filesystem::path& stick, const SaveFiles& files, const SaveContents& contents,
                std::string& message);

// Test seam: where the random block of each keyed write comes from; empty
// (the default) draws a fresh one.
void set_random_block_source(std::function<Block()> source);

// The hash SAVEDATA_FILE_LIST holds for a file name (matched as stored: cut
// to 12 bytes), or none.
std::optional<Block> listed_hash(const ParamSfo& sfo, const std::string& file);

}  // namespace zorvik::savedata
