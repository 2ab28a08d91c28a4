/*
 * Lays out a small movie file in memory, one fixed-size pack at a time. mux_psmf cuts each unit
 * into packets, has build_pack wrap each packet in a pack of its own, and fills in the stream size
 * once the last pack is in place. packs_of walks the result with the same fixed stride, which
 * works because build_pack fills every pack to its full size.
 */
#include "tests/profiles/zorvik/hle/media/movies/psmf_muxer.h"

#include <algorithm>
#include <stdexcept>

namespace zorvik::testing::movies {

namespace {

// The 33 bits of a stamp go out in groups of 3, 15 and 15, each closed by a marker bit of 1, with
// the prefix in the top four bits. Prefix 2 and t = 90000 give 21 00 05 BF 21.
void put_stamp(Bytes& out, std::uint8_t prefix, std::int64_t t) {
    const auto v = static_cast<std::uint64_t>(t);
    out.push_back(static_cast<std::uint8_t>((prefix << 4) | (((v >> 30) & 7) << 1) | 1));
    out.push_back(static_cast<std::uint8_t>(v >> 22));
    out.push_back(static_cast<std::uint8_t>((((v >> 15) & 0x7F) << 1) | 1));
    out.push_back(static_cast<std::uint8_t>(v >> 7));
    out.push_back(static_cast<std::uint8_t>(((v & 0x7F) << 1) | 1));
}

void put_be32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

Bytes build_pack(const std::vector<PesPacket>& packets, std::uint8_t stuffing, std::size_t size) {
    Bytes out = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3};
    out.push_back(static_cast<std::uint8_t>(0xF8 | (stuffing & 7)));
    out.insert(out.end(), stuffing & 7, 0xFF);
    for (const PesPacket& p : packets) {
        Bytes header;
        // A dts without a pts is dropped: the flags stay 0 and neither stamp is written, so flags
        // and header bytes agree.
        const std::uint8_t flags = p.pts < 0 ? 0x00 : p.dts < 0 ? 0x80 : 0xC0;
        if (p.pts >= 0) put_stamp(header, p.dts < 0 ? 2 : 3, p.pts);
        if (p.dts >= 0 && p.pts >= 0) put_stamp(header, 1, p.dts);
        Bytes body = {0x81, flags, static_cast<std::uint8_t>(header.size())};
        body.insert(body.end(), header.begin(), header.end());
        if (p.stream_id == 0xBD) body.insert(body.end(), {p.substream, 0x00, 0x00, 0x00});
        body.insert(body.end(), p.payload.begin(), p.payload.end());
        const std::int64_t length = static_cast<std::int64_t>(body.size()) + p.declared_extra;
        out.insert(out.end(), {0x00, 0x00, 0x01, p.stream_id, static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length)});
        out.insert(out.end(), body.begin(), body.end());
    }
    if (out.size() > size) throw std::length_error("pack contents exceed the pack");
    const std::size_t rest = size - out.size();
    // A padding packet needs 6 bytes for its start code and length. A full first audio packet with
    // a pts ends at 14 + 9 + 5 + 2015 = 2043, which leaves 5, so the resize below fills them with
    // zeros.
    if (rest >= 6) {
        const std::size_t pad = rest - 6;
        out.insert(out.end(), {0x00, 0x00, 0x01, 0xBE, static_cast<std::uint8_t>(pad >> 8), static_cast<std::uint8_t>(pad)});
        out.insert(out.end(), pad, 0xFF);
    }
    out.resize(size, 0);
    return out;
}

Bytes audio_unit(std::span<const std::uint8_t> frame, std::uint32_t channels) {
    if (frame.size() < 8 || frame.size() > 8192 || frame.size() % 8 != 0) throw std::invalid_argument("frame size");
    // Stored as size / 8 - 1 to fit ten bits: 560 bytes give 69, 8192 give 1023. The top two bits
    // share a byte with the channel code.
    const std::uint32_t code = static_cast<std::uint32_t>(frame.size() - 8) / 8;
    Bytes out(8 + frame.size(), 0);
    out[0] = 0x0F;
    out[1] = 0xD0;
    out[2] = static_cast<std::uint8_t>((channels << 2) | (code >> 8));
    out[3] = static_cast<std::uint8_t>(code & 0xFF);
    std::copy(frame.begin(), frame.end(), out.begin() + 8);
    return out;
}

Bytes mux_psmf(const std::vector<StampedUnit>& video, const std::vector<StampedUnit>& audio) {
    Bytes file(pack_size, 0);
    file[0] = 'P';
    file[1] = 'S';
    file[2] = 'M';
    file[3] = 'F';
    file[4] = '0';
    file[5] = '0';
    file[6] = '1';
    file[7] = '5';
    put_be32(file, 8, pack_size);
    const auto add_unit = [&](std::uint8_t stream, const StampedUnit& unit) {
        std::size_t at = 0;
        // Runs at least once, so an empty unit still gets a pack with its stamps. A video unit of
        // 5000 bytes takes three packs: 2015, 2015 and 970.
        do {
            PesPacket p;
            p.stream_id = stream;
            const std::size_t room = pack_payload - (stream == 0xBD ? 4 : 0);
            const std::size_t n = std::min(room, unit.data.size() - at);
            p.payload.assign(unit.data.begin() + static_cast<std::ptrdiff_t>(at),
                             unit.data.begin() + static_cast<std::ptrdiff_t>(at + n));
            if (at == 0) {
                p.pts = unit.pts;
                p.dts = stream == 0xE0 ? unit.dts : -1;
            }
            const Bytes pack = build_pack({p});
            file.insert(file.end(), pack.begin(), pack.end());
            at += n;
        } while (at < unit.data.size());
    };
    for (std::size_t i = 0; i < std::max(video.size(), audio.size()); ++i) {
        if (i < video.size()) add_unit(0xE0, video[i]);
        if (i < audio.size()) add_unit(0xBD, audio[i]);
    }
    put_be32(file, 12, static_cast<std::uint32_t>(file.size() - pack_size));
    return file;
}

// The spans point into the file's own storage, so the file must outlive them and must not be
// resized meanwhile. A partial pack at the end is left out.
std::vector<std::span<const std::uint8_t>> packs_of(const Bytes& file) {
    std::vector<std::span<const std::uint8_t>> packs;
    for (std::size_t at = pack_size; at + pack_size <= file.size(); at += pack_size) {
        packs.emplace_back(file.data() + at, pack_size);
    }
    return packs;
}

}  // namespace zorvik::testing::movies
