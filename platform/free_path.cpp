/*
 * Probes the file system one candidate name at a time, so the result holds only until something
 * else creates that path.
 */
#include "platform/free_path.h"

#include <string>
#include <system_error>

namespace zorvik::gpu {
namespace {

bool taken(const std::filesystem::path& path) {
    std::error_code ec;
    // Looks at a link itself, not its target, so a dangling symlink still counts as taken.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view name) {
    const std::string base(name);
    std::filesystem::path candidate = folder / base;
    for (unsigned n = 2; taken(candidate); ++n) candidate = folder / (base + "-" + std::to_string(n));
    return candidate;
}

}  // namespace zorvik::gpu
