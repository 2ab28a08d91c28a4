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
// The file is what an interrupted or torn in-place write of a container
// leaves: empty, or the magic (or its start) followed by too few bytes or by
// bytes its checksum does not cover. A file of another kind, or a container
// whose checksum holds but whose contents do not read, is not torn.
bool torn_container(std::span<const std::uint8_t> bytes);

}  // namespace zorvik::cloud
