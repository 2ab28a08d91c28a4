// Every test process gets a data folder of its own unless the test names
// one: code that saves the live settings or writes saves then never touches
// the user's real data folder, nor another test's. Tests that choose the
// folder themselves set or unset ZORVIK_DATA_DIR as before.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string& folder() {
    static std::string path;
    return path;
}

void remove_folder() {
    std::error_code ignored;
    if (!folder().empty()) std::filesystem::remove_all(folder(), ignored);
}

[[maybe_unused]] const bool data_folder_set = [] {
    if (std::getenv("ZORVIK_DATA_DIR") != nullptr) return false;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return false;
    std::string pattern = (base / "vosk-test-data-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    folder() = pattern;
    ::setenv("ZORVIK_DATA_DIR", pattern.c_str(), 1);
    std::atexit(remove_folder);
    return true;
}();

}  // namespace
