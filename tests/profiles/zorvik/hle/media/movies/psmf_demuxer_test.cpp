#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "profiles/zorvik/hle/media/psmf_demuxer.h"
#include "tests/profiles/zorvik/hle/media/movies/psmf_muxer.h"

namespace zorvik::testing::movies {
namespace {

using movie::AccessUnit;
using movie::PsmfDemuxer;

// An access unit of `size` bytes: delimiter (three- or four-byte start
// code), then filler that holds no start code.
Bytes video_unit(std::size_t size, std::uint8_t fill, bool four_byte = true) {
    Bytes unit = four_byte ? Bytes{0, 0, 0, 1, 0x09, 0xF0} : Bytes{0, 0, 1, 0x09, 0xF0};
    unit.resize(size, fill);
    return unit;
}

PesPacket video(Bytes payload, std::int64_t pts = -1, std::int64_t dts = -1) {
    PesPacket p;
    p.payload = std::move(payload);
    p.pts = pts;
    p.dts = dts;
    return p;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<AccessUnit> drain_video(PsmfDemuxer& d) {
    std::vector<AccessUnit> units;
    while (auto u = d.pop_video()) units.push_back(std::move(*u));
    return units;
}

TEST(PsmfDemuxer, RefusesWhatIsNotAPack) {
    PsmfDemuxer d;
    Bytes pack = build_pack({video(video_unit(100, 0x11), 90000)});
    EXPECT_FALSE(d.push_pack(std::span(pack).first(13)));
    Bytes wrong = pack;
    wrong[3] = 0xBB;
    EXPECT_FALSE(d.push_pack(wrong));
    EXPECT_TRUE(d.video_es.empty());
    EXPECT_TRUE(d.video_stamps.empty());
    EXPECT_TRUE(d.push_pack(pack));
    EXPECT_EQ(d.video_es.size(), 100u);
}

// Every stuffing length of the three-bit field moves the first packet.
TEST(PsmfDemuxer, TheFirstPacketFollowsEveryStuffingLength) {
    const Bytes unit = video_unit(100, 0x11);
    for (const std::uint8_t stuffing : {0, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(int{stuffing});
        const Bytes pack = build_pack({video(unit, 90000)}, stuffing);
        ASSERT_EQ(pack[14 + stuffing + 3], 0xE0);
        PsmfDemuxer d;
        ASSERT_TRUE(d.push_pack(pack));
        EXPECT_EQ(d.video_es, unit);
        ASSERT_EQ(d.video_stamps.size(), 1u);
        EXPECT_EQ(d.video_stamps.front().pts, 90000);
    }
}

TEST(PsmfDemuxer, CutsUnitsAtDelimitersWithTheirStamps) {
    // Stuffing 3: the first packet starts at 17. Unit A carries 90000/87000;
    // a packet with PTS 99999 starts in the middle of unit B, so that stamp
    // goes to C, the next unit starting after it. Units D and E carry none.
    const Bytes a = video_unit(300, 0x11, false);
    const Bytes b = video_unit(200, 0x22);
    const Bytes c = video_unit(150, 0x33);
    const Bytes d_unit = video_unit(120, 0x44);
    const Bytes e = video_unit(90, 0x55);
    Bytes b_head(b.begin(), b.begin() + 50), b_tail(b.begin() + 50, b.end());
    const Bytes first = build_pack({video(cat({a, b_head}), 90000, 87000)}, 3);
    ASSERT_EQ(first[14 + 3], 0x00);
    ASSERT_EQ(first[17 + 3], 0xE0);
    const Bytes second = build_pack({video(b_tail, 99999), video(cat({c, d_unit, e}))});

    PsmfDemuxer d;
    ASSERT_TRUE(d.push_pack(first));
    EXPECT_TRUE(d.video_ready());  // B's delimiter completes A
    ASSERT_TRUE(d.push_pack(second));
    std::vector<AccessUnit> units = drain_video(d);
    ASSERT_EQ(units.size(), 4u);  // E waits for the end of the stream
    d.end_of_stream();
    std::vector<AccessUnit> last = drain_video(d);
    ASSERT_EQ(last.size(), 1u);
    units.push_back(last[0]);

    const Bytes* expected[] = {&a, &b, &c, &d_unit, &e};
    const std::int64_t pts[] = {90000, 93003, 99999, 103002, 106005};
    const std::int64_t dts[] = {87000, 90003, 99999, 103002, 106005};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(units[i].data, *expected[i]);
        EXPECT_EQ(units[i].pts, pts[i]);
        EXPECT_EQ(units[i].dts, dts[i]);
    }
    // The four-byte start code of B began at its first zero.
    EXPECT_EQ(units[1].data[0], 0);
    EXPECT_EQ(units[1].data[3], 1);
    EXPECT_TRUE(d.video_es.empty());
}

TEST(PsmfDemuxer, FindsADelimiterSplitAcrossPacksAndDropsLeadingBytes) {
    const Bytes junk(40, 0x77);
    const Bytes a = video_unit(64, 0x11);
    const Bytes b = video_unit(64, 0x22);
    const Bytes ab = cat({junk, a, b});
    // Split inside B's start code: 00 00 | 00 01 09.
    const std::size_t split = junk.size() + a.size() + 2;
    PsmfDemuxer d;
    ASSERT_TRUE(d.push_pack(build_pack({video(Bytes(ab.begin(), ab.begin() + split), 1000)})));
    EXPECT_FALSE(d.video_ready());
    ASSERT_TRUE(d.push_pack(build_pack({video(Bytes(ab.begin() + split, ab.end()))})));
    d.end_of_stream();
    const std::vector<AccessUnit> units = drain_video(d);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].data, a);  // the junk before the first delimiter is gone
    EXPECT_EQ(units[0].pts, 1000);
    EXPECT_EQ(units[1].data, b);
    EXPECT_EQ(units[1].pts, 1000 + movie::video_frame_ticks);
}

TEST(PsmfDemuxer, ClipsPacketsToThePackAndSkipsBrokenOnes) {
    // A video packet claims 5000 bytes more than the pack holds: it ends
    // with the pack.
    PesPacket longer = video(video_unit(100, 0x11), 500);
    longer.declared_extra = 5000;
    PsmfDemuxer d;
    ASSERT_TRUE(d.push_pack(build_pack({longer})));
    // The rest of the 2048-byte pack (the padding packet) joins the payload.
    EXPECT_EQ(d.video_es.size(), pack_size - 14 - 14);
    // A header data length past the packet's end skips the packet.
    Bytes bad = build_pack({video(video_unit(100, 0x22), 600)});
    bad[14 + 8] = 0xF0;
    PsmfDemuxer e;
    ASSERT_TRUE(e.push_pack(bad));
    EXPECT_TRUE(e.video_es.empty());
    EXPECT_TRUE(e.video_stamps.empty());
}

TEST(PsmfDemuxer, CutsAudioUnitsAndResynchronises) {
    const Bytes frame(560, 0x5A);
    const Bytes unit = audio_unit(frame, 2);
    const Bytes garbage = {0x01, 0x0F, 0x02, 0xD0, 0x03};
    const Bytes stream = cat({garbage, unit, unit, unit});
    // Pack 1: garbage and one and a half units (stamped 4000); pack 2: the
    // rest. A packet of sub-stream 1 is ignored.
    const std::size_t split = garbage.size() + unit.size() + unit.size() / 2;
    PesPacket first{0xBD, Bytes(stream.begin(), stream.begin() + split), 4000};
    PesPacket other{0xBD, Bytes(unit), 7777, -1, 1};
    PesPacket second{0xBD, Bytes(stream.begin() + split, stream.end())};
    PsmfDemuxer d;
    ASSERT_TRUE(d.push_pack(build_pack({first})));
    ASSERT_TRUE(d.audio_ready());
    EXPECT_EQ(d.audio_units.size(), 1u);
    EXPECT_EQ(d.audio_unit_bytes, 568u);
    EXPECT_EQ(d.audio_channels(), 2u);
    ASSERT_TRUE(d.push_pack(build_pack({other, second})));
    std::vector<AccessUnit> units;
    while (auto u = d.pop_audio()) units.push_back(std::move(*u));
    ASSERT_EQ(units.size(), 3u);
    const std::int64_t pts[] = {4000, 4000 + 4179, 4000 + 2 * 4179};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(units[i].data, frame);
        EXPECT_EQ(units[i].pts, pts[i]);
        EXPECT_EQ(units[i].dts, pts[i]);
    }
    EXPECT_TRUE(d.audio_es.empty());
    EXPECT_FALSE(d.video_ready());
}

TEST(PsmfDemuxer, NeverReadsPastTruncatedOrCorruptPacks) {
    // Every prefix of a pack with video and audio, each in a buffer of its
    // exact size (the sanitizer build catches a read past it), then the
    // same with each byte of the headers flipped.
    const Bytes pack = build_pack({video(video_unit(300, 0x11), 90000, 87000),
                                   PesPacket{0xBD, audio_unit(Bytes(560, 0x5A), 2), 4000}}, 2);
    for (std::size_t n = 0; n <= 700; ++n) {
        const Bytes prefix(pack.begin(), pack.begin() + static_cast<std::ptrdiff_t>(n));
        PsmfDemuxer d;
        EXPECT_EQ(d.push_pack(prefix), n >= 14);
        d.end_of_stream();
    }
    for (std::size_t at = 0; at < 64; ++at) {
        for (const std::uint8_t value : {0x00, 0xFF, 0x01}) {
            Bytes broken = pack;
            broken[at] = value;
            PsmfDemuxer d;
            d.push_pack(broken);
            d.end_of_stream();
            while (d.pop_video()) {
            }
        }
    }
}

TEST(PsmfDemuxer, ResetStartsAfresh) {
    PsmfDemuxer d;
    ASSERT_TRUE(d.push_pack(build_pack({video(cat({video_unit(50, 1), video_unit(50, 2)}), 90000)})));
    d.end_of_stream();
    ASSERT_TRUE(d.video_ready());
    d.reset();
    EXPECT_FALSE(d.video_ready());
    EXPECT_FALSE(d.end_of_stream_seen);
    EXPECT_EQ(d.last_video_pts, -1);
    ASSERT_TRUE(d.push_pack(build_pack({video(cat({video_unit(50, 1), video_unit(50, 2)}))})));
    const auto unit = d.pop_video();
    ASSERT_TRUE(unit.has_value());
    EXPECT_EQ(unit->pts, -1);  // no stamp yet: none invented
}

}  // namespace
}  // namespace zorvik::testing::movies
