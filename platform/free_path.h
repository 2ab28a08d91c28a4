#pragma once

#include <filesystem>
#include <string_view>

namespace zorvik::gpu {

// folder/name when nothing exists there (a failed status query counts as
// nothing), else folder/"name-n" for the first free n = 2, 3, ...; creates
// nothing. Timestamped dump, backup and export folders are named with it.
std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace zorvik::gpu
