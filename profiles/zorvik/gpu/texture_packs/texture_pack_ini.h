#pragma once

// The textures.ini format: small readers shared by the pack, its check and
// the dumper, and the [games] list of one file.

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/types.h"

namespace zorvik::gpu {

// Every byte through C tolower ("C" locale: ASCII letters only).
std::string ascii_lower(std::string_view text);

// Drops one leading UTF-8 byte-order mark, then white space at both ends.
std::string trim_ini_text(std::string_view text);

// "true", "1", "yes" or "on" in any letter case; anything else is false.
bool parse_ini_bool(std::string_view text);

// strtoul rules in `base`; valid only when the text is non-empty, wholly
// consumed and fits 32 bits.
std::optional<kestle::u32> parse_ini_u32(std::string_view text, int base);

// Splits at ',' like a line reader (no empty last piece after a trailing
// comma), each piece trimmed.
std::vector<std::string> split_ini_list(std::string_view text);

// Calls `entry(key, value)`, both trimmed, for each line with '=' inside a
// [games] section, until it returns false. The section opens only on a line
// that is exactly "[games]" in any letter case (no comment after it) and
// closes on any other section line.
void for_each_texture_pack_game(std::istream& in,
                                const std::function<bool(const std::string& key, const std::string& value)>& entry);

// The keys of every [games] section in file order.
std::vector<std::string> read_texture_pack_games(std::istream& in);

// The same for a file; empty when it cannot be opened.
std::vector<std::string> texture_pack_games(const std::filesystem::path& ini_file);

// The most bytes an ini file of a pack may hold.
inline constexpr std::uint64_t texture_pack_ini_limit = 16u << 20;

// The whole text of a pack's ini file, or none with the reason in `error`.
// Only a regular file of at most texture_pack_ini_limit bytes is read, and
// it is opened without waiting: a FIFO or device in its place would
// otherwise hold the emulation thread.
std::optional<std::string> read_texture_pack_ini(const std::filesystem::path& file, std::string& error);

// A path as UTF-8 text for messages and log lines; bytes that are not UTF-8
// show as U+FFFD, so a message never fails.
std::string texture_pack_path_text(const std::filesystem::path& path);

// True when a name read from a pack file stays inside the pack as written: not
// absolute and, from two characters on, no ".." anywhere ("a..b.png" too).
bool texture_pack_name_inside(std::string_view name);

}  // namespace zorvik::gpu
