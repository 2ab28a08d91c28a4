/*
 * Checks ATRAC playback at three levels: the parsing of a RIFF/WAVE header into a track context,
 * the decoder on single frames, and the sceAtrac3plus calls made by name through the runtime.
 * Input files come from build_wave, so each test changes just the fields it is about. The module
 * tests share a few fixed guest addresses: a track is copied to one, samples are written to
 * another, and results are read back from a third. Sample positions count from the first audible
 * sample, after the skipped ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/media/atrac_context.h"
#include "profiles/zorvik/hle/media/atrac_decoder.h"
#include "profiles/zorvik/hle/media/atrac_module.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/profiles/zorvik/hle/media/sound/atrac_wave_builder.h"

namespace zorvik::testing {
namespace {

using audio::AtracCodec;
using audio::AtracContext;
using i16 = std::int16_t;

// The three areas lie 64 KiB apart. A decoded frame takes at most 2048 * 4 = 8192 bytes, so
// samples never reach the track data.
constexpr u32 track_buffer = 0x08C00000;
constexpr u32 pcm_out = 0x08BF0000;
constexpr u32 outs = 0x08BE0000;  // samples, end flag, remaining frames, ...

// A view, not a copy: the string must live until the call that takes the span has returned.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The parser is handed all the bytes of the file, while size is what the caller claims to have.
// That lets a test claim 11 bytes for a file that is really longer.
u32 parse(const std::string& file, u32 size, AtracContext& t) { return audio::parse_wave_header(bytes_of(file), size, t); }
u32 parse(const std::string& file, AtracContext& t) { return parse(file, static_cast<u32>(file.size()), t); }

TEST(AtracWaveHeader, RefusesBrokenContainersWithTheirCodes) {
    const std::string good = build_wave({});
    std::string not_riff = good;
    not_riff[0] = 'X';
    std::string not_wave = good;
    not_wave[8] = 'X';
    std::string unknown_tag = good;
    unknown_tag[20] = 0x01;  // PCM
    unknown_tag[21] = 0x00;
    std::string long_fmt = good;
    // Byte 17 is the second byte of the little-endian chunk size at offset 16, so this makes the
    // size at least 0x1000 = 4096.
    long_fmt[17] = 0x10;  // the fmt chunk claims far more than was read
    std::string data_first = "RIFF";
    put32(data_first, 100);
    data_first += "WAVE" + chunk("data", std::string(64, '\0'));

    struct Case {
        const char* name;
        std::string file;
        u32 size;
        u32 code;
    };
    WaveSpec three_channels;
    three_channels.channels = 3;
    WaveSpec no_align;
    no_align.block_align = 0;
    no_align.frames = 0;
    WaveSpec too_short;  // one frame is all skip
    too_short.frames = 0;
    WaveSpec far_data;   // the data chunk header starts at 4092: beyond the bytes read
    // The terms taken off are what precedes the filler: 12 bytes of RIFF header, 60 of fmt chunk
    // and 8 of the filler's own chunk header. The 8-byte data header then ends at 4100, past the
    // 4096 bytes read.
    far_data.junk = 4092 - 12 - 60 - 8;
    const Case cases[] = {
        {"under 12 bytes", good, 11, audio::atrac_error_size_too_small},
        {"not RIFF", not_riff, 0, audio::atrac_error_bad_data},
        {"not WAVE", not_wave, 0, audio::atrac_error_bad_data},
        {"under 20 bytes read", good, 16, audio::atrac_error_bad_data},
        {"unknown format", unknown_tag, 0, audio::atrac_error_unknown_format},
        {"chunk past the bytes read", long_fmt, 0, audio::atrac_error_size_too_small},
        {"data before fmt", data_first, 0, audio::atrac_error_bad_data},
        {"three channels", build_wave(three_channels), 0, audio::atrac_error_bad_codec},
        {"block align 0", build_wave(no_align), 0, audio::atrac_error_bad_codec},
        {"nothing playable", build_wave(too_short), 0, audio::atrac_error_bad_data},
        {"data past 4096 bytes", build_wave(far_data), 0, audio::atrac_error_bad_data},
    };
    for (const Case& c : cases) {
        AtracContext t;
        // A size of 0 in the table stands for the whole file.
        const u32 size = c.size != 0 ? c.size : static_cast<u32>(c.file.size());
        EXPECT_EQ(parse(c.file, size, t), c.code) << c.name;
    }
    // Just inside the window, the same layout is found.
    WaveSpec near_data;
    // The data header now starts at 4088 and ends at exactly 4096, the last place where it is
    // still found.
    near_data.junk = far_data.junk - 4;
    AtracContext t;
    EXPECT_EQ(parse(build_wave(near_data), t), 0u);
}

// Without a fact chunk the end is the coded samples less the skipped ones, less 1, as it names the
// last playable sample: 4 * 2048 - 368 - 1 = 7823. A fact chunk adds its offset to the skip and
// can shorten the track.
TEST(AtracWaveHeader, PositionsFromFmtFactAndSmpl) {
    struct Case {
        const char* name;
        WaveSpec spec;
        AtracCodec codec;
        u32 skip;
        std::int32_t end, loop_start, loop_end;
    };
    WaveSpec plain;  // 4 frames of 2048, 368 skipped
    WaveSpec fact;
    // The offset adds to the codec's own skip, 368 + 100 = 468. The 5000 samples fit in the 7724
    // that remain, so the last one is 4999.
    fact.fact_samples = 5000;
    fact.fact_offset = 100;
    WaveSpec looped;
    looped.loop = {{1000, 3000}};
    WaveSpec loop_past_end;
    loop_past_end.loop = {{1000, 99999}};
    WaveSpec loop_before_offset;
    // The skip is 368 + 2000 = 2368, which leaves 5824 coded samples. That is less than the 6000
    // claimed, so the end is cut to 5823. The loop starts at 1000, before the offset of 2000, and
    // is dropped as a whole.
    loop_before_offset.fact_samples = 6000;
    loop_before_offset.fact_offset = 2000;
    loop_before_offset.loop = {{1000, 3000}};
    // An ATRAC3 frame holds 1024 samples and its skip is 69, so four frames end at 4096 - 69 - 1 =
    // 4026.
    WaveSpec atrac3;
    atrac3.format_tag = 0x0270;
    atrac3.block_align = 384;
    WaveSpec mono;
    mono.channels = 1;
    mono.block_align = 0x118;
    const Case cases[] = {
        {"plain", plain, AtracCodec::atrac3plus, 368, 8192 - 368 - 1, -1, -1},
        {"fact", fact, AtracCodec::atrac3plus, 468, 5000 - 1, -1, -1},
        {"loop", looped, AtracCodec::atrac3plus, 368, 8192 - 368 - 1, 1000, 3000},
        {"loop cut at the end", loop_past_end, AtracCodec::atrac3plus, 368, 8192 - 368 - 1, 1000, 8192 - 368 - 1},
        {"loop before the offset", loop_before_offset, AtracCodec::atrac3plus, 2368, 8192 - 2368 - 1, -1, -1},
        {"atrac3", atrac3, AtracCodec::atrac3, 69, 4096 - 69 - 1, -1, -1},
        {"mono", mono, AtracCodec::atrac3plus, 368, 8192 - 368 - 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = build_wave(c.spec);
        AtracContext t;
        // Ends the test on a refused header, as the offsets read below mean nothing without a
        // parsed one.
        ASSERT_EQ(parse(file, t), 0u);
        EXPECT_EQ(t.codec, c.codec);
        EXPECT_EQ(t.channels, c.spec.channels);
        EXPECT_EQ(t.block_align, c.spec.block_align);
        EXPECT_EQ(t.file_size, file.size());
        EXPECT_EQ(t.data_size, c.spec.frames * c.spec.block_align);
        // data_offset is the first byte of the payload; the chunk's id and size take the 8 bytes
        // before it.
        EXPECT_EQ(file.substr(t.data_offset - 8, 4), "data");
        EXPECT_EQ(t.skip, c.skip);
        EXPECT_EQ(t.end_sample, c.end);
        EXPECT_EQ(t.loop_start, c.loop_start);
        EXPECT_EQ(t.loop_end, c.loop_end);
        EXPECT_EQ(t.extradata.size(), c.codec == AtracCodec::atrac3 ? 14u : 0u);
    }
}

// A frame that can't be decoded is reported as 0 samples, and so is a call on a decoder that isn't
// open. An open that is refused leaves the object usable: the same decoder opens properly
// afterwards.
TEST(AtracDecoderTest, OpensBothCodecsAndUndecodableFramesGiveNothing) {
    ASSERT_TRUE(audio::AtracDecoder::available());
    const std::uint8_t extradata[14] = {1, 0, 0, 8, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0};
    audio::AtracDecoder three;
    ASSERT_TRUE(three.open(AtracCodec::atrac3, 2, 384, extradata));
    EXPECT_TRUE(three.is_open());
    EXPECT_EQ(three.codec(), AtracCodec::atrac3);
    // Room for one ATRAC3 frame: 1024 samples for each of two sides.
    std::vector<i16> out(2 * 1024, 123);
    // A zero ATRAC3 frame lacks its sound unit id.
    const std::vector<std::uint8_t> zeros(384, 0);
    EXPECT_EQ(three.decode(zeros, out.data()), 0u);
    EXPECT_EQ(three.decode({}, out.data()), 0u);
    three.reset();

    audio::AtracDecoder plus;
    EXPECT_FALSE(plus.is_open());
    EXPECT_EQ(plus.decode(zeros, out.data()), 0u);  // not open
    EXPECT_FALSE(plus.open(AtracCodec::atrac3plus, 3, 0x230, {}));
    EXPECT_FALSE(plus.open(AtracCodec::atrac3plus, 2, 0, {}));
    ASSERT_TRUE(plus.open(AtracCodec::atrac3plus, 2, 0x230, {}));
    EXPECT_EQ(plus.codec(), AtracCodec::atrac3plus);
    // Garbage: an all-ones frame has a set start bit.
    const std::vector<std::uint8_t> ones(0x230, 0xFF);
    EXPECT_EQ(plus.decode(ones, out.data()), 0u);
}

TEST(AtracDecoderTest, HandMadeSilentAtrac3PlusFrame) {
    // An all-zero frame does not decode (its first channel unit is not
    // followed by the terminator); the hand-made one does, to silence, and
    // a mono stream still fills both sides.
    for (const u32 channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        audio::AtracDecoder plus;
        const u32 align = channels == 2 ? 0x230 : 0x118;
        ASSERT_TRUE(plus.open(AtracCodec::atrac3plus, channels, align, {}));
        // Filled with 123 so that the zeros expected at the end must have been written by the
        // decoder.
        std::vector<i16> out(2 * 2048, 123);
        EXPECT_EQ(plus.decode(std::vector<std::uint8_t>(align, 0), out.data()), 0u);
        std::string frame = silent_atrac3plus_frame(channels);
        // The built frame is padded with zeros to the block align, as the decoder takes whole
        // blocks. It must decode right after the failed one, without a reset between them.
        frame.resize(align, '\0');
        EXPECT_EQ(plus.decode(bytes_of(frame), out.data()), 2048u);
        EXPECT_EQ(out, std::vector<i16>(2 * 2048, 0));
    }
}

class AtracModuleTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        register_atrac(registrar);
    }
    u32 atrac(const std::string& name, std::initializer_list<u32> args) { return invoke("sceAtrac3plus", name, args); }

    // Copies the whole file into guest memory even when a smaller size is passed; the size is only
    // what the module is told about the buffer. Returns the new track's id or an error code, so 0
    // is a valid track.
    u32 load(const WaveSpec& spec, u32 address = track_buffer, std::optional<u32> size = {}) {
        const std::string file = build_wave(spec);
        runtime.memory().copy_in(address, bytes_of(file));
        return atrac("sceAtracSetDataAndGetID", {address, size.value_or(static_cast<u32>(file.size()))});
    }

    struct Decoded {
        u32 result, samples, end, remaining;
    };
    Decoded decode(u32 id) {
        // The marker shows up in the result if the call leaves one of its three outputs unwritten.
        for (u32 i = 0; i < 3; ++i) runtime.memory().store32(outs + 4 * i, 0xAAAAAAAA);
        const u32 r = atrac("sceAtracDecodeData", {id, pcm_out, outs, outs + 4, outs + 8});
        return {r, runtime.memory().load32(outs), runtime.memory().load32(outs + 4), runtime.memory().load32(outs + 8)};
    }
    u32 word(u32 address) { return runtime.memory().load32(address); }
};

TEST_F(AtracModuleTest, DecodesATrackToItsEnd) {
    WaveSpec spec;
    spec.frame = silent_atrac3plus_frame(2);
    const u32 id = load(spec);
    ASSERT_EQ(id, 0u);
    // 8192 coded samples, 368 skipped: 1680, 2048, 2048, 2048, then the end.
    const u32 counts[] = {1680, 2048, 2048, 2048};
    for (std::size_t i = 0; i < 4; ++i) {
        const Decoded d = decode(id);
        EXPECT_EQ(d.result, 0u);
        EXPECT_EQ(d.samples, counts[i]);
        EXPECT_EQ(d.end, i == 3 ? 1u : 0u);
        EXPECT_EQ(d.remaining, 0xFFFFFFFFu);
    }
    // A call past the end fails but still writes its outputs: no samples, and the end flag set.
    const Decoded past = decode(id);
    EXPECT_EQ(past.result, audio::atrac_error_all_decoded);
    EXPECT_EQ(past.samples, 0u);
    EXPECT_EQ(past.end, 1u);
    EXPECT_EQ(atrac("sceAtracGetNextDecodePosition", {id, outs}), audio::atrac_error_all_decoded);

    EXPECT_EQ(atrac("sceAtracResetPlayPosition", {id, 2000}), 0u);
    EXPECT_EQ(atrac("sceAtracGetNextDecodePosition", {id, outs}), 0u);
    EXPECT_EQ(word(outs), 2000u);
    // (2000 + 368) mod 2048 = 320: the rest of that frame.
    EXPECT_EQ(decode(id).samples, 2048u - 320u);
    // 7824 is one past the last sample, 7823, so it is the smallest position refused.
    EXPECT_EQ(atrac("sceAtracResetPlayPosition", {id, 7824}), audio::atrac_error_bad_sample);
    EXPECT_EQ(atrac("sceAtracResetPlayPosition", {id, 0xFFFFFFFF}), audio::atrac_error_bad_sample);
}

TEST_F(AtracModuleTest, LoopCountsWrapAndThenPlayThrough) {
    WaveSpec spec;
    spec.loop = {{1000, 3000}};
    const u32 id = load(spec);
    ASSERT_EQ(id, 0u);
    // Two repeats mean that the looped part is heard three times in all.
    EXPECT_EQ(atrac("sceAtracSetLoopNum", {id, 2}), 0u);
    std::vector<u32> positions;
    std::vector<u32> counts;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(atrac("sceAtracGetNextDecodePosition", {id, outs}), 0u);
        // The position must be read before decode() runs, because that call writes its own results
        // to the same words.
        positions.push_back(word(outs));
        counts.push_back(decode(id).samples);
    }
    // 0..1679, 1680..3000 cut at the loop end, back to 1000 twice, then on.
    EXPECT_EQ(positions, (std::vector<u32>{0, 1680, 1000, 1680, 1000, 1680, 3728, 5776}));
    // 1321 is 3000 - 1680 + 1, as the loop end is itself played. A jump to 1000 lands 1368 samples
    // into the first frame, which leaves 680. With the repeats used up, the frame at 1680 is no
    // longer cut and gives all 2048.
    EXPECT_EQ(counts, (std::vector<u32>{1680, 1321, 680, 1321, 680, 2048, 2048, 2048}));
    EXPECT_EQ(atrac("sceAtracGetNextDecodePosition", {id, outs}), audio::atrac_error_all_decoded);
    EXPECT_EQ(atrac("sceAtracGetLoopStatus", {id, outs, outs + 4}), 0u);
    EXPECT_EQ(word(outs), 0u);
    EXPECT_EQ(word(outs + 4), 0u);

    EXPECT_EQ(atrac("sceAtracResetPlayPosition", {id, 0}), 0u);
    // 0xFFFFFFFF repeats without end: the count read back below is still the same after two jumps
    // and the loop status stays 1. The reset comes first because the track has been played to its
    // end.
    EXPECT_EQ(atrac("sceAtracSetLoopNum", {id, 0xFFFFFFFF}), 0u);
    for (int i = 0; i < 6; ++i) decode(id);  // 1680, (1321, 680) twice, 1321
    EXPECT_EQ(atrac("sceAtracGetNextDecodePosition", {id, outs}), 0u);
    EXPECT_EQ(word(outs), 1000u);
    EXPECT_EQ(atrac("sceAtracGetLoopStatus", {id, outs, outs + 4}), 0u);
    EXPECT_EQ(word(outs), 0xFFFFFFFFu);
    EXPECT_EQ(word(outs + 4), 1u);

    EXPECT_EQ(atrac("sceAtracGetSoundSample", {id, outs, outs + 4, outs + 8}), 0u);
    EXPECT_EQ(word(outs), 8192u - 368 - 1);
    EXPECT_EQ(word(outs + 4), 1000u);
    EXPECT_EQ(word(outs + 8), 3000u);

    // Loaded 64 KiB further on, so the looped track's data is not overwritten.
    const u32 plain = load({}, track_buffer + 0x10000);
    EXPECT_EQ(atrac("sceAtracSetLoopNum", {plain, 1}), audio::atrac_error_no_loop);
}

TEST_F(AtracModuleTest, SixTracksAtMostAndIdsAreChecked) {
    // The tracks can share one address because every load writes the same file there.
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(load({}), i);
    EXPECT_EQ(load({}), audio::atrac_error_no_id);
    EXPECT_EQ(atrac("sceAtracReleaseAtracID", {3}), 0u);
    EXPECT_EQ(atrac("sceAtracReleaseAtracID", {3}), audio::atrac_error_unused_id);
    // Ids run from 0 to 5. An id outside that range and an empty slot within it have different
    // error codes.
    EXPECT_EQ(atrac("sceAtracGetRemainFrame", {6, outs}), audio::atrac_error_bad_id);
    EXPECT_EQ(atrac("sceAtracDecodeData", {3, pcm_out, outs, outs + 4, 0}), audio::atrac_error_unused_id);
    EXPECT_EQ(load({}), 3u);  // the lowest empty slot

    // Cleared first, so the value expected below can only come from the call.
    runtime.memory().store32(outs, 0);
    EXPECT_EQ(atrac("sceAtracGetRemainFrame", {0, outs}), 0u);
    EXPECT_EQ(word(outs), 0xFFFFFFFFu);
    EXPECT_EQ(atrac("sceAtracGetStreamDataInfo", {0, outs, outs + 4, outs + 8}), 0u);
    EXPECT_EQ(word(outs), track_buffer);
    EXPECT_EQ(word(outs + 4), 0u);
    EXPECT_EQ(word(outs + 8), static_cast<u32>(build_wave({}).size()));
    EXPECT_EQ(atrac("sceAtracGetBufferInfoForResetting", {0, 0, 0}), audio::atrac_error_no_pointer);
    // 9000 lies past the last sample, 7823. The call before it names a valid sample, so there only
    // the null pointer can be at fault.
    EXPECT_EQ(atrac("sceAtracGetBufferInfoForResetting", {0, 9000, outs}), audio::atrac_error_bad_sample);
    EXPECT_EQ(atrac("sceAtracGetBufferInfoForResetting", {0, 10, outs}), 0u);
    const u32 want[8] = {track_buffer, 0, 0, static_cast<u32>(build_wave({}).size()), track_buffer, 0, 0, 0};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(word(outs + 4 * i), want[i]) << i;
}

TEST_F(AtracModuleTest, BitrateAndItsMissingPointer) {
    WaveSpec atrac3;
    atrac3.format_tag = 0x0270;
    atrac3.block_align = 384;
    const u32 plus = load({});
    const u32 three = load(atrac3, track_buffer + 0x10000);
    ASSERT_EQ(three, 1u);
    // The result is in whole kilobits a second, rounded down. At 44100 Hz, 560 bytes for 2048
    // samples make 96468 bits a second, and 384 bytes for 1024 samples make 132300.
    EXPECT_EQ(atrac("sceAtracGetBitrate", {plus, outs}), 0u);
    EXPECT_EQ(word(outs), 96u);
    EXPECT_EQ(atrac("sceAtracGetBitrate", {three, outs}), 0u);
    EXPECT_EQ(word(outs), 132u);
    EXPECT_EQ(atrac("sceAtracGetBitrate", {three, 0}), audio::atrac_error_no_pointer);
}

TEST_F(AtracModuleTest, BadHeadersAndRefusedStreams) {
    WaveSpec pcm;
    pcm.format_tag = 1;
    EXPECT_EQ(load(pcm), audio::atrac_error_unknown_format);
    WaveSpec odd;  // ATRAC3 wants 96, 152 or 192 bytes per channel
    odd.format_tag = 0x0270;
    // Two channels of 50 bytes each, which is none of the sizes allowed.
    odd.block_align = 100;
    EXPECT_EQ(load(odd), audio::atrac_error_bad_codec);
    EXPECT_EQ(load({}), 0u);  // nothing was kept of the refused ones
}

TEST_F(AtracModuleTest, TrackLargerThanItsBufferWarnsOncePlaysSilenceAndTraces) {
    setenv("ZORVIK_TRACE_ATRAC", "1", 1);
    WaveSpec spec;
    spec.fill = 0xFF;  // every frame undecodable
    const std::string file = build_wave(spec);
    ::testing::internal::CaptureStderr();
    // The first buffer lacks one whole frame and the second a single byte. Both count as too
    // small, yet the two loads together may print only one warning.
    const u32 id = load(spec, track_buffer, static_cast<u32>(file.size()) - 0x230);
    const u32 again = load(spec, track_buffer + 0x10000, static_cast<u32>(file.size()) - 1);
    std::vector<i16> out(2 * 2048, 77);
    // Marks the output area, so that written silence can be told from memory left alone.
    runtime.memory().copy_in(pcm_out, std::span(reinterpret_cast<const kestle::u8*>(out.data()), out.size() * 2));
    const Decoded first = decode(id);
    // The capture ends before the first ASSERT, so a failing one can't leave stderr redirected.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(id, 0u);
    ASSERT_EQ(again, 1u);
    const std::string warning = "[atrac] a track does not fit its buffer; streaming is not implemented\n";
    const auto at = err.find(warning);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(err.find(warning, at + 1), std::string::npos);
    EXPECT_NE(err.find("[atrac] sceAtracSetDataAndGetID(0x08C00000, "), std::string::npos);
    EXPECT_NE(err.find(") -> 0x00000000 file=" + std::to_string(file.size()) +
                       " align=560 channels=2 end=7823 loop=-1..-1 skip=368\n"),
              std::string::npos);
    EXPECT_NE(err.find("[atrac] sceAtracDecodeData(0x00000000, 0x08BF0000, 0x08BE0000, 0x08BE0004) -> 0x00000000 "
                       "at=0 count=1680 next=1680 (silent)\n"),
              std::string::npos);
    EXPECT_EQ(first.samples, 1680u);
    // Two 16-bit values for each sample. Stops at the first mismatch instead of reporting
    // thousands.
    for (u32 i = 0; i < 1680 * 2; ++i) ASSERT_EQ(runtime.memory().load16(pcm_out + 2 * i), 0u) << i;
    EXPECT_EQ(runtime.memory().load16(pcm_out + 1680 * 4), 77u);  // nothing past the samples handed out
}

}  // namespace
}  // namespace zorvik::testing

namespace zorvik::testing {
namespace {

// A frame that played as silence is cached as it is: asked again, it is
// served without a retry and answered as ready.
TEST_F(AtracModuleTest, ACachedSilentFrameIsServedAsReady) {
    audio::AtracContext track;
    track.codec = audio::AtracCodec::atrac3plus;
    track.block_align = 560;
    track.data_offset = 0x40;
    track.data_size = 560 * 4;
    track.buffer_address = track_buffer;
    // Frame 0 would end at 0x40 + 560 = 624, well past the 256 bytes of the buffer.
    track.buffer_size = 0x100;  // no frame fits the buffer
    EXPECT_FALSE(audio::decode_atrac_frame(runtime.memory(), track, 0));
    EXPECT_EQ(track.cached_frame, 0);
    EXPECT_EQ(track.next_frame, 1);
    // A second decode would write zeros again, so the 5s survive only if the cached samples are
    // served untouched.
    track.pcm.assign(track.pcm.size(), 5);  // marks the cached samples
    EXPECT_TRUE(audio::decode_atrac_frame(runtime.memory(), track, 0));
    EXPECT_EQ(track.pcm[0], 5);
    // Serving from the cache doesn't move the decoder on: the next frame is still 1.
    EXPECT_EQ(track.next_frame, 1);
    // Another frame is not cached: silent again, and answered so.
    EXPECT_FALSE(audio::decode_atrac_frame(runtime.memory(), track, 1));
    EXPECT_EQ(track.pcm[0], 0);
}

}  // namespace
}  // namespace zorvik::testing
