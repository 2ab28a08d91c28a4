/*
 * Turns a description of a disc into an image file that the checks can run on. SfoEntry values go
 * through param_sfo into the raw bytes of PARAM.SFO, DiscLayout holds those bytes beside the
 * executable and the other files, and build_disc writes them out and has xorriso pack them. A
 * default DiscLayout is already a complete disc, so a test changes just the part it is about. File
 * contents travel as std::string, which may hold zero bytes.
 */
#pragma once

// Disc images made at test time: a folder laid out like a PSP game disc,
// with a PARAM.SFO written here, turned into an ISO 9660 image by xorriso.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/install/child_process.h"
#include "tests/support/temp_folder.h"

namespace zorvik::install::testing {

using vosk::testing::read_test_file;
using vosk::testing::write_test_file;

struct SfoEntry {
    std::string key;
    std::string value;     // UTF-8 text, or the number for a numeric entry
    bool numeric = false;  // a 32-bit number (format 0x0404)
};

// Writes the low byte first over bytes that must already exist, which is why callers size their
// strings beforehand. Bits above the sixteenth are dropped: 0x12345 is stored as 45 23.
inline void put_u16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

inline void put_u32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

inline void pad_to_four(std::string& text) {
    while (text.size() % 4 != 0) text += '\0';
}

// The PSP's system file: header, entry records, key table, data table.
inline std::string param_sfo(const std::vector<SfoEntry>& entries) {
    std::string keys;
    std::string data;
    std::string records(entries.size() * 16, '\0');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SfoEntry& entry = entries[i];
        const std::size_t at = i * 16;
        put_u16(records, at, static_cast<std::uint32_t>(keys.size()));
        keys += entry.key;
        keys += '\0';
        std::string value;
        std::uint32_t used = 0;
        if (entry.numeric) {
            value.assign(4, '\0');
            put_u32(value, 0, static_cast<std::uint32_t>(std::stoul(entry.value)));
            used = 4;
        } else {
            value = entry.value + '\0';
            // The used length counts the closing zero but not the padding: "UG" has 3 used bytes
            // in a field of 4, and "TQRZ04172" has 10 in a field of 12.
            used = static_cast<std::uint32_t>(value.size());
        }
        pad_to_four(value);
        put_u16(records, at + 2, entry.numeric ? 0x0404 : 0x0204);
        put_u32(records, at + 4, used);
        put_u32(records, at + 8, static_cast<std::uint32_t>(value.size()));
        put_u32(records, at + 12, static_cast<std::uint32_t>(data.size()));
        data += value;
    }
    pad_to_four(keys);
    std::string header(20, '\0');
    // The length is given because the magic starts with a zero byte, at which a plain literal
    // would end.
    header.replace(0, 4, std::string("\0PSF", 4));
    put_u32(header, 4, 0x0101);
    // For the four default entries of game_sfo_entries the records take 64 bytes and the padded
    // keys 40, so the key table starts at 84 and the data table at 124.
    put_u32(header, 8, static_cast<std::uint32_t>(20 + records.size()));
    put_u32(header, 12, static_cast<std::uint32_t>(20 + records.size() + keys.size()));
    put_u32(header, 16, static_cast<std::uint32_t>(entries.size()));
    return header + records + keys + data;
}

inline std::vector<SfoEntry> game_sfo_entries(const std::string& disc_id = "TQRZ04172",
                                              const std::optional<std::string>& title = "Zorvik Saga") {
    std::vector<SfoEntry> entries = {{"CATEGORY", "UG"}, {"DISC_ID", disc_id}, {"PARENTAL_LEVEL", "5", true}};
    if (title) entries.push_back({"TITLE", *title});
    return entries;
}

inline std::string game_executable() { return read_test_file(FIXTURE_GAME_ELF); }

// What goes on the disc; a file left empty is not written.
struct DiscLayout {
    // Qualified because the member of the same name hides the function inside this struct.
    std::optional<std::string> param_sfo = testing::param_sfo(game_sfo_entries());
    std::optional<std::string> eboot = game_executable();
    std::map<std::string, std::string> more_files = {{"PSP_GAME/USRDIR/DATA.BIN", std::string(5000, 'd')},
                                                     {"UMD_DATA.BIN", "TQRZ-04172|0001|G"}};
};

// Writes the layout under <work>/<name>, builds <work>/<name>.iso and returns it.
inline std::filesystem::path build_disc(const std::filesystem::path& work, const std::string& name,
                                        const DiscLayout& layout = {}) {
    const std::filesystem::path root = work / (name + "-contents");
    std::map<std::string, std::string> files = layout.more_files;
    // Set after the copy, so these two win over entries of the same path in more_files.
    if (layout.param_sfo) files["PSP_GAME/PARAM.SFO"] = *layout.param_sfo;
    if (layout.eboot) files["PSP_GAME/SYSDIR/EBOOT.BIN"] = *layout.eboot;
    // Nothing empties this folder first: building twice under one name keeps the files of the
    // earlier layout in the image.
    std::filesystem::create_directories(root);
    for (const auto& [relative, bytes] : files) {
        std::filesystem::create_directories((root / relative).parent_path());
        write_test_file(root / relative, bytes);
    }
    const std::filesystem::path iso = work / (name + ".iso");
    const ChildResult made = run_child({XORRISO_PATH, "-as", "mkisofs", "-quiet", "-iso-level", "2", "-V", "ZORVIK",
                                        "-o", iso.string(), root.string()});
    if (made.exit_code != 0) throw std::runtime_error("xorriso failed for " + name);
    return iso;
}

}  // namespace zorvik::install::testing
