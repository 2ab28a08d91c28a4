/*
 * Checks audio output at three levels: the guest-visible sceAudio calls, the staging of guest PCM
 * into host frames, and the sink that mixes them. The call tests go by function name through the
 * fixture and then read the results in the shared media state and the shared AudioSink instance.
 * The sink tests build a private AudioSink each and follow a caller-owned cursor, which mix moves
 * past the frames it placed. Settings come from environment variables that initialize reads, so a
 * test sets them before that call and ends with shutdown when a dump or a device is involved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/media/audio_output.h"
#include "profiles/zorvik/hle/media/audio_sink.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {
namespace {

using audio::AudioSink;
using i16 = std::int16_t;

constexpr u32 pcm_buffer = 0x08B10000;

// The base fixture must be set up first, because the registrar binds the audio functions to its
// runtime. After that `audio` can reach them by name, as a guest would.
class AudioOutputTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        bind_audio_functions(registrar);
    }

    u32 audio(const std::string& name, std::initializer_list<u32> args) { return invoke("sceAudio", name, args); }

    // Samples go in as raw host bytes, two for each value, so stereo input has to be interleaved
    // by the caller: 2048 values make 1024 frames.
    void put_samples(u32 address, const std::vector<i16>& samples) {
        runtime.memory().copy_in(address, std::span(reinterpret_cast<const kestle::u8*>(samples.data()),
                                                    samples.size() * 2));
    }
};

TEST_F(AudioOutputTest, ReservationPicksTheLowestFreeChannelAndRefusesBadOnes) {
    EXPECT_EQ(audio("sceAudioChReserve", {0, 1024, 0}), 0u);
    EXPECT_EQ(audio("sceAudioChReserve", {1, 1024, 0x10}), 1u);
    // 0xFFFFFFFF is -1 to the guest and asks for a free channel. Channels 0 and 1 are taken by
    // now, so 2 is the lowest.
    EXPECT_EQ(audio("sceAudioChReserve", {0xFFFFFFFF, 512, 0}), 2u);
    EXPECT_EQ(audio("sceAudioChReserve", {1, 1024, 0}), audio_error_channel);  // taken
    EXPECT_EQ(audio("sceAudioChReserve", {8, 1024, 0}), audio_error_channel);
    const AudioChannel& two = media_state().audio_channels[2];
    EXPECT_TRUE(two.reserved);
    EXPECT_EQ(two.sample_count, 512u);
    // Takes the five channels left, 3 to 7, in rising order, so that the next request finds none.
    for (u32 c = 3; c < 8; ++c) EXPECT_EQ(audio("sceAudioChReserve", {0xFFFFFFFF, 64, 0}), c);
    EXPECT_EQ(audio("sceAudioChReserve", {0xFFFFFFFF, 64, 0}), audio_error_channel);  // none free

    // Releasing a channel number out of range reports success but must leave the eight
    // reservations alone, which the loop confirms.
    EXPECT_EQ(audio("sceAudioChRelease", {9}), 0u);
    for (const AudioChannel& c : media_state().audio_channels) EXPECT_TRUE(c.reserved);
    EXPECT_EQ(audio("sceAudioChRelease", {1}), 0u);
    EXPECT_EQ(audio("sceAudioChReserve", {0xFFFFFFFF, 64, 0}), 1u);

    // Length and format are changed separately: the format call after it must not reset the 256
    // just set.
    EXPECT_EQ(audio("sceAudioSetChannelDataLen", {2, 256}), 0u);
    EXPECT_EQ(audio("sceAudioChangeChannelConfig", {2, 0x10}), 0u);
    EXPECT_EQ(media_state().audio_channels[2].sample_count, 256u);
    EXPECT_EQ(media_state().audio_channels[2].format, 0x10u);
}

TEST_F(AudioOutputTest, OutputPacesTheChannelAndReportsTheRemainingLength) {
    ASSERT_EQ(audio("sceAudioChReserve", {0, 1024, 0}), 0u);
    put_samples(pcm_buffer, std::vector<i16>(2048, 1000));
    EXPECT_EQ(audio("sceAudioGetChannelRestLength", {0}), 0u);
    // An idle channel plays at once; 1024 frames last 23219 us.
    EXPECT_EQ(audio("sceAudioOutputPannedBlocking", {0, 0x8000, 0x8000, pcm_buffer}), 1024u);
    // 1024 × 1000000 / 44100 is 23219.95, cut to whole microseconds. The call did not wait, so the
    // clock still shows the moment the output began.
    EXPECT_EQ(media_state().audio_channels[0].busy_until, k.now_us() + 23219);
    // The rest is worked back from the rounded time: 23219 us × 44100 / 1000000 is 1023.96, cut to
    // 1023. One frame seems gone although no time has passed.
    EXPECT_EQ(audio("sceAudioGetChannelRestLength", {0}), 1023u);
    EXPECT_EQ(audio("sceAudioGetChannelRestLength", {8}), audio_error_channel);
    EXPECT_EQ(audio("sceAudioOutputPannedBlocking", {8, 0x8000, 0x8000, pcm_buffer}), audio_error_channel);
    // The first buffer lands ahead of playback, at the volume given.
    const AudioSink& sink = AudioSink::instance();
    // A channel starting from nothing is placed 2048 frames ahead. Volume 0x8000 is unity, as 1000
    // × 0x8000 >> 15 gives 1000 again.
    EXPECT_EQ(sink.frame_at(2048), std::make_pair(i16{1000}, i16{1000}));
}

TEST_F(AudioOutputTest, UnmappedBufferIsDroppedOnceButStillPaced) {
    ASSERT_EQ(audio("sceAudioChReserve", {0, 1024, 0}), 0u);
    ::testing::internal::CaptureStderr();
    // The buffer needs 1024 × 4 = 4096 bytes, which from here would run to 0x0A000F00. The call
    // still returns the full length, so a guest that paces itself by its audio output keeps its
    // timing.
    EXPECT_EQ(audio("sceAudioOutputPannedBlocking", {0, 0x8000, 0x8000, 0x09FFFF00}), 1024u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[audio] output buffer is not a single mapped range; dropping it\n"), std::string::npos);
    EXPECT_EQ(media_state().audio_channels[0].busy_until, k.now_us() + 23219);
    // Nothing reached the sink: its high-water mark would have moved past zero had even one frame
    // been mixed.
    EXPECT_EQ(AudioSink::instance().high_water(), 0u);
}

TEST(StageGuestPcm, MonoReadsTwoBytesPerFrameAndFillsBothSides) {
    kestle::GuestMemory memory(ram_size);
    const u32 ram_end = 0x08000000 + ram_size;
    const u32 n = 4;
    // Exactly 2n bytes before the end of RAM: enough for mono, not for stereo.
    const u32 at = ram_end - 2 * n;
    const i16 mono[4] = {1, -2, 3, -4};
    memory.copy_in(at, std::span(reinterpret_cast<const kestle::u8*>(mono), sizeof mono));
    std::vector<i16> out;
    ASSERT_TRUE(audio::stage_guest_pcm(memory, at, n, true, out));
    EXPECT_EQ(out, (std::vector<i16>{1, 1, -2, -2, 3, 3, -4, -4}));
    // Stereo needs 4 × 4 = 16 bytes and only 8 are left before the end of RAM, so the same address
    // that served mono is refused.
    EXPECT_FALSE(audio::stage_guest_pcm(memory, at, n, false, out));
    EXPECT_FALSE(audio::stage_guest_pcm(memory, 0, n, true, out));
    EXPECT_FALSE(audio::stage_guest_pcm(memory, at, 0, true, out));
    // Moved back by 8 bytes, the stereo read ends exactly at the end of RAM, which is still
    // allowed. Four frames give eight values.
    ASSERT_TRUE(audio::stage_guest_pcm(memory, at - 2 * n, n, false, out));
    EXPECT_EQ(out.size(), 2u * n);
}

// Makes frame i the pair (i, -i), so a frame found in the ring tells which source frame it was and
// whether the sides were swapped. The wrap at 30000 keeps both values within 16 bits.
std::vector<i16> ramp(u64 frames) {
    std::vector<i16> v(frames * 2);
    for (u64 i = 0; i < frames; ++i) {
        v[2 * i] = static_cast<i16>(i % 30000);
        v[2 * i + 1] = static_cast<i16>(-static_cast<int>(i % 30000));
    }
    return v;
}

TEST(AudioSinkMix, LateChannelRestartsAheadAndLongOutputKeepsItsLastRing) {
    struct Case {
        const char* name;
        u64 cursor;
        u64 count;
        u64 first_position;  // where frame `first_source` of the input lands
        u64 first_source;
        u64 cursor_after;
    };
    // A cursor less than 512 frames ahead of playback counts as late and restarts at 2048: 511
    // does, 512 does not. In the long case 10000 - 8192 = 1808 is the first frame that fits the
    // ring, and its position equals its source index, so the cursor is not pushed ahead there.
    const Case cases[] = {
        {"late from zero", 0, 1024, 2048, 0, 3072},
        {"just late", 511, 1024, 2048, 0, 3072},
        {"in time", 512, 1024, 512, 0, 1536},
        {"longer than the ring", 0, 10000, 1808, 1808, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink for each case, since the retired position decides what is late and would
        // carry over.
        AudioSink sink;
        const std::vector<i16> frames = ramp(c.count);
        u64 cursor = c.cursor;
        sink.mix(cursor, frames.data(), c.count, 0x8000, 0x8000);
        EXPECT_EQ(cursor, c.cursor_after);
        EXPECT_EQ(sink.high_water(), c.cursor_after);
        // The newest frame is always still in the ring.
        const u64 last = c.count - 1;
        EXPECT_EQ(sink.frame_at(c.cursor_after - 1), std::make_pair(frames[2 * last], frames[2 * last + 1]));
        // A retired frame can't be looked up any more. In the long case the sink has retired 10000
        // - 2048 = 7952 frames, beyond position 1808, so this check is passed over and the newest
        // frame alone is compared.
        if (sink.retired() <= c.first_position) {
            EXPECT_EQ(sink.frame_at(c.first_position),
                      std::make_pair(frames[2 * c.first_source], frames[2 * c.first_source + 1]));
        }
        // Without a device the sink drains itself down to its lead.
        EXPECT_EQ(sink.high_water() - sink.retired(), std::min<u64>(c.cursor_after, 2048));
    }
}

TEST(AudioSinkMix, ChannelsSaturateAndVolumesClamp) {
    struct Case {
        i16 a, b;
        u32 volume;
        i16 expected;
    };
    const Case cases[] = {
        {30000, 30000, 0x8000, 32767},
        {-30000, -30000, 0x8000, -32768},
        {30000, -10000, 0x8000, 20000},
        {20000, 20000, 0x4000, 20000},
        {20000, 0, 0x10000, 20000},  // above full volume counts as full
        {-1, 0, 0x4000, -1},         // the shift rounds toward minus infinity
    };
    for (const Case& c : cases) {
        AudioSink sink;
        // Both channels start at 1000, which is far enough ahead not to be moved, so their single
        // frames land on the same position and add up. The second has its right volume at 0, and
        // the check reads the left side.
        u64 one = 1000, two = 1000;
        const i16 fa[2] = {c.a, c.a};
        const i16 fb[2] = {c.b, c.b};
        sink.mix(one, fa, 1, c.volume, c.volume);
        sink.mix(two, fb, 1, c.volume, 0);
        EXPECT_EQ(sink.frame_at(1000).first, c.expected) << c.a << " + " << c.b << " at " << c.volume;
    }
}

// Copies instead of casting the pointer, as the offset need not be aligned. The bytes are taken in
// host order, which matches the file on a little-endian host. The caller must make sure that the
// string is long enough.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

TEST(AudioSinkDump, SilentRunWritesTheMixAsWaveOnClose) {
    vosk::testing::TempFolder folder;
    const auto path = folder / "mix.wav";
    // These variables belong to the whole process and outlast the test. The sink tests that call
    // initialize therefore set or clear both for themselves and do not depend on the order they
    // run in.
    setenv("ZORVIK_NO_AUDIO", "1", 1);
    setenv("ZORVIK_AUDIO_DUMP", path.c_str(), 1);
    AudioSink sink;
    ::testing::internal::CaptureStdout();
    sink.initialize();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Audio: writing the mix to " + path.string() + "\n"), std::string::npos);
    EXPECT_NE(out.find("Audio: disabled by ZORVIK_NO_AUDIO\n"), std::string::npos);
    EXPECT_FALSE(sink.has_device());

    // A 441 Hz sine, five buffers of 1024 frames, at half volume.
    constexpr u64 per_call = 1024, calls = 5;
    std::vector<i16> sine(per_call * calls * 2);
    for (u64 i = 0; i < per_call * calls; ++i) {
        // At 441 Hz a period is exactly 100 frames. The right side is the negated left, so swapped
        // sides would show in the comparison below.
        const auto v = static_cast<i16>(std::lround(20000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / 44100.0)));
        sine[2 * i] = v;
        sine[2 * i + 1] = static_cast<i16>(-v);
    }
    u64 cursor = 0;
    // The one cursor is carried through the calls. The first buffer is moved up to 2048 and the
    // others follow it directly, so the dump should hold the sine without gaps.
    for (u64 c = 0; c < calls; ++c) sink.mix(cursor, sine.data() + c * per_call * 2, per_call, 0x4000, 0x4000);
    EXPECT_FALSE(std::filesystem::exists(path));  // only the temp until the sink closes
    sink.shutdown();

    const std::string wav = vosk::testing::read_test_file(path);
    constexpr u64 lead = 2048;
    const u64 frames = lead + per_call * calls;
    // The header takes 44 bytes and the data (2048 + 5120) × 4 = 28672. This must stop the test on
    // a mismatch, since the reads that follow use fixed offsets.
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), 36 + frames * 4);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1u);
    EXPECT_EQ(le16(wav, 22), 2u);
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 28), 176400u);
    EXPECT_EQ(le16(wav, 32), 4u);
    EXPECT_EQ(le16(wav, 34), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), frames * 4);
    std::vector<i16> samples(frames * 2);
    std::memcpy(samples.data(), wav.data() + 44, frames * 4);
    for (u64 i = 0; i < lead * 2; ++i) ASSERT_EQ(samples[i], 0) << i;
    for (u64 i = 0; i < per_call * calls * 2; ++i) {
        // Repeats the mixer's own arithmetic, shift included. Dividing by two would round odd
        // negative samples toward zero: -3 becomes -2 by the shift but -1 by division.
        ASSERT_EQ(samples[lead * 2 + i], static_cast<i16>((sine[i] * 0x4000) >> 15)) << i;
    }
}

TEST(AudioSinkDump, UnwritableDumpIsReportedAndTheRunGoesOn) {
    vosk::testing::TempFolder folder;
    // The folder "missing" is never created, so the dump can't be opened. Mixing and closing
    // afterwards must still work and leave no file behind.
    const auto path = folder / "missing" / "mix.wav";
    setenv("ZORVIK_NO_AUDIO", "1", 1);
    setenv("ZORVIK_AUDIO_DUMP", path.c_str(), 1);
    AudioSink sink;
    ::testing::internal::CaptureStderr();
    sink.initialize();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Audio: cannot write " + path.string() + "\n"), std::string::npos);
    u64 cursor = 0;
    const i16 frame[2] = {1, 1};
    sink.mix(cursor, frame, 1, 0x8000, 0x8000);
    sink.shutdown();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AudioSinkDevice, DummyDriverOpensPlaybackAndTakesTheGain) {
    // SDL's dummy driver accepts audio without any hardware, so opening a device can be tested on
    // a machine without sound. Both variables of the dump tests have to be cleared before
    // initialize.
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    unsetenv("ZORVIK_NO_AUDIO");
    unsetenv("ZORVIK_AUDIO_DUMP");
    AudioSink sink;
    ::testing::internal::CaptureStdout();
    sink.initialize();
    sink.set_volume(0.5f);
    // A gain above 1 is cut to 1, which the second gain line in the captured output shows.
    sink.set_volume(3.0f);
    sink.set_paused(true);
    sink.set_paused(false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Audio: 44100 Hz stereo playback open\n"), std::string::npos);
    EXPECT_NE(out.find("Audio: output gain 0.5\n"), std::string::npos);
    EXPECT_NE(out.find("Audio: output gain 1\n"), std::string::npos);
    EXPECT_TRUE(sink.has_device());
    u64 cursor = 0;
    const std::vector<i16> frames = ramp(1024);
    // The device may already have drawn frames by now, which moves the restart point up. The
    // cursor can therefore be held only to a lower bound, 2048 + 1024 = 3072.
    sink.mix(cursor, frames.data(), 1024, 0x8000, 0x8000);
    // Placed ahead of what SDL has taken so far.
    EXPECT_GE(cursor, 3072u);
    EXPECT_EQ(sink.high_water(), cursor);
    sink.shutdown();
    EXPECT_FALSE(sink.has_device());
    sink.shutdown();  // once only
}

}  // namespace
}  // namespace zorvik::testing
