#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kestle {

// SHA-256 digest as 64 lower-case hexadecimal characters.
std::string sha256_bytes(std::span<const std::uint8_t> bytes);

// Digest of a whole file, read into memory; throws kestle::Error when the
// file cannot be opened or read.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace kestle
