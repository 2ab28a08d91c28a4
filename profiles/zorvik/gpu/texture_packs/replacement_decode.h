// Reading and decoding one replacement image file: PNG through stb_image and
// KTX2 (Basis Universal) through the basis_universal transcoder, to 8-bit
// RGBA. Every size is checked before the bytes it governs are read or
// decoded: the file size, then the image header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::gpu {

using ImageBytes = std::vector<std::uint8_t>;

// Largest side of a replacement image, and largest image file.
inline constexpr std::uint32_t replacement_side_limit = 8192;
inline constexpr std::uint64_t replacement_file_limit = 0x10000000;

// At least 12 bytes and the KTX2 identifier.
bool is_ktx2(const ImageBytes& bytes);

// The KTX2 checks that need only the header and level index: `bytes` holds
// the start of a file of `file_size` bytes (at least the header and level
// index when the file is that long). On success width and height are the
// header's.
bool check_ktx2_header(const std::uint8_t* bytes, std::size_t available, std::uint64_t file_size,
                       std::uint32_t& width, std::uint32_t& height, std::string& error);

// Checks and transcodes level 0 of a KTX2 file; on success `pixels` holds
// width * height * 4 bytes.
bool decode_ktx2(const ImageBytes& bytes, ImageBytes& pixels, int& width, int& height, std::string& error);

// The whole file in binary mode; empty when it cannot be opened.
ImageBytes read_whole_file(const std::filesystem::path& path);

// The file read for decoding: empty with `refusal` set when its size or its
// KTX2 header refuses it before the whole file is read; empty with an empty
// refusal when it cannot be read.
ImageBytes read_replacement_file(const std::filesystem::path& path, std::string& refusal);

// The size an image file says it has, without decoding it: the KTX2 header,
// or the PNG header through stb_image. False with the reason the image
// cannot be used ("unknown image type" for anything but PNG and KTX2).
bool probe_replacement_image(const ImageBytes& bytes, std::uint32_t& width, std::uint32_t& height,
                             std::string& reason);

// Probes, checks the side limit ("too large") and decodes to RGBA8.
bool decode_replacement_image(const ImageBytes& bytes, ImageBytes& pixels, std::uint32_t& width,
                              std::uint32_t& height, std::string& reason);

// The canvas side for an image side: widened when the key covers only part
// of the game texture, at most the side limit.
std::uint32_t replacement_canvas_side(std::uint32_t image, std::uint32_t texture, std::uint32_t hashed);

}  // namespace zorvik::gpu
