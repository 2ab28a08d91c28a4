#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vosk::testing {

namespace temp_folder_detail {

// The folders still held, each with the process that made it. A test that
// leaves through exit() (a death test's child) skips the destructors; its
// folders go at exit instead. A forked child leaves its parent's alone.
struct LiveFolders {
    std::mutex mutex;
    std::map<std::filesystem::path, pid_t> paths;
};

inline void remove_live_folders();

// Never destroyed: exit() may still need it after static destructors ran.
inline LiveFolders& live_folders() {
    static LiveFolders* folders = [] {
        auto* made = new LiveFolders;
        std::atexit(remove_live_folders);
        return made;
    }();
    return *folders;
}

inline void remove_live_folders() {
    LiveFolders& live = live_folders();
    // A forked child may hold a lock its parent's other thread took: skip
    // rather than hang at exit.
    std::unique_lock lock(live.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (const auto& [path, maker] : live.paths) {
        std::error_code ignored;
        if (maker == ::getpid()) std::filesystem::remove_all(path, ignored);
    }
}

}  // namespace temp_folder_detail

// A fresh folder of the test's own under the system's temporary folder,
// removed with its contents when the test ends; tests never share a path.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vosk-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        temp_folder_detail::LiveFolders& live = temp_folder_detail::live_folders();
        std::lock_guard lock(live.mutex);
        live.paths[path_] = ::getpid();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        temp_folder_detail::LiveFolders& live = temp_folder_detail::live_folders();
        std::lock_guard lock(live.mutex);
        live.paths.erase(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_test_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

inline std::string read_test_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of `size` bytes that takes (almost) no disk: one hole.
inline void make_sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
    write_test_file(path, "");
    std::filesystem::resize_file(path, size);
}

}  // namespace vosk::testing
