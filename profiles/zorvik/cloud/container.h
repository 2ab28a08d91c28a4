#pragma once

// The cloud file ("VOSKCLD1"): the newest snapshot encoding, the one it
// replaced, and a SHA-256 over both, so a file the storage client tore or
// another program changed is refused before anything is replaced.

#include <cstdint>
#include <span>
#include <vector>

namespace zorvik::cloud {

// The stored encodings exactly as they lie in the file.
struct Container {
    std::vector<std::uint8_t> current;
    std::vector<std::uint8_t> previous;  // empty when there is none
};

inline constexpr std::size_t kMinContainerBytes = 80;

std::vector<std::uint8_t> write_container(std::span<const std::uint8_t> current, std::span<const std::uint8_t> previous);
// Throws with the user's message; both parts must decode as snapshots.
Container read_container(std::span<const std::uint8_t> bytes);

}  // namespace zorvik::cloud
