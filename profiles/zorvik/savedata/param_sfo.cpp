/*
 * Reads and writes PARAM.SFO tables: a 20-byte header, 16-byte index records, the key names, then
 * the data areas. parse copies each record into entries_, the setters and getters work on those
 * copies, and serialize lays out a new file from them. data_offset repeats the layout sums of
 * serialize, so a change to one must be made in both.
 */
#include "profiles/zorvik/savedata/param_sfo.h"

#include <algorithm>
#include <cstring>

namespace zorvik::savedata {
namespace {

constexpr std::uint8_t kMagic[4] = {0x00, 'P', 'S', 'F'};
// Written by serialize; parse does not look at these bytes.
constexpr std::uint8_t kVersion[4] = {0x01, 0x01, 0x00, 0x00};
constexpr std::uint64_t kHeaderSize = 20;
constexpr std::uint64_t kIndexRecordSize = 16;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::uint64_t align4(std::uint64_t value) { return (value + 3) & ~std::uint64_t{3}; }

// Little-endian, like the three helpers below. None of them checks bounds; the caller must.
std::uint32_t read16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return read16(bytes, at) | read16(bytes, at + 2) << 16;
}

void write16(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint32_t value) {
    out[at] = std::uint8_t(value);
    out[at + 1] = std::uint8_t(value >> 8);
}

void write32(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint32_t value) {
    write16(out, at, value & 0xFFFF);
    write16(out, at + 2, value >> 16);
}

}  // namespace

std::optional<ParamSfo> ParamSfo::parse(std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    // The size test comes first, so the magic and the header fields read below are known to be
    // there.
    if (size < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    // All offsets are summed in 64 bits: the file's own 32-bit fields can
    // never wrap a position back into the buffer.
    const std::uint64_t key_table = read32(bytes, 8);
    const std::uint64_t data_table = read32(bytes, 12);
    const std::uint64_t count = read32(bytes, 16);
    // Proves that the whole index lies in the file, so the record reads in the loop need no
    // further check. It also keeps a huge count from driving the loop.
    if (kHeaderSize + kIndexRecordSize * count > size) return std::nullopt;

    ParamSfo table;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t record = kHeaderSize + kIndexRecordSize * i;
        // Key and data offsets in a record count from the start of their own tables, not of the
        // file.
        const std::uint64_t key_begin = key_table + read16(bytes, record);
        Entry entry;
        entry.format = std::uint16_t(read16(bytes, record + 2));
        const std::uint64_t length = read32(bytes, record + 4);
        entry.max_length = read32(bytes, record + 8);
        const std::uint64_t data_begin = data_table + read32(bytes, record + 12);
        if (key_begin >= size) return std::nullopt;
        // An empty value may sit exactly at the end of the file. A value longer than the space
        // reserved for it makes the whole parse fail.
        if (data_begin + length > size || length > entry.max_length) return std::nullopt;

        // A key with no NUL after it runs to the end of the file.
        const auto key_end = std::find(bytes.begin() + key_begin, bytes.end(), std::uint8_t{0});
        std::string key(bytes.begin() + key_begin, key_end);
        entry.data.assign(bytes.begin() + data_begin, bytes.begin() + data_begin + length);
        table.entries_[std::move(key)] = std::move(entry);  // a later record of the same key wins
    }
    return table;
}

// Works in two passes over entries_: the first adds up the sizes, the second fills a buffer that
// is already full length, so nothing is moved or grown.
std::vector<std::uint8_t> ParamSfo::serialize() const {
    const std::uint64_t count = entries_.size();
    const std::uint64_t key_table = kHeaderSize + kIndexRecordSize * count;
    std::uint64_t key_table_size = 0;
    std::uint64_t data_size = 0;
    for (const auto& [key, entry] : entries_) {
        key_table_size += key.size() + 1;
        data_size += align4(entry.max_length);
    }
    // Two entries with the keys "AB" and "CDE" put the key table at 20 + 32 = 52; the names take 3
    // + 4 = 7 bytes, and 59 rounds up to 60.
    const std::uint64_t data_table = align4(key_table + key_table_size);

    // The zero fill supplies the NUL after each key and the padding behind short values; no later
    // step writes them.
    std::vector<std::uint8_t> out(data_table + data_size, 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::memcpy(out.data() + 4, kVersion, sizeof kVersion);
    write32(out, 8, std::uint32_t(key_table));
    write32(out, 12, std::uint32_t(data_table));
    write32(out, 16, std::uint32_t(count));

    std::uint64_t index = kHeaderSize;
    std::uint64_t key_offset = 0;
    std::uint64_t data_offset = 0;
    for (const auto& [key, entry] : entries_) {
        write16(out, index, std::uint32_t(key_offset));
        write16(out, index + 2, entry.format);
        write32(out, index + 4, std::uint32_t(entry.data.size()));
        // Stored as given, while the next data offset moves by the rounded size: a maximum of 5 is
        // recorded as 5 but takes up 8 bytes.
        write32(out, index + 8, entry.max_length);
        write32(out, index + 12, std::uint32_t(data_offset));
        std::copy(key.begin(), key.end(), out.begin() + key_table + key_offset);
        // Entries parsed from a file may carry more data than they reserve
        // only if the file said so; the setters never allow it. Stay inside
        // the reserved area either way.
        const std::size_t used = std::min<std::uint64_t>(entry.data.size(), align4(entry.max_length));
        std::copy_n(entry.data.begin(), used, out.begin() + data_table + data_offset);
        index += kIndexRecordSize;
        key_offset += key.size() + 1;
        data_offset += align4(entry.max_length);
    }
    return out;
}

// max_length includes the terminating NUL: "HELLO" with a maximum of 4 is kept as "HEL" and a NUL.
// A maximum of 0 is raised to 1, which leaves room for the NUL alone.
void ParamSfo::set_string(const std::string& key, std::string_view text, std::uint32_t max_length) {
    const std::uint32_t limit = std::max<std::uint32_t>(max_length, 1);
    Entry entry{kFormatText, limit, {}};
    const std::size_t kept = std::min<std::size_t>(limit - 1, text.size());
    entry.data.assign(text.begin(), text.begin() + kept);
    entry.data.push_back(0);
    entries_[key] = std::move(entry);
}

// Stored low byte first, the order in which integer() reads it back.
void ParamSfo::set_integer(const std::string& key, std::uint32_t value) {
    entries_[key] = Entry{kFormatInteger, 4,
                          {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                           std::uint8_t(value >> 24)}};
}

void ParamSfo::set_binary(const std::string& key, std::vector<std::uint8_t> bytes, std::uint32_t max_length) {
    // Cuts off the excess, because parse refuses a value longer than its maximum.
    if (bytes.size() > max_length) bytes.resize(max_length);
    entries_[key] = Entry{kFormatBinary, max_length, std::move(bytes)};
}

// A missing key and a key of another format give the same empty result. The text ends at the first
// NUL, or with the data if there is none.
std::optional<std::string> ParamSfo::string(const std::string& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.format != kFormatText) return std::nullopt;
    const auto& data = it->second.data;
    return std::string(data.begin(), std::find(data.begin(), data.end(), std::uint8_t{0}));
}

std::optional<std::uint32_t> ParamSfo::integer(const std::string& key) const {
    const auto it = entries_.find(key);
    // parse accepts an integer entry of any length, so the four bytes that read32 needs are
    // checked here.
    if (it == entries_.end() || it->second.format != kFormatInteger || it->second.data.size() < 4) {
        return std::nullopt;
    }
    return read32(it->second.data, 0);
}

// The pointer leads into this table, so do not keep it past a setter call or the table's lifetime.
const std::vector<std::uint8_t>* ParamSfo::binary(const std::string& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.format != kFormatBinary) return nullptr;
    return &it->second.data;
}

// Gives the position in the file that serialize would write now, which can differ from that in a
// file parsed earlier. Adding a key or changing a reserved size can move it; a new value with the
// same maximum does not.
std::optional<std::uint64_t> ParamSfo::data_offset(const std::string& key) const {
    if (!entries_.contains(key)) return std::nullopt;
    std::uint64_t key_table_size = 0;
    for (const auto& [name, entry] : entries_) key_table_size += name.size() + 1;
    std::uint64_t offset = align4(kHeaderSize + kIndexRecordSize * entries_.size() + key_table_size);
    // Must visit the entries in the same order as serialize. With data starting at 60 and a first
    // entry reserving 5 bytes, the second one's data begins at 68.
    for (const auto& [name, entry] : entries_) {
        if (name == key) break;
        offset += align4(entry.max_length);
    }
    return offset;
}

}  // namespace zorvik::savedata
