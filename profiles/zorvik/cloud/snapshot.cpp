/*
 * Collects the game's save files into a Snapshot and converts it to and from one byte string.
 * Capture, encode and decode all pass through validate, so the same rules on paths, sizes and
 * required files hold whether the data comes from the device or from an encoding. The encoding is
 * the magic, a file count, then for each file a length and path followed by a length and data.
 * Encode sorts by path, which lets digest stand for the contents whatever order the files were
 * gathered in.
 */
#include "profiles/zorvik/cloud/snapshot.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>

#include "profiles/zorvik/cloud/save_file_routines.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "runtime/sha256.h"

namespace zorvik::cloud {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "VOSKSNP1";

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// A link query where a missing path is no error.
bool is_link(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("symlink_status", path, ec);
    return status.type() == fs::file_type::symlink;
}

bool exists_following_links(const fs::path& path) {
    std::error_code ec;
    const bool found = fs::exists(path, ec);
    if (ec) throw fs::filesystem_error("exists", path, ec);
    return found;
}

}  // namespace

fs::path save_area(const fs::path& root) { return root / "PSP" / "SAVEDATA"; }

// Accepts exactly one level: a known save folder, a slash, a known file name. A second slash stays
// in the name part, so "folder/sub/PARAM.SFO" looks up "sub/PARAM.SFO".
bool is_save_path(std::string_view path) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return false;
    if (!savedata::is_game_save_name(path.substr(0, slash))) return false;
    const std::string_view name = path.substr(slash + 1);
    return std::find(std::begin(kSaveFileNames), std::end(kSaveFileNames), name) != std::end(kSaveFileNames);
}

Snapshot capture(const fs::path& root) {
    const fs::path savedata = save_area(root);
    if (is_link(root) || is_link(root / "PSP") || is_link(savedata)) fail("Refusing a symbolic save directory.");
    Snapshot snapshot;
    for (std::string_view folder : savedata::kGameSaveNames) {
        const fs::path dir = savedata / folder;
        if (is_link(dir)) fail("Refusing a symbolic save directory.");
        if (!exists_following_links(dir)) continue;
        for (std::string_view name : kSaveFileNames) {
            const fs::path file = dir / name;
            // fs::exists is false for a link whose target is gone. The second test sends such a
            // link on to read_save_file, which refuses it, instead of leaving the file out of the
            // snapshot unnoticed.
            if (!exists_following_links(file) && !is_link(file)) continue;
            std::string path(folder);
            path += '/';
            path += name;
            snapshot.files.push_back(File{std::move(path), read_save_file(file)});
        }
    }
    // With no save folders at all the snapshot is empty and still valid; it encodes to 12 bytes,
    // the magic and a count of 0.
    validate(snapshot);
    return snapshot;
}

void validate(const Snapshot& snapshot) {
    if (snapshot.files.size() > kMaxSnapshotFiles) fail("Too many files in cloud save.");
    std::set<std::string_view> seen;
    // The limit is on the encoding, so nothing passes here that a decoder
    // would refuse as too large.
    std::uint64_t encoded = 12;
    for (const File& file : snapshot.files) {
        // The set holds views into the snapshot's own strings, which stay put because the snapshot
        // is const here.
        if (!is_save_path(file.path) || !seen.insert(file.path).second) fail("Invalid or duplicate cloud save path.");
        // Mirrors what encode writes: two 4-byte lengths, the path and the data. One file with a
        // 20-character path and 100 bytes brings the total from 12 to 140. Testing inside the loop
        // stops at the first file past the limit.
        encoded += 8 + file.path.size() + std::uint64_t(file.bytes.size());
        if (encoded > kMaxSnapshotBytes) fail("Cloud save exceeds its size limit.");
    }
    for (std::string_view folder : savedata::kGameSaveNames) {
        const File* data = nullptr;
        const File* meta = nullptr;
        bool present = false;
        for (const File& file : snapshot.files) {
            // The size test comes first so that the index at folder.size() is in range. The slash
            // test keeps a folder name that is merely the start of a longer one from matching.
            if (file.path.size() <= folder.size() || file.path.compare(0, folder.size(), folder) != 0 ||
                file.path[folder.size()] != '/')
                continue;
            present = true;
            const std::string_view name = std::string_view(file.path).substr(folder.size() + 1);
            if (name == "KORVELD.BIN") data = &file;
            if (name == "PARAM.SFO") meta = &file;
        }
        // A folder may be absent altogether, but one with any file in it needs both the data file
        // and PARAM.SFO.
        if (!present) continue;
        if (!data || !meta) fail("Cloud save is missing its data or metadata.");
        const auto& sfo = meta->bytes;
        // The size is tested first, so the four index reads stay in range. The bytes are a zero
        // followed by "PSF" in ASCII.
        if (sfo.size() < 20 || sfo[0] != 0x00 || sfo[1] != 0x50 || sfo[2] != 0x53 || sfo[3] != 0x46)
            fail("Cloud save metadata is not a PSP save.");
        if (data->bytes.empty()) fail("Cloud save data is empty.");
    }
}

void append_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // The parameter is 64 bits wide so that an oversized length is refused here rather than cut
    // down to 32 bits.
    if (value > kMaxLength) fail("Invalid cloud save length.");
    // Lowest byte first: 258 is written as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t& position) {
    // Testing position against the size first keeps the unsigned subtraction from wrapping round
    // to a huge number.
    if (position > in.size() || in.size() - position < 4) fail("Truncated cloud save.");
    const std::uint32_t value = std::uint32_t(in[position]) | std::uint32_t(in[position + 1]) << 8 |
                                std::uint32_t(in[position + 2]) << 16 | std::uint32_t(in[position + 3]) << 24;
    if (value > kMaxLength) fail("Invalid cloud save length.");
    // Moves on only after both checks, so a throw leaves the caller's position as it was.
    position += 4;
    return value;
}

std::vector<std::uint8_t> encode(const Snapshot& snapshot) {
    validate(snapshot);
    // Pointers into snapshot.files, so sorting copies no file data and leaves the caller's order
    // alone.
    std::vector<const File*> sorted;
    std::size_t total = 12;
    for (const File& file : snapshot.files) {
        sorted.push_back(&file);
        total += 8 + file.path.size() + file.bytes.size();
    }
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(sorted.begin(), sorted.end(), [](const File* a, const File* b) { return a->path < b->path; });
    std::vector<std::uint8_t> out;
    out.reserve(total);
    append_bytes(out, kMagic.data(), kMagic.size());
    put_u32(out, sorted.size());
    for (const File* file : sorted) {
        put_u32(out, file->path.size());
        append_bytes(out, file->path.data(), file->path.size());
        put_u32(out, file->bytes.size());
        append_bytes(out, file->bytes.data(), file->bytes.size());
    }
    return out;
}

// Files are taken in whatever order they are stored, so encoding the result again can give
// different bytes if the input was not sorted.
Snapshot decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || bytes.size() > kMaxSnapshotBytes) fail("Invalid snapshot size.");
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) fail("Invalid save snapshot.");
    std::size_t position = 8;
    const std::uint32_t count = get_u32(bytes, position);
    if (count > kMaxSnapshotFiles) fail("Too many cloud save files.");
    Snapshot snapshot;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t path_length = get_u32(bytes, position);
        if (path_length > kMaxEncodedPath) fail("Invalid cloud save path.");
        // Compared with the bytes left rather than by adding to position, and done before the
        // assign that reads them. get_u32 never leaves position past the end, so the subtraction
        // cannot wrap.
        if (bytes.size() - position < path_length) fail("Truncated cloud save.");
        File file;
        file.path.assign(reinterpret_cast<const char*>(bytes.data() + position), path_length);
        position += path_length;
        const std::uint32_t data_length = get_u32(bytes, position);
        if (bytes.size() - position < data_length) fail("Truncated cloud save.");
        file.bytes.assign(bytes.begin() + std::ptrdiff_t(position), bytes.begin() + std::ptrdiff_t(position + data_length));
        position += data_length;
        snapshot.files.push_back(std::move(file));
    }
    // Bytes after the last file are refused, so the count and the lengths must account for the
    // whole input.
    if (position != bytes.size()) fail("Unexpected snapshot contents.");
    validate(snapshot);
    return snapshot;
}

// Throws when validate refuses the snapshot, since it hashes the full encoding.
std::string digest(const Snapshot& snapshot) { return kestle::sha256_bytes(encode(snapshot)); }

}  // namespace zorvik::cloud
