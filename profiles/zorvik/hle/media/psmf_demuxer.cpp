/*
 * Incoming packs are walked packet by packet, and the two kinds of payload collect in two byte
 * buffers, with time stamps queued beside them under the buffer offset where their payload began.
 * After each pack the split steps cut complete units off the front of the buffers, pair them with
 * stamps and queue them for the pop calls. Cutting moves the buffer front, so stored offsets,
 * pending unit starts and the scan position are lowered with it. Call end_of_stream after the last
 * pack to get the final video unit, and reset before another movie, since the end flag otherwise
 * stays set.
 */
#include "profiles/zorvik/hle/media/psmf_demuxer.h"

#include <algorithm>

namespace zorvik::movie {

namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

constexpr u8 video_stream = 0xE0;
constexpr u8 private_stream_1 = 0xBD;

// A 33-bit PES time stamp from five bytes; marker bits left out.
i64 read_stamp(const u8* b) {
    // The bits lie as 3, 8, 7, 8 and 7. The bytes 21 00 05 BF 21 (hex) give 2 << 15 = 65536, 191
    // << 7 = 24448 and 16, together 90000, one second.
    return (i64{static_cast<u8>((b[0] >> 1) & 7)} << 30) | (i64{b[1]} << 22) | (i64{static_cast<u8>(b[2] >> 1)} << 15) |
           (i64{b[3]} << 7) | i64{static_cast<u8>(b[4] >> 1)};
}

// A stamp from before the cut is held at 0, not dropped: its packet began inside the unit just
// removed, so it belongs to the next one, which now starts the buffer.
void lower_offsets(std::deque<PsmfDemuxer::Stamp>& stamps, u64 by) {
    for (PsmfDemuxer::Stamp& s : stamps) s.offset = s.offset > by ? s.offset - by : 0;
}

}  // namespace

bool PsmfDemuxer::push_pack(std::span<const u8> pack) {
    const u64 n = pack.size();
    if (n < 14 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA) return false;
    // The low three bits of byte 13 count the stuffing bytes after the 14-byte pack header.
    u64 p = 14 + (pack[13] & 7);
    while (p + 6 <= n) {
        if (pack[p] != 0 || pack[p + 1] != 0 || pack[p + 2] != 1) break;
        const u8 id = pack[p + 3];
        // The end is limited to the pack, so an overlong packet length cannot lead reads past it.
        // It is at least 6 bytes past p, so the walk moves forward even on a length of 0.
        const u64 e = std::min<u64>(p + 6 + ((u64{pack[p + 4]} << 8) | pack[p + 5]), n);
        const u64 here = p;
        // Set before the checks below, so that a skipped packet still advances the walk.
        p = e;
        if (id != video_stream && id != private_stream_1) continue;
        if (e < here + 9) continue;
        const u64 q = here + 9 + pack[here + 8];
        if (q > e) continue;
        const u8 flags = pack[here + 7];
        // The stamp fills bytes 9 to 13 of the packet, hence the test for 14 bytes; the second one
        // follows it and needs 19. One that is flagged but cut short counts as absent.
        const i64 pts = (flags & 0x80) != 0 && e >= here + 14 ? read_stamp(&pack[here + 9]) : -1;
        const i64 dts = (flags & 0x40) != 0 && e >= here + 19 ? read_stamp(&pack[here + 14]) : -1;
        const std::span<const u8> payload = pack.subspan(q, e - q);
        if (id == video_stream) {
            add_video(payload, pts, dts);
        } else if (payload.size() > 4 && payload[0] == 0) {
            // Sub-stream 0 is the movie's audio; its first 4 bytes are the
            // private-stream header.
            add_audio(payload.subspan(4), pts);
        }
    }
    split_video();
    split_audio();
    return true;
}

void PsmfDemuxer::add_video(std::span<const u8> payload, i64 pts, i64 dts) {
    // The offset must be taken before the payload is appended. A packet without a decoding stamp
    // decodes at its presentation time.
    if (pts >= 0) video_stamps.push_back({video_es.size(), pts, dts >= 0 ? dts : pts});
    video_es.insert(video_es.end(), payload.begin(), payload.end());
}

void PsmfDemuxer::add_audio(std::span<const u8> payload, i64 pts) {
    if (pts >= 0) audio_stamps.push_back({audio_es.size(), pts, pts});
    audio_es.insert(audio_es.end(), payload.begin(), payload.end());
}

void PsmfDemuxer::end_of_stream() {
    end_of_stream_seen = true;
    split_video();
}

void PsmfDemuxer::split_video() {
    const u64 size = video_es.size();
    // Access-unit delimiters (NAL type 9); a unit starts at the first zero of
    // a four-byte start code.
    u64 o = scan_from;
    while (o + 3 < size) {
        if (video_es[o] == 0 && video_es[o + 1] == 0 && video_es[o + 2] == 1 && (video_es[o + 3] & 0x1F) == 9) {
            // A zero before the three-byte start code belongs to the unit that follows, not to the
            // one that ends here.
            unit_starts.push_back(o > 0 && video_es[o - 1] == 0 ? o - 1 : o);
            o += 4;
        } else {
            ++o;
        }
    }
    // Resume where a start code split across packs can still be found.
    scan_from = size >= 3 ? size - 3 : 0;

    std::size_t emitted = 0;
    u64 cut = 0;
    for (std::size_t i = 0; i < unit_starts.size(); ++i) {
        const u64 start = unit_starts[i];
        u64 end = 0;
        if (i + 1 < unit_starts.size()) {
            // A unit's end is known only from the next delimiter, so the newest unit waits in the
            // buffer until another start or the end of the stream.
            end = unit_starts[i + 1];
        } else if (end_of_stream_seen) {
            end = size;
        } else {
            break;
        }
        AccessUnit unit;
        bool stamped = false;
        // Takes the stamps of packets that began at or before this unit; when several qualify, the
        // last one wins.
        while (!video_stamps.empty() && video_stamps.front().offset <= start) {
            unit.pts = video_stamps.front().pts;
            unit.dts = video_stamps.front().dts;
            stamped = true;
            video_stamps.pop_front();
        }
        if (!stamped) {
            if (last_video_pts >= 0) {
                // Estimates build on each other: after a unit at 90000, two without stamps get
                // 93003 and 96006. Before the first stamp, units carry -1.
                unit.pts = last_video_pts + video_frame_ticks;
                unit.dts = last_video_dts + video_frame_ticks;
            } else {
                unit.pts = unit.dts = -1;
            }
        }
        last_video_pts = unit.pts;
        last_video_dts = unit.dts;
        unit.data.assign(video_es.begin() + static_cast<std::ptrdiff_t>(start),
                         video_es.begin() + static_cast<std::ptrdiff_t>(end));
        video_units.push_back(std::move(unit));
        emitted = i + 1;
        cut = end;
    }
    // Bytes before the first pending start can never join a unit: dropping
    // them too keeps a stream without delimiters from growing the buffer.
    if (emitted == 0) cut = unit_starts.empty() ? scan_from : unit_starts.front();
    if (cut > 0) {
        video_es.erase(video_es.begin(), video_es.begin() + static_cast<std::ptrdiff_t>(cut));
        // The finished starts go first; the rest are at or beyond the cut, so the unsigned
        // subtraction below cannot wrap.
        unit_starts.erase(unit_starts.begin(), unit_starts.begin() + static_cast<std::ptrdiff_t>(emitted));
        for (u64& s : unit_starts) s -= cut;
        lower_offsets(video_stamps, cut);
        scan_from = scan_from > cut ? scan_from - cut : 0;
    }
}

void PsmfDemuxer::split_audio() {
    const u64 size = audio_es.size();
    if (size < 8) return;
    u64 i = 0;
    while (i + 8 <= size) {
        if (audio_es[i] != 0x0F || audio_es[i + 1] != 0xD0) {
            ++i;  // resynchronise on the next frame header
            continue;
        }
        const u64 code = (u64{audio_es[i + 2]} << 8) | audio_es[i + 3];
        // The low ten bits count 8-byte groups, less one. Header bytes 28 5C give 92, so 744 bytes
        // of data and 752 with the header; the channel field is then 2.
        const u64 frame = (code & 0x3FF) * 8 + 8;
        // An incomplete frame stays in the buffer, header included, and is parsed again with the
        // next pack.
        if (i + frame + 8 > size) break;
        audio_unit_bytes = frame + 8;
        audio_channel_code = (audio_es[i + 2] >> 2) & 7;
        AccessUnit unit;
        bool stamped = false;
        while (!audio_stamps.empty() && audio_stamps.front().offset <= i) {
            unit.pts = audio_stamps.front().pts;
            stamped = true;
            audio_stamps.pop_front();
        }
        if (!stamped) unit.pts = last_audio_pts >= 0 ? last_audio_pts + audio_frame_ticks : -1;
        unit.dts = unit.pts;
        last_audio_pts = unit.pts;
        const auto body = audio_es.begin() + static_cast<std::ptrdiff_t>(i + 8);
        unit.data.assign(body, body + static_cast<std::ptrdiff_t>(frame));
        audio_units.push_back(std::move(unit));
        i += frame + 8;
    }
    if (i > 0) {
        audio_es.erase(audio_es.begin(), audio_es.begin() + static_cast<std::ptrdiff_t>(i));
        lower_offsets(audio_stamps, i);
    }
}

std::optional<AccessUnit> PsmfDemuxer::pop_video() {
    if (video_units.empty()) return std::nullopt;
    AccessUnit unit = std::move(video_units.front());
    video_units.pop_front();
    return unit;
}

std::optional<AccessUnit> PsmfDemuxer::pop_audio() {
    if (audio_units.empty()) return std::nullopt;
    AccessUnit unit = std::move(audio_units.front());
    audio_units.pop_front();
    return unit;
}

// Also discards units not yet popped and the last stamps, so estimates start over.
void PsmfDemuxer::reset() { *this = PsmfDemuxer{}; }

}  // namespace zorvik::movie
