#include "platform/iso_image.h"

#include <algorithm>
#include <array>

#include "platform/text_helpers.h"
#include "runtime/error.h"

namespace zorvik {
namespace {

constexpr std::uint64_t kDescriptorOffset = 16 * IsoImage::sector_size;
constexpr std::size_t kRootRecord = 156;
constexpr std::size_t kMinRecordLength = 34;
constexpr std::size_t kNameOffset = 33;
// Folders at depth 0 to 16 are entered; deeper ones are indexed only.
constexpr int kMaxScanDepth = 16;

std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

[[noreturn]] void not_iso(const std::filesystem::path& path) {
    throw kestle::Error("Not an ISO9660 image: " + path_to_utf8(path));
}

}  // namespace

IsoImage::IsoImage(const std::filesystem::path& path) : stream(path, std::ios::in | std::ios::binary) {
    if (!stream.is_open()) throw kestle::Error("Cannot open disc image: " + path_to_utf8(path));
    image_size = std::filesystem::file_size(path);
    if (image_size <= kDescriptorOffset) not_iso(path);

    std::array<std::uint8_t, sector_size> descriptor{};
    const std::uint64_t wanted = std::min<std::uint64_t>(sector_size, image_size - kDescriptorOffset);
    if (read(kDescriptorOffset, std::span(descriptor.data(), wanted)) < sector_size) not_iso(path);
    // The descriptor type byte is not examined: only the standard identifier.
    if (std::string_view(reinterpret_cast<const char*>(descriptor.data() + 1), 5) != "CD001") not_iso(path);

    const Entry root{load_u32(&descriptor[kRootRecord + 2]), load_u32(&descriptor[kRootRecord + 10]), true};
    entries[""] = root;
    // Directory extents of a sound image are disjoint, so together they fit in
    // the image; a damaged one cannot make the scan read or hold more.
    directory_bytes_left = image_size;
    scan_directory(root.sector, root.size, "", 0);
    scanned_extents.clear();
}

std::optional<IsoImage::Entry> IsoImage::find(std::string_view path) const {
    const auto it = entries.find(normalize(path));
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> IsoImage::list(std::string_view folder) const {
    const std::string prefix = normalize(folder);
    const std::string lead = prefix.empty() ? std::string() : prefix + "/";
    std::vector<std::string> names;
    for (auto it = entries.lower_bound(lead); it != entries.end(); ++it) {
        const std::string& key = it->first;
        if (key.compare(0, lead.size(), lead) != 0) break;
        if (key.size() == lead.size()) continue;
        std::string rest = key.substr(lead.size());
        if (rest.find('/') == std::string::npos) names.push_back(std::move(rest));
    }
    return names;
}

std::uint64_t IsoImage::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset >= image_size) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(image_size - offset, out.size());
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    return static_cast<std::uint64_t>(stream.gcount());
}

std::string IsoImage::normalize(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/') {
            if (out.empty() || out.back() == '/') continue;
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

void IsoImage::scan_directory(std::uint32_t sector, std::uint32_t size, const std::string& parent, int depth) {
    if (depth > kMaxScanDepth || size == 0) return;
    // Every bound is checked before the extent's buffer exists: a damaged
    // record must not cost an allocation the image cannot fill.
    const std::uint64_t start = static_cast<std::uint64_t>(sector) * sector_size;
    if (start > image_size || size > image_size - start) return;
    if (size > directory_bytes_left) return;
    // A folder that names itself or an ancestor would otherwise be entered
    // again on every level down to the depth limit.
    if (!scanned_extents.insert(sector).second) return;
    directory_bytes_left -= size;

    std::vector<std::uint8_t> buffer(size);
    if (read(start, buffer) < size) return;

    std::uint64_t pos = 0;
    while (pos < size) {
        const std::size_t length = buffer[pos];
        if (length == 0) {
            // Records never cross a sector boundary; the rest is padding.
            pos = (pos / sector_size) * sector_size + sector_size;
            continue;
        }
        const std::uint8_t* record = &buffer[pos];
        pos += length;
        if (pos > size || length < kMinRecordLength) return;
        const std::size_t name_length = record[32];
        if (kNameOffset + name_length > length) return;  // a name running past its record ends the folder too

        std::string_view name(reinterpret_cast<const char*>(record + kNameOffset), name_length);
        if (name_length == 1 && (name[0] == '\0' || name[0] == '\1')) continue;
        if (const std::size_t semicolon = name.find(';'); semicolon != std::string_view::npos) {
            name = name.substr(0, semicolon);
        }
        const std::string key = normalize(parent + "/" + std::string(name));
        // A record without a name would take the key of its own folder.
        if (key == parent) continue;
        const Entry entry{load_u32(record + 2), load_u32(record + 10), (record[25] & 0x02) != 0};
        entries[key] = entry;
        if (entry.directory) scan_directory(entry.sector, entry.size, key, depth + 1);
    }
}

}  // namespace zorvik
