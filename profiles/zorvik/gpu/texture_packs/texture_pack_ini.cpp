/*
 * Turns textures.ini text into the options and key tables of a pack, and lists the games the file
 * names. A file is first read whole into memory under a size limit, then parsed line by line from
 * a string stream, so both `load_ini` overloads end in the same parser. The small text helpers
 * carry the format's rules on trimming, numbers, lists and case. The [games] section has a reader
 * of its own, because the main parser skips it as an unknown section. Parsing writes straight into
 * the pack with no lock and no rollback, so a failed load leaves the lines before the failure
 * applied.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_encoding.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"

namespace zorvik::gpu {
namespace {

// Left in place, these bytes would keep the first line from starting with '[' and its section
// header would go unseen.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The cast matters: a negative `char`, as in UTF-8 text, is undefined behaviour for
// `std::isspace`.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void warn(const std::string& line) {
    std::cerr << (printable(line) + "\n");
}

// `none` holds until the first header and `other` stands for any unknown one; entries under both
// are skipped.
enum class Section { none, options, hashes, hashranges, filtering, reducehashranges, other };

// Expects a lower-case name without brackets. Spaces inside the brackets are not trimmed, so "[
// hashes ]" counts as `other`.
Section section_named(const std::string& name) {
    if (name == "options") return Section::options;
    if (name == "hashes") return Section::hashes;
    if (name == "hashranges") return Section::hashranges;
    if (name == "filtering") return Section::filtering;
    if (name == "reducehashranges") return Section::reducehashranges;
    return Section::other;
}

void replace_backslashes(std::string& text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
}

// One [hashranges] line: "address,width,height = width,height".
bool read_hash_range(const std::string& key, const std::string& value, TexturePackOptions& options) {
    const std::vector<std::string> k = split_ini_list(key);
    const std::vector<std::string> v = split_ini_list(value);
    if (k.size() != 3 || v.size() != 2) return false;
    std::string_view address_text = k[0];
    if (address_text.size() >= 2 && address_text[0] == '0' && (address_text[1] == 'x' || address_text[1] == 'X')) {
        address_text.remove_prefix(2);
    }
    const auto address = parse_ini_u32(address_text, 16);
    const auto width = parse_ini_u32(k[1], 10);
    const auto height = parse_ini_u32(k[2], 10);
    const auto new_width = parse_ini_u32(v[0], 10);
    const auto new_height = parse_ini_u32(v[1], 10);
    if (!address || !width || !height || !new_width || !new_height) return false;
    // A range may only keep or shrink each side: 512,512 = 512,272 is accepted, while a zero or
    // larger new side rejects the whole line.
    if (*new_width == 0 || *new_height == 0 || *new_width > *width || *new_height > *height) return false;
    // Address, width and height are packed from the high bits down: 0x1000,512,512 gives
    // 0x0000100002000200. A later line with the same three values replaces the earlier one.
    const u64 range_key = (u64{*address} << 32) | (u64{*width} << 16) | u64{*height};
    options.hash_ranges[range_key] = {*new_width, *new_height};
    return true;
}

void read_reduce_range(const std::string& key, const std::string& value, TexturePackOptions& options) {
    const std::vector<std::string> k = split_ini_list(key);
    if (k.size() != 2) return;
    const auto width = parse_ini_u32(k[0], 10);
    const auto height = parse_ini_u32(k[1], 10);
    if (!width || !height) return;
    // `strtof` gives 0 when no number can be read, so the zero test drops both unreadable text and
    // a literal 0. Text after a number is ignored.
    const float fraction = std::strtof(value.c_str(), nullptr);
    if (fraction == 0.0f) return;
    // Width goes above height, so 512,512 is stored under 0x02000200.
    options.reduce_hash_ranges[(*width << 16) | *height] = fraction;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The mark is removed before the spaces, so it is recognised only as the very first bytes.
// Trimming also drops the '\r' that `getline` leaves on lines with Windows endings.
std::string trim_ini_text(std::string_view text) {
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Anything unrecognised, empty text included, is false, so a misspelt value switches an option off
// instead of keeping its earlier setting.
bool parse_ini_bool(std::string_view text) {
    const std::string lower = ascii_lower(text);
    return lower == "true" || lower == "1" || lower == "yes" || lower == "on";
}

std::optional<u32> parse_ini_u32(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    // `strtoul` needs a terminating zero, which a string view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    // `strtoul` sets `errno` on overflow but never clears it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    const unsigned long value = std::strtoul(copy.c_str(), &end, base);
    // The whole text must be consumed: "12x" stops at the x and is refused. The last test catches
    // values such as 4294967296 where `unsigned long` has 64 bits.
    if (end != copy.c_str() + copy.size() || errno == ERANGE || value > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<u32>(value);
}

// Empty pieces between commas are kept but a trailing comma adds none: "a,,b" gives three pieces,
// "a," gives one and empty text gives none. Callers rely on the piece count to validate a line.
std::vector<std::string> split_ini_list(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            pieces.push_back(trim_ini_text(text.substr(start)));
            break;
        }
        pieces.push_back(trim_ini_text(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return pieces;
}

std::string texture_pack_path_text(const std::filesystem::path& path) {
    return vosk::platform::sanitize_utf8(path.native());
}

bool texture_pack_name_inside(std::string_view name) {
    // Two dots anywhere refuse the name, even within a file name such as "a..b.png". An empty name
    // passes, which [hashes] needs for entries that keep the game's texture.
    if (name.size() >= 2 && name.find("..") != std::string_view::npos) return false;
    // Both separators: a name is checked before or after '\' becomes '/'.
    return !name.starts_with('/') && !name.starts_with('\\');
}

void for_each_texture_pack_game(std::istream& in,
                                const std::function<bool(const std::string& key, const std::string& value)>& entry) {
    bool in_games = false;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim_ini_text(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The whole trimmed line must match, so a header followed by other text ends the
            // section here, although `load_ini` reads only up to the ']'.
            in_games = ascii_lower(line) == "[games]";
            continue;
        }
        if (!in_games) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string_view text(line);
        // Splitting at the first '=' lets the value contain more of them. The callback ends the
        // reading by returning false.
        if (!entry(trim_ini_text(text.substr(0, eq)), trim_ini_text(text.substr(eq + 1)))) return;
    }
}

std::vector<std::string> read_texture_pack_games(std::istream& in) {
    std::vector<std::string> games;
    for_each_texture_pack_game(in, [&](const std::string& key, const std::string&) {
        // Keys stay in file order and repeats are kept.
        games.push_back(key);
        return true;
    });
    return games;
}

std::vector<std::string> texture_pack_games(const std::filesystem::path& ini_file) {
    std::string error;
    const auto text = read_texture_pack_ini(ini_file, error);
    // An unreadable file gives the same empty list as one without games; the reason is dropped.
    if (!text) return {};
    std::istringstream in(*text);
    return read_texture_pack_games(in);
}

std::optional<std::string> read_texture_pack_ini(const std::filesystem::path& file, std::string& error) {
    const std::string name = texture_pack_path_text(file);
    // Without O_NONBLOCK, opening a named pipe would wait for a writer and the file type check
    // below would never be reached.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + name;
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    // Asking the open descriptor, not the path, makes the checks apply to the very file that is
    // read.
    if (::fstat(fd, &info) != 0) {
        error = "cannot read " + name;
    } else if (!S_ISREG(info.st_mode)) {
        error = name + " is not a regular file; the pack is not loaded";
    } else if (std::uint64_t(info.st_size) > texture_pack_ini_limit) {
        error = name + " holds more than " + std::to_string(texture_pack_ini_limit >> 20) +
                " MiB; the pack is not loaded";
    } else {
        // An empty file therefore returns an empty string, which callers can tell from a failure.
        text.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read " + name;
                // Drops what was read so far, so a caller never gets part of a file.
                text.reset();
                break;
            }
            if (n == 0) break;
            text->append(buffer, std::size_t(n));
            // A file that grows while it is read is held to the limit too.
            if (text->size() > texture_pack_ini_limit) {
                error = name + " holds more than " + std::to_string(texture_pack_ini_limit >> 20) +
                        " MiB; the pack is not loaded";
                text.reset();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

bool TexturePack::load_ini(const std::filesystem::path& file, bool lenient, std::string& error) {
    // `lenient` does not excuse an unreadable file: that fails in either mode.
    const auto text = read_texture_pack_ini(file, error);
    if (!text) return false;
    std::istringstream in(*text);
    return load_ini(in, texture_pack_path_text(file.filename()), lenient, error);
}

bool TexturePack::load_ini(std::istream& in, const std::string& file_name, bool lenient, std::string& error) {
    Section section = Section::none;
    bool hash_named = false;
    std::string raw;
    // Counting in the loop header keeps the numbers right across the `continue` statements for
    // blank lines, comments and headers.
    for (u64 line_number = 1; std::getline(in, raw); ++line_number) {
        const std::string line = trim_ini_text(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // Text after the ']' is ignored: in "[Hashes] x" the bracket is at 7, so six
            // characters from index 1 are taken. Without a ']' the rest of the line is the name.
            section = section_named(ascii_lower(line.substr(1, close == std::string::npos ? std::string::npos
                                                                                          : close - 1)));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || section == Section::none || section == Section::other) continue;
        const std::string key = trim_ini_text(std::string_view(line).substr(0, eq));
        const std::string value = trim_ini_text(std::string_view(line).substr(eq + 1));

        switch (section) {
        case Section::options: {
            const std::string name = ascii_lower(key);
            if (name == "hash") {
                const std::string kind = ascii_lower(value);
                if (kind == "quick" || kind == "xxh64" || kind == "xxh32") {
                    options.hash = kind == "quick"   ? TexturePackHash::quick
                                   : kind == "xxh64" ? TexturePackHash::xxh64
                                                     : TexturePackHash::xxh32;
                    hash_named = true;
                } else if (!value.empty() || !lenient) {
                    // A lenient file may leave the value empty, which keeps the current hash, but
                    // an unsupported name fails in both modes.
                    error = "textures.ini: hash = " + value + " is not supported (quick, xxh64 and xxh32 are)";
                    return false;
                }
            } else if (name == "ignoreaddress") {
                options.ignore_address = parse_ini_bool(value);
            } else if (name == "reducehash") {
                options.reduce_hash = parse_ini_bool(value);
            } else if (name == "skiplastdxt1blocks128x64") {
                // A value that is not a number leaves the earlier setting in place.
                if (const auto n = parse_ini_u32(value, 10)) options.skip_last_dxt1_blocks_128x64 = *n;
            } else if (name == "skiplastdxt1blocks128x128") {
                if (const auto n = parse_ini_u32(value, 10)) options.skip_last_dxt1_blocks_128x128 = *n;
            }
            break;
        }
        case Section::hashes: {
            TexturePackKey texture_key;
            int level = 0;
            if (!parse_texture_pack_key(key, texture_key, level)) {
                warn("[texpack] " + file_name + ":" + std::to_string(line_number) + ": not a texture key: " + key);
                break;
            }
            // A valid key with a non-zero level is passed over without a warning.
            if (level != 0) break;
            // Works on a copy so that the warning below shows the name as written.
            std::string name = value;
            replace_backslashes(name);
            if (!texture_pack_name_inside(name)) {
                warn("[texpack] ignoring a path outside the pack: " + value);
                break;
            }
            // Assignment lets the last line for a key win, also across files loaded into the same
            // pack one after another.
            hashes[texture_key] = std::move(name);
            break;
        }
        case Section::hashranges:
            if (!read_hash_range(key, value, options)) warn("[texpack] ignoring hash range " + key + " = " + value);
            break;
        case Section::filtering: {
            TexturePackKey texture_key;
            int level = 0;
            // Unlike in [hashes], a bad key is skipped silently here, and an unknown filter word
            // leaves any earlier entry as it was.
            if (!parse_texture_pack_key(key, texture_key, level)) break;
            const std::string kind = ascii_lower(value);
            if (kind == "nearest") {
                filters[texture_key] = ReplacementFilter::nearest;
            } else if (kind == "linear") {
                filters[texture_key] = ReplacementFilter::linear;
            } else if (kind == "auto") {
                filters[texture_key] = ReplacementFilter::automatic;
            }
            break;
        }
        case Section::reducehashranges:
            read_reduce_range(key, value, options);
            break;
        default:
            break;
        }
    }
    // Checked only at the end, since [options] may come after other sections.
    if (hash_named || lenient) return true;
    error = "textures.ini: [options] does not say which hash the pack uses";
    return false;
}

}  // namespace zorvik::gpu
