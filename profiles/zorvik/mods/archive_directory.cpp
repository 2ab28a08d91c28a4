/*
 * Turns the archive's stored directory into sector tables, answers lookups in them and writes them
 * back. parse deciphers the words, reads the start sectors up to the archive's total, then the
 * exact-size pairs, and keeps what follows as stored bytes. encode puts the three parts back in
 * that order. The lookups use binary search and so depend on the ascending order that parse
 * checks.
 */
#include "profiles/zorvik/mods/archive_directory.h"

#include <algorithm>

#include "profiles/zorvik/mods/entry_cipher.h"

namespace zorvik::mods::vrel {

namespace {

// Words are little-endian; `index` counts words, not bytes, and the caller keeps it in range.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    const std::uint8_t* p = bytes.data() + index * 4;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void put_word(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::optional<Directory> Directory::parse(std::span<const std::uint8_t> stored, std::uint64_t archive_bytes) {
    if (stored.size() < kSectorBytes) return std::nullopt;
    // An enciphered archive cannot be read without the cipher's values.
    if (!plain_archive() && !cipher_known()) return std::nullopt;

    // The first word alone tells how many sectors the directory takes, so it is deciphered before
    // the rest. The buffer is then refilled from the stored bytes and deciphered as a whole.
    std::vector<std::uint8_t> plain(stored.begin(), stored.begin() + 4);
    decrypt(plain, 0, 0);
    const std::uint32_t d = word_at(plain, 0);
    if (d == 0 || stored.size() / kSectorBytes < d) return std::nullopt;
    const std::size_t total_bytes = static_cast<std::size_t>(d) * kSectorBytes;
    plain.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(total_bytes));
    decrypt(plain, 0, 0);
    const std::size_t words = total_bytes / 4;

    Directory dir;
    dir.sectors = d;
    const auto total = static_cast<std::uint32_t>(archive_bytes / kSectorBytes);
    dir.starts.push_back(d);
    std::size_t i = 1;
    for (; i < words; ++i) {
        const std::uint32_t start = word_at(plain, i);
        // Equal neighbours are allowed and make an entry with no sectors; a start that goes down
        // means this is not a valid directory.
        if (start < dir.starts.back()) return std::nullopt;
        dir.starts.push_back(start);
        // The list has no count of its own: it ends at the start equal to the archive's size in
        // sectors, which closes the last entry.
        if (start == total) break;
    }
    if (dir.starts.back() != total || dir.starts.size() < 2) return std::nullopt;
    ++i;

    const std::uint64_t n = dir.starts.size() - 1;
    while (i + 1 < words) {
        const std::uint32_t entry = word_at(plain, i);
        const std::uint32_t size = word_at(plain, i + 1);
        // The pairs have no end mark either. The first one with an unknown entry, a size of 0 or
        // more than its span, or an entry out of ascending order begins the tail.
        if (entry >= n || size == 0 || size > dir.span(entry)) break;
        if (!dir.exact_sizes.empty() && entry <= dir.exact_sizes.back().first) break;
        dir.exact_sizes.emplace_back(entry, size);
        i += 2;
    }
    dir.tail.assign(stored.begin() + static_cast<std::ptrdiff_t>(i * 4),
                    stored.begin() + static_cast<std::ptrdiff_t>(total_bytes));
    return dir;
}

std::vector<std::uint8_t> Directory::encode() const {
    std::vector<std::uint8_t> out;
    out.reserve((starts.size() + 2 * exact_sizes.size()) * 4 + tail.size());
    for (std::uint32_t start : starts) put_word(out, start);
    for (const auto& [entry, size] : exact_sizes) {
        put_word(out, entry);
        put_word(out, size);
    }
    // The tail is appended after this step because it was never deciphered. It still fits while
    // the number of starts and pairs, and so its position, is unchanged.
    encrypt(out, 0, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::uint64_t Directory::entries() const { return starts.empty() ? 0 : starts.size() - 1; }

std::uint64_t Directory::archive_bytes() const { return starts.empty() ? 0 : starts.back() * kSectorBytes; }

std::int64_t Directory::entry_at(std::uint32_t sector) const {
    if (starts.empty() || sector < starts.front()) return -1;
    // With equal starts the last entry wins: for starts 1, 3, 3, 5, sector 3 gives entry 2, not
    // the empty entry 1. A sector at or past the total gives entries(), which is not a valid
    // entry, so callers check the end first.
    const auto it = std::upper_bound(starts.begin(), starts.end(), sector);
    return static_cast<std::int64_t>(it - starts.begin()) - 1;
}

bool Directory::has_exact_size(std::uint32_t entry) const {
    const auto it = std::lower_bound(exact_sizes.begin(), exact_sizes.end(), entry,
                                     [](const auto& pair, std::uint32_t e) { return pair.first < e; });
    return it != exact_sizes.end() && it->first == entry;
}

std::uint64_t Directory::size(std::uint32_t entry) const {
    const auto it = std::lower_bound(exact_sizes.begin(), exact_sizes.end(), entry,
                                     [](const auto& pair, std::uint32_t e) { return pair.first < e; });
    if (it != exact_sizes.end() && it->first == entry) return it->second;
    return span(entry);
}

// Reads the following start as well, so `entry` must be below entries().
std::uint64_t Directory::span(std::uint32_t entry) const {
    return std::uint64_t{starts[entry + 1] - starts[entry]} * kSectorBytes;
}

}  // namespace zorvik::mods::vrel
