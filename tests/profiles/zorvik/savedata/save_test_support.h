/*
 * Turns hex strings, text and a number pattern into the byte buffers and Block values that tests
 * feed in, reads 32-bit numbers back out of such buffers, and records a folder tree as a map so
 * that two recordings can be compared. The byte helpers share no state; the tree snapshot is the
 * one that touches the disk.
 */
#pragma once

// Small helpers shared by the save-data tests.

#include <array>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/savedata/aes128.h"

namespace zorvik::savedata::test {

inline std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Setting bit 0x20 folds upper case into lower case, so both 'F' and 'f' give 'f' - 'a' + 10 =
    // 15. The input must hold hex digits alone, because other characters are not detected.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // The i + 1 bound drops an unpaired last digit: "0a1" gives the single byte 0x0a.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::uint8_t(digit(hex[i]) << 4 | digit(hex[i + 1])));
    return out;
}

inline Block hex_block(std::string_view hex) {
    const auto bytes = hex_bytes(hex);
    Block block{};
    // Short input leaves zeros at the end of the block, and bytes past the sixteenth are ignored.
    for (std::size_t i = 0; i < 16 && i < bytes.size(); ++i) block[i] = bytes[i];
    return block;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> out(size);
    // The sum wraps at 256. Seed 1 gives 1, 8, 15 and so on, and since 7 is odd the values repeat
    // only after 256 bytes, so shifted or swapped pieces of a buffer show up in a comparison.
    for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t(seed + i * 7);
    return out;
}

inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The caller must have at + 3 inside the span, as indexing is unchecked. The bytes 78 56 34 12
    // give 0x12345678. Widening before the shift keeps a high top byte out of the sign bit of int.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

}  // namespace zorvik::savedata::test

#include <filesystem>
#include <map>
#include <system_error>

namespace zorvik::savedata::test {

// Every entry under root with its kind and bytes, to prove that nothing
// outside a given place changed.
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    // Errors end the walk instead of throwing, so a root that does not exist gives an empty map.
    // Links to folders are not entered, which keeps a link to a parent folder from looping.
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto rel = std::filesystem::relative(it->path(), root).string();
        // Links are tested first because is_directory follows them and would report a link to a
        // folder as a folder.
        if (it->is_symlink()) {
            entries[rel] = "link:" + std::filesystem::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[rel] = "dir";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            entries[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

}  // namespace zorvik::savedata::test
