/*
 * Forwards the shared temporary-folder helpers into the installer's testing namespace under
 * shorter names, so that both sets of tests use one implementation.
 */
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace zorvik::install::testing {

using vosk::testing::TempFolder;

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    vosk::testing::write_test_file(path, bytes);
}

inline std::string read_file(const std::filesystem::path& path) { return vosk::testing::read_test_file(path); }

}  // namespace zorvik::install::testing
