// 24-bit bottom-up BMP files of the renderer's pictures (screenshots, frame
// and window captures).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zorvik::gpu {

// Bytes of one stored row: three per pixel, padded to a multiple of four.
std::uint32_t bmp_row_bytes(std::uint32_t width);
// The whole file in memory: header, then rows last image row first. The
// source has four bytes per pixel, red first unless `blue_first`.
std::string bmp_file(const void* pixels, std::uint32_t width, std::uint32_t height, bool blue_first);
// Writes the file under a temporary name and renames it into place; false
// (nothing at `path` changed) when any step failed.
bool write_bmp(const std::filesystem::path& path, const void* pixels, std::uint32_t width, std::uint32_t height,
               bool blue_first);

}  // namespace zorvik::gpu
