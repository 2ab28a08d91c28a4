/*
 * Checks the software voice mixer, first directly on a SasCore and then through the guest's
 * sceSasCore calls. A direct test writes samples to guest memory, sets up a voice, keys it on and
 * renders frames. Rendering advances the voice, its envelope and its end flag, so a second render
 * goes on where the first stopped. The module tests reach the same cores through `sas_core`, which
 * finds a core by its guest handle, and so can compare what a call did with the voice's state.
 * Expected samples go through `heard`, which repeats the two rounding shifts of envelope and
 * volume: 1000 comes out as 999.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/sas_core.h"
#include "profiles/zorvik/hle/media/sas_module.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {
namespace {

using audio::SasCore;
using i16 = std::int16_t;
using Bytes = std::vector<kestle::u8>;

// The guest areas lie 0x20000 bytes apart, so the sample data and rendered grains used here do not
// overlap. The handle serves as the key of a core.
constexpr u32 sample_data = 0x08B20000;
constexpr u32 out_buffer = 0x08B40000;
constexpr u32 handle = 0x08B60000;

// What a source sample becomes at full height and volume.
int heard(int sample) { return ((sample * 0x7FFF) >> 15) * 0x1000 >> 12; }

// One VAG block: filter 0, the given shift and flags, every nibble the same.
Bytes vag_block(kestle::u8 shift, kestle::u8 flags, kestle::u8 nibble) {
    // Fills all 16 bytes first and then overwrites the two header bytes, which leaves 14 data
    // bytes, or 28 samples. The shift must stay below 16, because the upper half of byte 0 selects
    // the filter.
    Bytes b(16, static_cast<kestle::u8>(nibble | (nibble << 4)));
    b[0] = shift;
    b[1] = flags;
    return b;
}

// Joins blocks without gaps, in argument order, as a voice reads them from one start address.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Needs no guest runtime: the core gets its memory as an argument to render, so a bare GuestMemory
// is enough.
class SasTest : public ::testing::Test {
protected:
    void put(u32 address, const Bytes& bytes) { memory.copy_in(address, bytes); }
    void put_pcm(u32 address, const std::vector<i16>& samples) {
        memory.copy_in(address, std::span(reinterpret_cast<const kestle::u8*>(samples.data()), samples.size() * 2));
    }
    // Left channel of `frames` rendered frames.
    std::vector<int> render_left(SasCore& core, u64 frames) {
        // The core writes interleaved stereo, so the buffer takes two values a frame and the left
        // side sits at the even indices. The core keeps its position between calls.
        std::vector<i16> out(frames * 2);
        core.render(memory, out.data(), frames);
        std::vector<int> left(frames);
        for (u64 i = 0; i < frames; ++i) left[i] = out[2 * i];
        return left;
    }
    kestle::GuestMemory memory{ram_size};
};

TEST_F(SasTest, InitClampsGrainAndVoiceCount) {
    struct Case {
        u32 grain, voices;
        u32 want_grain;
        std::int32_t want_voices;
    };
    // A grain outside 1 to 2048 is replaced by 256 and not moved to the nearest limit, so 2049
    // gives 256. The voice count is clamped to 1 to 32; 0xFFFFFFFF becomes 32, so it is not taken
    // as -1.
    const Case cases[] = {{0, 0, 256, 1},       {4096, 40, 256, 32}, {1, 1, 1, 1},
                          {2048, 32, 2048, 32}, {2049, 16, 256, 16}, {512, 0xFFFFFFFF, 512, 32}};
    for (const Case& c : cases) {
        SasCore core;
        core.init(c.grain, c.voices, 7);
        EXPECT_EQ(core.grain(), c.want_grain) << c.grain;
        EXPECT_EQ(core.voice_count(), c.want_voices) << c.voices;
        EXPECT_EQ(core.output_mode(), 7u);
    }
}

TEST_F(SasTest, VagBlocksPlayAtThePitchAndFlagSevenIsSilent) {
    // Filter 0, shift 4: nibble n is (n << 12) >> 4.
    put(sample_data, concat({vag_block(4, 0, 1), vag_block(4, 0, 2), vag_block(4, 0, 3)}));
    struct Case {
        const char* name;
        u32 pitch;
        std::vector<int> frames;  // rendered frame indices 0, 14, 28
    };
    // A pitch of 0x1000 moves one source sample a frame. At 0x2000 frame 14 reads sample 28, the
    // first of the second block, and frame 28 reads sample 56, the first of the third. At pitch 0
    // the voice stays on sample 0.
    const Case cases[] = {
        {"source rate", 0x1000, {heard(256), heard(256), heard(512)}},
        {"two source samples a frame", 0x2000, {heard(256), heard(512), heard(768)}},
        {"held", 0, {heard(256), heard(256), heard(256)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SasCore core;
        core.init(256, 1, 0);
        core.set_voice(0, sample_data, 48, false);
        core.set_pitch(0, c.pitch);
        core.key_on(0);
        const std::vector<int> left = render_left(core, 29);
        EXPECT_EQ((std::vector<int>{left[0], left[14], left[28]}), c.frames);
    }

    // Shift 0 and nibble 7 would decode to a loud 28672, so silence proves that the data of a flag
    // 7 block is not played. The voice is set to loop and must end all the same.
    put(sample_data + 0x100, vag_block(0, 7, 7));
    SasCore core;
    core.init(256, 1, 0);
    core.set_voice(0, sample_data + 0x100, 16, true);
    core.key_on(0);
    EXPECT_EQ(core.end_flag() & 1, 0u);
    const std::vector<int> left = render_left(core, 256);
    EXPECT_EQ(left, std::vector<int>(256, 0));
    EXPECT_EQ(core.end_flag() & 1, 1u);
}

TEST_F(SasTest, VagLoopFlagsReturnToTheLoopStart) {
    struct Case {
        const char* name;
        u32 flags0, flags2;
        bool voice_loop;
        std::vector<int> blocks;  // the value of each 28-frame block heard, 0 once ended
    };
    // Flag 4 marks the loop start, 1 the loop end, and 2 asks for the repeat. A marked end
    // overrides the voice's own setting: with 1 alone the voice stops although it is told to loop.
    // Without flags the voice's setting decides at the end of the data.
    const Case cases[] = {
        {"repeat at the loop end", 0x04, 0x03, false, {1, 2, 3, 1, 2, 3}},
        {"loop end without repeat ends", 0x04, 0x01, true, {1, 2, 3, 0, 0, 0}},
        {"no flags, voice loop", 0x00, 0x00, true, {1, 2, 3, 1, 2, 3}},
        {"no flags, no loop", 0x00, 0x00, false, {1, 2, 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(sample_data, concat({vag_block(4, static_cast<kestle::u8>(c.flags0), 1), vag_block(4, 0, 2),
                                 vag_block(4, static_cast<kestle::u8>(c.flags2), 3)}));
        SasCore core;
        core.init(256, 1, 0);
        core.set_voice(0, sample_data, 48 + 5, c.voice_loop);  // the size rounds down to 48
        // No pitch is set, so the voice runs at its default of one source sample a frame, and a
        // block lasts 28 frames. The block numbers expected here rest on that.
        core.key_on(0);
        const std::vector<int> left = render_left(core, 28 * 6);
        std::vector<int> heard_blocks;
        for (int b = 0; b < 6; ++b) {
            const int v = left[static_cast<std::size_t>(b * 28 + 1)];
            // Turns a sample back into the block it came from: nibble 2 decodes to 512, so
            // `heard(512)` is block 2. Any other value becomes -1, which matches no expectation
            // and fails the case.
            heard_blocks.push_back(v == 0 ? 0 : v == heard(256) ? 1 : v == heard(512) ? 2 : v == heard(768) ? 3 : -1);
        }
        EXPECT_EQ(heard_blocks, c.blocks);
    }
}

TEST_F(SasTest, PcmVoicesLoopFromTheirLoopPosition) {
    put_pcm(sample_data, {100, 200, 300, 400});
    struct Case {
        std::int32_t loop;
        std::vector<int> samples;  // source samples heard at pitch 0x1000
    };
    const Case cases[] = {
        // The interpolation pair reads one sample ahead, so a voice ends as
        // its last sample would become the current one.
        {-1, {100, 200, 300, 0, 0, 0, 0}},
        {0, {100, 200, 300, 400, 100, 200, 300}},
        {2, {100, 200, 300, 400, 300, 400, 300}},
        {9, {100, 200, 300, 400, 100, 200, 300}},  // past the data: from the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        SasCore core;
        core.init(256, 1, 0);
        // The size is in bytes but the loop position is in samples: 8 bytes are four samples, and
        // loop 2 returns to 300. A loop position of -1 plays the data once.
        core.set_voice_pcm(0, sample_data, 8, c.loop);
        core.key_on(0);
        const std::vector<int> left = render_left(core, 7);
        std::vector<int> want;
        for (const int s : c.samples) want.push_back(heard(s));
        EXPECT_EQ(left, want);
        // Key-on again starts over and keeps the loop position.
        core.key_on(0);
        EXPECT_EQ(render_left(core, 7), want);
    }
}

TEST_F(SasTest, EnvelopeRunsAttackDecaySustainAndRelease) {
    put_pcm(sample_data, std::vector<i16>(64, 1000));
    SasCore core;
    core.init(256, 1, 0);
    core.set_voice_pcm(0, sample_data, 128, 0);
    // Fastest attack and decay, sustain level 0 (2048); e2: the slowest
    // rising sustain (+4 every 2^20 frames), the fastest linear release.
    core.set_simple_adsr(0, 0x10000, 0x1FC0);
    core.key_on(0);
    EXPECT_EQ(core.envelope_height(0), 0u);
    // Attack adds 14336 a frame, and the third step is cut from 43008 to 0x7FFF. Decay then halves
    // the height until it meets the sustain level of 2048. Sustain takes its first step of 4 at
    // once and the next one far later, hence 2052 twice.
    const int heights[] = {14336, 28672, 0x7FFF, 16384, 8192, 4096, 2048, 2052, 2052};
    for (const int h : heights) {
        render_left(core, 1);
        // Heights are reported shifted up by 15 bits, so that 32768 would read 0x40000000, the
        // scale that set_adsr uses too.
        EXPECT_EQ(core.envelope_height(0), static_cast<u32>(h) << 15);
    }
    // Key-off only starts the release here. The end flag follows once a rendered frame has brought
    // the height to zero, which the fastest linear release does from 2052 in one frame.
    core.key_off(0);
    EXPECT_EQ(core.end_flag() & 1, 0u);  // releasing still plays
    render_left(core, 1);
    EXPECT_EQ(core.envelope_height(0), 0u);
    EXPECT_EQ(core.end_flag() & 1, 1u);
}

// Rates of 12 and more step by the smallest amount every 2^(rate - 11)
// frames; set_adsr's rates on the height scale land on the same steps.
TEST_F(SasTest, AttackRatesOfTwelveAndMoreStepEveryFewFrames) {
    put_pcm(sample_data, std::vector<i16>(64, 1000));
    struct Case {
        u32 shift;           // attack rate field, step 7
        u32 rate;            // the same through set_adsr, per frame on the 0x40000000 scale
        int height_after_8;  // frames
    };
    // The first step falls on the first frame. With shift 12 the height rises by 7 every second
    // frame, so four steps give 28 after 8 frames; with shifts 15 and 16 the next step comes after
    // 16 or 32 frames, which leaves the single 7. A height unit is 32768 on the rate scale, so
    // half of it a frame is 7 × 16384.
    const Case cases[] = {
        {11, 7 * 32768, 56}, {12, 7 * 16384, 28}, {13, 7 * 8192, 14}, {15, 7 * 2048, 7}, {16, 7 * 1024, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        // Runs each case twice, once with packed envelope words and once with a rate, since both
        // must give the same envelope.
        for (const bool words : {true, false}) {
            SasCore core;
            core.init(256, 1, 0);
            core.set_voice_pcm(0, sample_data, 128, 0);
            if (words) {
                core.set_simple_adsr(0, (c.shift << 10) | 0xF, 0);
            } else {
                core.set_adsr(0, 1, c.rate, 0, 0, 0);
                // The attack field holds the shift above two step bits. A step of 7 is stored as 0
                // there, so shift 12 reads back as 48.
                EXPECT_EQ((core.voice(0).envelope1 >> 8) & 0x7F, c.shift << 2);
            }
            core.key_on(0);
            render_left(core, 8);
            EXPECT_EQ(core.envelope_height(0), static_cast<u32>(c.height_after_8) << 15) << words;
        }
    }
}

// Decay rates through set_adsr land on the shift whose step at full height
// they name, and the envelope decays by that step.
TEST_F(SasTest, DecayRatesThroughSetAdsrLandOnTheirShift) {
    put_pcm(sample_data, std::vector<i16>(64, 1000));
    struct Case {
        u32 shift;
        u32 rate;  // per frame on the 0x40000000 scale: 8 << (11 - shift) height units
        int height_after_4;
    };
    // Shift 4 means a step of 8 << 7 = 1024 units, and 1024 × 32768 is the rate 0x2000000. The
    // decay scales the step by the current height, 0x7FFF, which makes it 1023: 32767 - 1023 =
    // 31744.
    const Case cases[] = {
        {0, 0x20000000, 16384}, {1, 0x10000000, 24576}, {4, 0x2000000, 31744}, {11, 0x40000, 32760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        SasCore core;
        core.init(256, 1, 0);
        core.set_voice_pcm(0, sample_data, 128, 0);
        // Fastest attack, sustain level 0: three frames up, then decay.
        core.set_simple_adsr(0, 0x10000, 0x1FC0);
        // The 2 selects the decay rate alone; the zeros passed for the others must not disturb the
        // attack and sustain level set just before. The next check sees this, as it compares the
        // whole word.
        core.set_adsr(0, 2, 0, c.rate, 0, 0);
        EXPECT_EQ(core.voice(0).envelope1, c.shift << 4);
        core.key_on(0);
        render_left(core, 4);
        EXPECT_EQ(core.envelope_height(0), static_cast<u32>(c.height_after_4) << 15);
    }
}

TEST_F(SasTest, NoiseVoicesPlayWithoutSampleData) {
    SasCore core;
    core.init(256, 1, 0);
    core.set_noise(0, 63);
    core.key_on(0);
    EXPECT_EQ(core.end_flag() & 1, 0u);
    const std::vector<int> left = render_left(core, 64);
    int changes = 0;
    for (std::size_t i = 1; i < left.size(); ++i) changes += left[i] != left[i - 1] ? 1 : 0;
    // Counts value changes between neighbouring frames, so a constant output can't pass. The exact
    // sequence is left to the second core below.
    EXPECT_GT(changes, 8);
    EXPECT_EQ(core.end_flag() & 1, 0u);
    // At one noise value a frame, the register from its seed of 1: the seed
    // shifts up alone until bit 13 feeds a 1 back at the 13th value.
    const std::string from_seed = "-------------++------------+-+----------";
    SasCore stepped;
    stepped.init(256, 1, 0);
    stepped.set_noise(0, 52);
    stepped.key_on(0);
    std::string signs;
    // Compares signs and not levels, so the check depends on the register's bits and not on the
    // noise amplitude. A zero would count as minus.
    for (const int s : render_left(stepped, from_seed.size())) signs += s > 0 ? '+' : '-';
    EXPECT_EQ(signs, from_seed);
    // Sample data makes it a sample voice again.
    core.set_voice(0, 0, 0, false);
    // With size 0 there is nothing to play, so key-on leaves the voice ended. Were it still a
    // noise voice, the flag would clear as it did above.
    core.key_on(0);
    EXPECT_EQ(core.end_flag() & 1, 1u);
}

TEST_F(SasTest, WithoutEnvelopeKeyOffSilencesAtOnce) {
    put_pcm(sample_data, std::vector<i16>(64, 1000));
    SasCore core;
    core.init(256, 2, 0);
    core.set_voice_pcm(0, sample_data, 128, 0);
    core.set_volume(0, 0x2000, -0x2000);  // clamps to full
    core.set_pitch(0, 0x9000);            // clamps to 0x4000
    core.key_on(0);
    EXPECT_EQ(core.voice(0).left_volume, 0x1000);
    EXPECT_EQ(core.voice(0).right_volume, -0x1000);
    EXPECT_EQ(core.voice(0).pitch, 0x4000);
    // No envelope was set, so key-on puts the height straight to full instead of starting an
    // attack from zero.
    EXPECT_EQ(core.envelope_height(0), 0x7FFFu << 15);
    std::vector<i16> out(4);
    core.render(memory, out.data(), 2);
    EXPECT_EQ(out[0], heard(1000));
    // A negative volume inverts the wave, so the right side is the exact opposite of the left.
    EXPECT_EQ(out[1], -heard(1000));
    // The first argument is a bit mask and not a voice number: 1 pauses voice 0. A paused voice
    // gives silence but does not count as ended.
    core.set_pause(1, true);
    core.render(memory, out.data(), 2);
    EXPECT_EQ(out, std::vector<i16>(4, 0));
    EXPECT_EQ(core.end_flag() & 1, 0u);
    core.key_off(0);
    // The flag is set without a render in between, unlike a voice with an envelope, which has to
    // play its release first.
    EXPECT_EQ(core.end_flag() & 1, 1u);
    EXPECT_EQ(core.envelope_height(0), 0u);
    // Voice numbers past 31 change nothing.
    core.key_on(32);
    core.set_voice(40, sample_data, 16, false);
    EXPECT_EQ(core.envelope_height(33), 0u);
}

// Goes through the bound guest functions, so arguments and results pass the way a game's calls do.
// Binding needs the runtime, so the base SetUp comes first.
class SasModuleTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        bind_sas_functions(registrar);
    }
    u32 sas(const std::string& name, std::initializer_list<u32> args) { return invoke("sceSasCore", name, args); }
};

TEST_F(SasModuleTest, EndFlagsAfterInitAndGrainsIntoGuestMemory) {
    EXPECT_EQ(sas("__sceSasInit", {handle, 64, 4, 1, 44100}), 0u);
    // All 32 bits are set although the core has four voices: a voice that has not started counts
    // as ended, and so do the numbers beyond the count.
    EXPECT_EQ(sas("__sceSasGetEndFlag", {handle}), 0xFFFFFFFFu);
    EXPECT_EQ(sas("__sceSasGetOutputmode", {handle}), 1u);
    EXPECT_EQ(sas("__sceSasRevType", {handle, 3}), 0u);
    std::vector<i16> pcm(256, 2000);
    runtime.memory().copy_in(sample_data, std::span(reinterpret_cast<const kestle::u8*>(pcm.data()), 512));
    // The fifth argument, the loop setting, travels in register t0. The call below lists four, so
    // the register is set by hand.
    runtime.cpu().gpr[t0] = 0;
    EXPECT_EQ(sas("__sceSasSetVoice", {handle, 1, sample_data, 0}), 0u);  // size 0 never starts
    EXPECT_EQ(sas("__sceSasSetKeyOn", {handle, 1}), 0u);
    EXPECT_EQ(sas("__sceSasGetEndFlag", {handle}), 0xFFFFFFFFu);

    // Works on the very core that the guest calls use, so the voice set here is what the next
    // key-on starts. Its 512 bytes hold 256 samples, enough for several grains of 64.
    audio::sas_core(handle).set_voice_pcm(0, sample_data, 512, -1);
    EXPECT_EQ(sas("__sceSasSetKeyOn", {handle, 0}), 0u);
    EXPECT_EQ(sas("__sceSasGetEndFlag", {handle}), 0xFFFFFFFEu);
    EXPECT_EQ(sas("__sceSasCore", {handle, out_buffer}), 0u);
    EXPECT_EQ(static_cast<i16>(runtime.memory().load16(out_buffer)), heard(2000));
    // The right side of the last frame: 63 whole frames of 4 bytes, then 2 more. With the read
    // before it, this covers both ends of the grain.
    EXPECT_EQ(static_cast<i16>(runtime.memory().load16(out_buffer + 63 * 4 + 2)), heard(2000));

    // An unmapped buffer drops the grain once, but the voice moves on.
    const u32 offset_before = audio::sas_core(handle).voice(0).read_offset;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sas("__sceSasCore", {handle, 0x09FFFFF0}), 0u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[sas] output buffer is not a single mapped range; dropping the grain\n"), std::string::npos);
    // The voice read 64 samples of 2 bytes, so its offset grew by 128. Losing the output must not
    // hold the voice back, or it would fall behind the guest's timing.
    EXPECT_EQ(audio::sas_core(handle).voice(0).read_offset, offset_before + 128);
}

TEST_F(SasTest, MixAddsTheGrainAtItsVolumeWithSaturation) {
    put_pcm(sample_data, std::vector<i16>(512, 8000));
    struct Case {
        i16 guest;
        u32 volume;
        int expected;
    };
    // 4096 is full volume and larger values count as that. With `heard(8000)` at 7999 the half
    // volume adds 3999, giving 4999, and 30000 + 7999 is cut to 32767.
    const Case cases[] = {{1000, 4096, 1000 + heard(8000)},
                          {1000, 2048, 1000 + (heard(8000) * 2048 >> 12)},
                          {1000, 0x10000, 1000 + heard(8000)},
                          {30000, 4096, 32767}};
    u32 h = handle;
    for (const Case& c : cases) {
        // Cores are kept by handle, so a new handle gives each case a core that the one before has
        // not touched.
        h += 16;
        SasCore& core = audio::sas_core(h);
        core.init(8, 1, 0);
        core.set_voice_pcm(0, sample_data, 1024, -1);
        core.key_on(0);
        memory.copy_in(out_buffer, std::vector<kestle::u8>(32, 0));
        for (u32 i = 0; i < 16; ++i) memory.store8(out_buffer + 2 * i, 0);
        // Writes the guest's sample into all 16 slots of the 8-frame grain, low byte first. The
        // grain is then added to these values and does not replace them.
        for (u32 i = 0; i < 16; ++i) {
            memory.store8(out_buffer + 2 * i, static_cast<kestle::u8>(c.guest & 0xFF));
            memory.store8(out_buffer + 2 * i + 1, static_cast<kestle::u8>((c.guest >> 8) & 0xFF));
        }
        audio::sas_output_grain(memory, h, out_buffer, true, c.volume, c.volume);
        EXPECT_EQ(static_cast<i16>(memory.load16(out_buffer)), c.expected) << c.guest << " at " << c.volume;
    }
}

TEST_F(SasModuleTest, PauseFlagsGrainHeightsAndLevels) {
    EXPECT_EQ(sas("__sceSasInit", {handle, 256, 32, 0, 44100}), 0u);
    // The mask 0x5 names voices 0 and 2, and the last argument pauses or resumes them. Resuming
    // mask 0x1 leaves bit 2, so the flag reads 0x4.
    EXPECT_EQ(sas("__sceSasSetPause", {handle, 0x5, 1}), 0u);
    EXPECT_EQ(sas("__sceSasGetPauseFlag", {handle}), 0x5u);
    EXPECT_EQ(sas("__sceSasSetPause", {handle, 0x1, 0}), 0u);
    EXPECT_EQ(sas("__sceSasGetPauseFlag", {handle}), 0x4u);
    EXPECT_EQ(sas("__sceSasSetGrain", {handle, 512}), 0u);
    EXPECT_EQ(sas("__sceSasGetGrain", {handle}), 512u);
    // The call returns 0 even when it ignores the value. Init treats a bad grain differently and
    // falls back to 256.
    EXPECT_EQ(sas("__sceSasSetGrain", {handle, 4096}), 0u);  // out of range: kept
    EXPECT_EQ(sas("__sceSasGetGrain", {handle}), 512u);
    EXPECT_EQ(sas("__sceSasSetOutputmode", {handle, 1}), 0u);
    EXPECT_EQ(sas("__sceSasGetOutputmode", {handle}), 1u);
    // Sustain levels on the height scale: the nearest of the sixteen.
    EXPECT_EQ(sas("__sceSasSetSL", {handle, 3, 0x40000000}), 0u);
    // Level n stands for the height (n + 1) × 2048. The top, 0x40000000, is 32768 << 15 and gives
    // 15, while 2048 << 15 gives 0.
    EXPECT_EQ(audio::sas_core(handle).voice(3).envelope1 & 0xF, 0xFu);
    EXPECT_EQ(sas("__sceSasSetSL", {handle, 3, 2048u << 15}), 0u);
    EXPECT_EQ(audio::sas_core(handle).voice(3).envelope1 & 0xF, 0u);
    // Curves: a falling exponential sustain, an exponential release.
    runtime.cpu().gpr[t0] = 0;
    runtime.cpu().gpr[t0 + 1] = audio::sas_curve_exponential_decrease;
    runtime.cpu().gpr[t0 + 2] = audio::sas_curve_exponential_decrease;
    // The attack curve is the last listed argument, and decay, sustain and release follow in t0 to
    // t0 + 2. The flags 0xC pick sustain and release, so the attack curve passed here must have no
    // effect.
    EXPECT_EQ(sas("__sceSasSetADSRmode", {handle, 3, 0xC, audio::sas_curve_linear_bent}), 0u);
    EXPECT_EQ(audio::sas_core(handle).voice(3).envelope2 & 0xC020, 0xC020u);
    EXPECT_EQ(audio::sas_core(handle).voice(3).envelope1 & 0x8000, 0u);  // attack not among the flags
    // Every voice's height, 32 words.
    audio::sas_core(handle).set_voice_pcm(2, sample_data, 128, 0);
    audio::sas_core(handle).key_on(2);  // no envelope of its own: full height
    // Fills the target with a pattern first, so that a zero read back later was written by the
    // call and not left over.
    for (u32 i = 0; i < 32; ++i) runtime.memory().store32(out_buffer + 4 * i, 0xAAAAAAAA);
    EXPECT_EQ(sas("__sceSasGetAllEnvelopeHeights", {handle, out_buffer}), 0u);
    // Voice 2 owns the third word, at byte 8. The words at 0 and 124 belong to voices 0 and 31,
    // which never started, and so mark both ends of the table.
    EXPECT_EQ(runtime.memory().load32(out_buffer + 8), 0x7FFFu << 15);
    EXPECT_EQ(runtime.memory().load32(out_buffer), 0u);
    EXPECT_EQ(runtime.memory().load32(out_buffer + 124), 0u);
}

}  // namespace
}  // namespace zorvik::testing
