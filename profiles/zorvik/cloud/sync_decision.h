#pragma once

// One synchronisation between the device save and the cloud file, decided
// by three digests: the device's, the cloud's and the baseline's (where both
// last agreed). Every replacement is backed up first; an upload is read back,
// a download first checks the device save did not change meanwhile.

#include <cstdint>
#include <filesystem>
#include <string>

#include "profiles/zorvik/cloud/snapshot.h"
#include "profiles/zorvik/cloud/transport.h"

namespace zorvik::cloud {

struct Result {
    // 0 nothing to do, 1 uploaded, 2 downloaded, 3 the user must choose,
    // 4 a download is due but not allowed now, 5 not done or failed.
    std::int32_t status = 5;
    std::string message;
    // The cloud digest seen or produced; "missing" without a cloud file,
    // empty after a failure.
    std::string cloud_digest;
};

enum class Choice : int { automatic = 0, keep_device = 1, use_cloud = 2 };

// The cloud digest of a cloud file that does not exist.
inline constexpr std::string_view kMissingDigest = "missing";

// Never throws: every failure is status 5 with its message.
Result synchronize(const std::filesystem::path& root, const std::filesystem::path& state_dir, const Snapshot& device,
                   const Transport& transport, bool may_replace, Choice choice, const std::string& expected_digest);

void write_baseline(const std::filesystem::path& state_dir, const std::string& device_digest,
                    const std::string& cloud_digest);

}  // namespace zorvik::cloud
