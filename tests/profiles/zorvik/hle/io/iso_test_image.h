#pragma once

// Helpers of the disc image tests: a writer of small hand-laid ISO 9660
// images, and byte-level access to the records of a real one so that tests
// can damage exactly the field they mean to.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::iso_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSector = 2048;
constexpr std::size_t kDescriptor = 16 * kSector;
// Byte offsets of the root directory record's fields inside the image.
constexpr std::size_t kRootExtent = kDescriptor + 156 + 2;
constexpr std::size_t kRootSize = kDescriptor + 156 + 10;

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t get_u32(const Bytes& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
    return v;
}

// Both halves of a both-endian field, as a mastering tool writes them.
inline void put_both32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        bytes[at + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

struct Record {
    std::string name;  // raw identifier bytes; "\0" and "\1" are the self and parent records
    std::uint32_t sector = 0;
    std::uint32_t size = 0;
    bool directory = false;
    bool next_sector = false;  // start this record on the directory's next sector
};

// A record as a mastering tool lays it out; the returned length is even.
inline std::size_t encode_record(Bytes& bytes, std::size_t at, const Record& r) {
    const std::size_t length = (33 + r.name.size() + 1) & ~std::size_t{1};
    bytes[at] = static_cast<std::uint8_t>(length);
    put_both32(bytes, at + 2, r.sector);
    put_both32(bytes, at + 10, r.size);
    bytes[at + 25] = r.directory ? 2 : 0;
    bytes[at + 32] = static_cast<std::uint8_t>(r.name.size());
    std::memcpy(&bytes[at + 33], r.name.data(), r.name.size());
    return length;
}

// An image of a given number of sectors with a primary volume descriptor;
// folders are laid by hand at sectors the test chooses.
class Builder {
public:
    explicit Builder(std::size_t sectors) : bytes(sectors * kSector, 0) {
        bytes[kDescriptor] = 1;
        std::memcpy(&bytes[kDescriptor + 1], "CD001", 5);
        bytes[kDescriptor + 6] = 1;
        if (bytes.size() >= kDescriptor + 2 * kSector) {
            bytes[kDescriptor + kSector] = 255;  // set terminator
            std::memcpy(&bytes[kDescriptor + kSector + 1], "CD001", 5);
        }
    }

    void root(std::uint32_t sector, std::uint32_t size) {
        encode_record(bytes, kDescriptor + 156, {std::string(1, '\0'), sector, size, true, false});
    }

    // Writes the folder's records from its first sector on; a record that
    // does not fit in what is left of a sector starts the next one, as on a
    // real disc. Returns the folder's size in bytes (whole sectors).
    std::uint32_t folder(std::uint32_t sector, const std::vector<Record>& records) {
        std::size_t at = sector * kSector;
        const std::size_t begin = at;
        for (const Record& r : records) {
            const std::size_t length = (33 + r.name.size() + 1) & ~std::size_t{1};
            const std::size_t in_sector = (at - begin) % kSector;
            if ((r.next_sector && in_sector != 0) || length > kSector - in_sector) at += kSector - in_sector;
            at += encode_record(bytes, at, r);
        }
        const std::size_t used = at - begin;
        return static_cast<std::uint32_t>((used + kSector - 1) / kSector * kSector);
    }

    Bytes bytes;
};

// The byte offsets of every record in a folder's extent.
inline std::vector<std::size_t> record_offsets(const Bytes& image, std::uint32_t sector, std::uint32_t size) {
    std::vector<std::size_t> offsets;
    const std::size_t begin = std::size_t{sector} * kSector;
    std::size_t pos = 0;
    while (pos < size && begin + pos < image.size()) {
        const std::size_t length = image[begin + pos];
        if (length == 0) {
            pos = (pos / kSector + 1) * kSector;
            continue;
        }
        offsets.push_back(begin + pos);
        pos += length;
    }
    return offsets;
}

// The byte offset of the record called name (version suffix ignored) in the
// folder whose extent is given; none when absent.
inline std::optional<std::size_t> find_record(const Bytes& image, std::uint32_t sector, std::uint32_t size,
                                              std::string_view name) {
    for (const std::size_t at : record_offsets(image, sector, size)) {
        std::string_view id(reinterpret_cast<const char*>(&image[at + 33]), image[at + 32]);
        if (id.substr(0, id.find(';')) == name) return at;
    }
    return std::nullopt;
}

}  // namespace zorvik::iso_test
