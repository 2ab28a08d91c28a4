#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "profiles/zorvik/hle/media/avc_decoder.h"
#include "profiles/zorvik/hle/media/picture_store.h"
#include "profiles/zorvik/hle/media/psmf_demuxer.h"
#include "runtime/guest_memory.h"
#include "tests/profiles/zorvik/hle/media/movies/clip_encoder.h"

namespace zorvik::testing::movies {
namespace {

using movie::AvcDecoder;
using movie::Picture;

double mean(const std::vector<std::uint8_t>& plane) {
    return std::accumulate(plane.begin(), plane.end(), 0.0) / static_cast<double>(plane.size());
}

// Every picture of a clip, through the PSMF writer, the demuxer and the
// decoder, in the order they come out.
std::vector<Picture> decode_through_psmf(const ClipOptions& options, std::vector<StampedUnit>& coded) {
    coded = encode_clip(options);
    const Bytes file = mux_psmf(coded, {});
    movie::PsmfDemuxer demuxer;
    std::vector<movie::AccessUnit> units;
    for (const auto pack : packs_of(file)) {
        EXPECT_TRUE(demuxer.push_pack(pack));
        while (auto u = demuxer.pop_video()) units.push_back(std::move(*u));
    }
    demuxer.end_of_stream();
    while (auto u = demuxer.pop_video()) units.push_back(std::move(*u));
    EXPECT_EQ(units.size(), coded.size());
    for (std::size_t i = 0; i < std::min(units.size(), coded.size()); ++i) {
        EXPECT_EQ(units[i].data, coded[i].data) << "unit " << i;
        EXPECT_EQ(units[i].pts, coded[i].pts) << "unit " << i;
        EXPECT_EQ(units[i].dts, coded[i].dts) << "unit " << i;
    }
    AvcDecoder decoder;
    EXPECT_TRUE(AvcDecoder::available());
    EXPECT_TRUE(decoder.open());
    std::vector<Picture> pictures;
    Picture p;
    for (const movie::AccessUnit& u : units) {
        if (decoder.decode(u.data, p)) pictures.push_back(p);
    }
    while (decoder.drain(p)) pictures.push_back(p);
    // Drained: nothing more comes, and input is refused until a reset.
    EXPECT_FALSE(decoder.drain(p));
    EXPECT_FALSE(decoder.decode(units.front().data, p));
    decoder.reset();
    EXPECT_TRUE(decoder.decode(units.front().data, p) || decoder.drain(p));
    return pictures;
}

TEST(AvcDecoder, DecodesEveryPictureOfBothClipsInOrder) {
    for (const bool b_frames : {false, true}) {
        SCOPED_TRACE(b_frames ? "with B-frames" : "without B-frames");
        ClipOptions options;
        options.b_frames = b_frames;
        std::vector<StampedUnit> coded;
        const std::vector<Picture> pictures = decode_through_psmf(options, coded);
        // The B-frame clip really reorders: some unit is shown before the one
        // decoded ahead of it.
        bool reordered = false;
        for (std::size_t i = 1; i < coded.size(); ++i) reordered |= coded[i].pts < coded[i - 1].pts;
        EXPECT_EQ(reordered, b_frames);
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(options.frames));
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const Picture& p = pictures[i];
            EXPECT_EQ(p.width, 480u);
            EXPECT_EQ(p.height, 272u);
            EXPECT_FALSE(p.full_range);
            EXPECT_EQ(p.y.size(), 480u * 272u);
            EXPECT_EQ(p.cb.size(), 240u * 136u);
            EXPECT_EQ(p.cr.size(), 240u * 136u);
            EXPECT_NEAR(mean(p.y), frame_level(static_cast<int>(i)), 3.0);
        }
    }
}

TEST(AvcDecoder, RefusesInputWhileClosedOrEmpty) {
    AvcDecoder decoder;
    Picture p;
    EXPECT_FALSE(decoder.is_open());
    EXPECT_FALSE(decoder.decode(std::vector<std::uint8_t>{0, 0, 1, 9, 0xF0}, p));
    EXPECT_FALSE(decoder.drain(p));
    ASSERT_TRUE(decoder.open());
    EXPECT_FALSE(decoder.decode({}, p));
    // Bytes that are no H.264 give no picture and no crash.
    EXPECT_FALSE(decoder.decode(std::vector<std::uint8_t>(300, 0x5A), p));
    decoder.close();
    EXPECT_FALSE(decoder.is_open());
}

TEST(AvcDecoder, OddSizesHaveRoundedUpChroma) {
    // The encoder needs even sizes; the odd-size rules are the picture's.
    Picture p;
    p.width = 481;
    p.height = 273;
    EXPECT_EQ(movie::chroma_width(p), 241u);
    EXPECT_EQ(movie::chroma_height(p), 137u);
    p.y.assign(481u * 273u, 1);
    p.cb.assign(241u * 137u, 2);
    p.cr.assign(241u * 137u, 3);
    EXPECT_EQ(p.y.size(), 131313u);
    EXPECT_EQ(p.cb.size(), 33017u);
    // Stored back to back, and remembered under its address.
    kestle::GuestMemory memory(32u * 1024 * 1024);
    constexpr std::uint32_t at = 0x08400000;
    movie::store_picture(memory, at, p);
    EXPECT_EQ(memory.load8(at + 131312), 1u);
    EXPECT_EQ(memory.load8(at + 131313), 2u);
    EXPECT_EQ(memory.load8(at + 131313 + 33016), 2u);
    EXPECT_EQ(memory.load8(at + 131313 + 33017), 3u);
    EXPECT_EQ(memory.load8(at + 131313 + 2 * 33017 - 1), 3u);
    ASSERT_TRUE(movie::find_picture(at).has_value());
    EXPECT_EQ(movie::find_picture(at)->width, 481u);

    // Again at the same address replaces the copy; another address gets its own.
    Picture small;
    small.width = small.height = 2;
    small.y.assign(4, 9);
    small.cb.assign(1, 8);
    small.cr.assign(1, 7);
    movie::store_picture(memory, at, small);
    movie::store_picture(memory, at + 0x10000, p);
    EXPECT_EQ(movie::find_picture(at)->width, 2u);
    EXPECT_EQ(movie::find_picture(at + 0x10000)->width, 481u);
    EXPECT_FALSE(movie::find_picture(at + 1).has_value());
}

TEST(PictureConversion, Bt601InBothRanges) {
    struct Case {
        std::uint8_t y, cb, cr;
        bool full;
        std::array<std::uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {16, 128, 128, false, {0, 0, 0, 255}},
        {235, 128, 128, false, {254, 254, 254, 255}},  // 76309 stops just short of 255
        {0, 128, 128, false, {0, 0, 0, 255}},           // below black clamps
        {255, 128, 128, true, {255, 255, 255, 255}},
        {0, 128, 128, true, {0, 0, 0, 255}},
        {128, 128, 128, true, {128, 128, 128, 255}},
        {81, 90, 240, false, {232, 8, 8, 255}},  // limited-range red
        {76, 85, 255, true, {254, 0, 0, 255}},   // full-range red
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.y});
        Picture p;
        p.width = p.height = 1;
        p.full_range = c.full;
        p.y = {c.y};
        p.cb = {c.cb};
        p.cr = {c.cr};
        std::array<std::uint8_t, 4> out{};
        movie::convert_row(p, 0, 1, out.data());
        EXPECT_EQ(out, c.rgba);
    }
}

TEST(PictureConversion, WritesRowsAtTheStrideWithSharedChroma) {
    Picture p;
    p.width = 3;
    p.height = 3;
    p.full_range = true;
    p.y = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    p.cb.assign(4, 128);
    p.cr = {128, 138, 128, 128};  // only the top-right 2x2 block is redder
    kestle::GuestMemory memory(32u * 1024 * 1024);
    constexpr std::uint32_t at = 0x08500000;
    memory.zero(at, 0x1000);
    movie::write_rgba(memory, p, at, 8, 3, 2);
    EXPECT_EQ(memory.load32(at), 0xFF0A0A0Au);                 // row 0 col 0: grey 10
    EXPECT_EQ(memory.load8(at + 2 * 4), 30u + 14u);             // col 2: red = 30 + 1.402 × 10
    EXPECT_EQ(memory.load32(at + 8 * 4), 0xFF282828u);         // row 1 at stride 8
    EXPECT_EQ(memory.load8(at + 8 * 4 + 2 * 4), 60u + 14u);     // row 1 shares row 0's chroma
    EXPECT_EQ(memory.load32(at + 16 * 4), 0u);                  // only two rows were asked for
    EXPECT_EQ(memory.load32(at + 3 * 4), 0u);                   // and three columns
}

}  // namespace
}  // namespace zorvik::testing::movies
