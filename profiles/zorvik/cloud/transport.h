#pragma once

// How the synchronisation reaches the cloud file. The program never talks to
// a cloud service: the file lies in a folder the user's storage client keeps
// in step, and the client may show another device's write, or our own, late.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace zorvik::cloud {

using Bytes = std::vector<std::uint8_t>;

struct Transport {
    // The file's bytes, or none when it does not exist; throws when it exists
    // but cannot be read.
    std::function<std::optional<Bytes>()> read;
    // Replaces the file's content; throws on failure.
    std::function<void(const Bytes&)> write;
    // After a write: what the file shows once settled. May be empty, and then
    // the caller reads once.
    std::function<std::optional<Bytes>(const Bytes& expected, const std::optional<Bytes>& previous)> confirm;
    // Whether the place the file lives in is there at all (its folder), so
    // that a removed file can be told from storage that is not mounted. May
    // be empty: the place then counts as there.
    std::function<bool()> reachable;
};

// Over one plain file. The write goes in place (truncated and rewritten), as
// storage clients track that file by name and identity; the container's
// checksum catches a torn copy.
Transport file_transport(const std::filesystem::path& path);

// Reads back on a schedule (0, 250, 750, 1500, 2500 and 4000 ms, within 12 s)
// until the file shows the expected bytes or a content that is neither them
// nor the previous one; a failing read counts as an attempt. Never throws for
// a failing read. An empty sleep makes the thread sleep; an empty clock is
// the steady clock.
using ReadbackClock = std::function<std::chrono::steady_clock::time_point()>;
std::optional<Bytes> confirm_readback(const std::function<std::optional<Bytes>()>& read, const Bytes& expected,
                                      const std::optional<Bytes>& previous,
                                      const std::function<void(int milliseconds)>& sleep,
                                      const ReadbackClock& clock = {});

}  // namespace zorvik::cloud
