#pragma once

// Read-only access to the user's uncompressed ISO 9660 disc image: by path,
// through an index of every file and folder built once at opening, and by
// byte offset. The image is outside input; opening a damaged one ends in
// kestle::Error or in an index that leaves the damaged parts out.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class IsoImage {
public:
    struct Entry {
        std::uint32_t sector = 0;  // first sector of the extent; byte offset = sector * 2048
        std::uint32_t size = 0;    // bytes
        bool directory = false;
    };

    static constexpr std::uint64_t sector_size = 2048;

    // Throws kestle::Error "Cannot open disc image: ..." or "Not an ISO9660
    // image: ...", or std::filesystem::filesystem_error when the size cannot
    // be queried.
    explicit IsoImage(const std::filesystem::path& path);
    IsoImage(const IsoImage&) = delete;
    IsoImage& operator=(const IsoImage&) = delete;
    ~IsoImage() = default;

    // Paths in any letter case, with slashes or backslashes, leading, doubled
    // or trailing separators, and without version suffixes. The empty path
    // and "/" name the root. Dot components are not resolved.
    std::optional<Entry> find(std::string_view path) const;

    // Upper-case names of the folder's direct children in byte order.
    std::vector<std::string> list(std::string_view folder) const;

    // Reads image bytes at offset, clipped to the image's end; the count read.
    // Offsets at or beyond the end give 0. Moves the shared stream: not
    // thread-safe.
    std::uint64_t read(std::uint64_t offset, std::span<std::uint8_t> out);

    std::uint64_t size_bytes() const { return image_size; }

private:
    static std::string normalize(std::string_view path);
    void scan_directory(std::uint32_t sector, std::uint32_t size, const std::string& parent, int depth);

    std::ifstream stream;
    std::uint64_t image_size = 0;
    std::map<std::string, Entry> entries;

    // Opening only: the directory extents already entered, and how many more
    // bytes of directory data the scan may still read.
    std::set<std::uint32_t> scanned_extents;
    std::uint64_t directory_bytes_left = 0;
};

}  // namespace zorvik
