/*
 * Packs an announcement into a fixed 58-byte record, unpacks one, and sorts received datagrams by
 * their header. Both datagram kinds begin with the same six-byte layout, so classify_datagram can
 * turn away foreign traffic first. decode_announcement then reads fixed offsets without looking at
 * the header again, and those offsets must match the order of writes in encode_announcement.
 */
#include "profiles/zorvik/adhoc/announcement.h"

#include <algorithm>
#include <cstring>

namespace zorvik::adhoc {
namespace {

constexpr std::uint8_t magic[4] = {'Q', 'V', 'A', 'H'};
constexpr std::uint8_t version = 1;
constexpr std::uint8_t type_announcement = 1;
constexpr std::uint8_t type_query = 2;
constexpr std::size_t product_field = 10;
constexpr std::size_t name_field = 32;

void put_header(Bytes& out, std::uint8_t type) {
    out.insert(out.end(), std::begin(magic), std::end(magic));
    out.push_back(version);
    out.push_back(type);
}

// Text up to the first zero byte within the field.
std::string field_text(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

// The caller must have checked that at + 1 lies within b. The low byte comes first: 0x34, 0x12
// gives 0x1234.
std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

Bytes encode_announcement(const Announcement& a) {
    Bytes out;
    out.reserve(announcement_size);
    put_header(out, type_announcement);
    wire::put16(out, a.port);
    wire::put16(out, a.relay_port);
    // The count has a single byte, so 300 players go out as 255 instead of wrapping to 44.
    out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(a.players, 255)));
    out.push_back(0);
    wire::put32(out, a.instance_id);
    // Nine of the ten bytes at most hold text, which leaves a zero for field_text to stop at.
    const std::size_t product = std::min<std::size_t>(a.product.size(), 9);
    out.insert(out.end(), a.product.begin(), a.product.begin() + static_cast<std::ptrdiff_t>(product));
    out.resize(out.size() + product_field - product, 0);
    // Cut before a continuation byte so no character is split.
    std::size_t cut = a.name.size();
    // With three-byte characters throughout, byte 31 is the second of its character, so cut steps
    // back to 30 and ten whole characters remain.
    if (cut > name_field - 1) {
        cut = name_field - 1;
        while (cut > 0 && (static_cast<std::uint8_t>(a.name[cut]) & 0xC0) == 0x80) --cut;
    }
    out.insert(out.end(), a.name.begin(), a.name.begin() + static_cast<std::ptrdiff_t>(cut));
    out.resize(announcement_size, 0);
    return out;
}

Announcement decode_announcement(std::span<const std::uint8_t> b) {
    Announcement a;
    // Too short a record gives the defaults: port 0 and empty texts.
    if (b.size() < announcement_size) return a;
    a.port = read16(b, 6);
    a.relay_port = read16(b, 8);
    a.players = b[10];
    a.instance_id = static_cast<std::uint32_t>(b[12]) | (static_cast<std::uint32_t>(b[13]) << 8) |
                    (static_cast<std::uint32_t>(b[14]) << 16) | (static_cast<std::uint32_t>(b[15]) << 24);
    a.product = field_text(b.subspan(16, product_field));
    a.name = field_text(b.subspan(26, name_field));
    return a;
}

const Bytes& discovery_query() {
    static const Bytes query = [] {
        Bytes out;
        put_header(out, type_query);
        return out;
    }();
    return query;
}

DatagramKind classify_datagram(std::span<const std::uint8_t> b) {
    // The size test must come first, since the comparisons after it read bytes 0 to 5.
    if (b.size() < query_size || std::memcmp(b.data(), magic, 4) != 0 || b[4] != version) return DatagramKind::ignored;
    if (b[5] == type_announcement) return b.size() >= announcement_size ? DatagramKind::announcement : DatagramKind::ignored;
    if (b[5] == type_query) return DatagramKind::query;
    return DatagramKind::ignored;
}

}  // namespace zorvik::adhoc
