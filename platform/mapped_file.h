#pragma once

// A whole file mapped read-only into memory, so that large font files are
// read through the page cache instead of being copied into buffers.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vosk::platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Closes what was held, then maps all of the file. False, with nothing
    // held, when the file cannot be opened, is empty or cannot be mapped.
    bool open(const std::filesystem::path& path);
    void close();

    bool is_open() const { return base_ != nullptr; }
    const std::uint8_t* data() const { return base_; }
    std::uint64_t size() const { return size_; }

private:
    const std::uint8_t* base_ = nullptr;
    std::uint64_t size_ = 0;
    int file_ = -1;  // the descriptor stays open as long as the mapping
};

}  // namespace vosk::platform
