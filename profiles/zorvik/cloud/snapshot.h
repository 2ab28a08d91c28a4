#pragma once

// A snapshot is the set of the game's own save files at one moment, with a
// byte encoding ("VOSKSNP1") that both devices must be able to decode again.
// Failures throw std::runtime_error with a message for the user, or a
// std::filesystem::filesystem_error naming the operation and the paths.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::cloud {

// One save file: "FOLDER/NAME" and its whole content.
struct File {
    std::string path;
    std::vector<std::uint8_t> bytes;
    bool operator==(const File&) const = default;
};

struct Snapshot {
    std::vector<File> files;
};

inline constexpr std::size_t kMaxSnapshotFiles = 18;
// Both the encoded snapshot and each accepted decoder input stay within this,
// so whatever one device uploads another can decode.
inline constexpr std::size_t kMaxSnapshotBytes = 0xC00000;
inline constexpr std::uint32_t kMaxLength = 0x1800000;
inline constexpr std::size_t kMaxEncodedPath = 48;

// The six file names a game save folder contributes, in capture order.
inline constexpr std::string_view kSaveFileNames[] = {"KORVELD.BIN", "PARAM.SFO", "ICON0.PNG",
                                                      "ICON1.PMF",   "PIC1.PNG",  "SND0.AT3"};

bool is_save_path(std::string_view path);

Snapshot capture(const std::filesystem::path& root);
void validate(const Snapshot& snapshot);
std::vector<std::uint8_t> encode(const Snapshot& snapshot);
Snapshot decode(std::span<const std::uint8_t> bytes);
std::string digest(const Snapshot& snapshot);

void put_u32(std::vector<std::uint8_t>& out, std::uint64_t value);
// Appends raw bytes (the encoders' one way of growing their output).
void append_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size);
std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t& position);

// root / "PSP" / "SAVEDATA"
std::filesystem::path save_area(const std::filesystem::path& root);

}  // namespace zorvik::cloud
