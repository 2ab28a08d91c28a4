#pragma once

// Screenshots: PNG files of the last game picture, encoded and written on a
// writer thread so the game does not stall for the compression. A name is
// never handed out twice in a run, even before its file exists.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::screenshot {

// The data folder's "screenshots" (made when the first file is written).
std::filesystem::path folder();
// "Vosk_%Y-%m-%d_%H-%M-%S.png" in local time.
std::string file_name(std::chrono::system_clock::time_point time);
// A path in the folder that is neither on disk nor handed out in this run.
std::filesystem::path free_path(const std::filesystem::path& folder, std::chrono::system_clock::time_point time);
// Starts writing one screenshot (RGBA rows, top to bottom); waits first for
// the previous one. The writer prints "[screenshot] " and the outcome.
void save_png_later(const std::filesystem::path& path, std::vector<std::uint8_t> pixels, std::uint32_t width,
                    std::uint32_t height);
// Waits for the last writer thread (also done at exit).
void wait_for_writer();
// Encodes and writes one PNG now; false with the reason in `error`.
bool write_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels, std::uint32_t width,
               std::uint32_t height, std::string& error);

}  // namespace zorvik::screenshot
