#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/mpeg_module.h"
#include "profiles/zorvik/hle/media/picture_store.h"
#include "runtime/translated/import_stubs.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/profiles/zorvik/hle/media/movies/clip_encoder.h"
#include "tests/profiles/zorvik/hle/media/movies/psmf_muxer.h"
#include "tests/profiles/zorvik/hle/media/sound/atrac_wave_builder.h"

namespace zorvik::testing {
namespace {

using movies::Bytes;

constexpr u32 no_context = 0x806101fe;
// Returned by the unit getters once nothing more can be cut from the stream.
constexpr u32 no_unit = 0x80618001;
constexpr u32 handle = 0x08B20000;
constexpr u32 work = 0x08B30000;
constexpr u32 record = 0x08B10000;
constexpr u32 au = 0x08B40000;
constexpr u32 outs = 0x08B50000;  // flag, pointers to buffers, detail
constexpr u32 header = 0x08B60000;
// The gap up to frame_buffer is 2 MiB, room for 1024 packs of 2048 bytes; the largest ring here
// has 256.
constexpr u32 ring_data = 0x08C00000;
constexpr u32 frame_buffer = 0x08E00000;
constexpr u32 ycbcr = 0x08F00000;
constexpr u32 pcm = 0x08F80000;
constexpr u32 callback = 0x08A80000;

class MpegModuleTest : public HleCallTest {
protected:
    void SetUp() override {
        // The base set-up comes first, and the module is then registered on the fixture's runtime.
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        register_mpeg(registrar);
    }
    u32 mpeg(const std::string& name, std::initializer_list<u32> args) { return invoke("sceMpeg", name, args); }
    u32 word(u32 address) { return runtime.memory().load32(address); }
    void put_word(u32 address, u32 value) { runtime.memory().store32(address, value); }
    void put_bytes(u32 address, std::span<const std::uint8_t> bytes) { runtime.memory().copy_in(address, bytes); }

    // The import stub of a function, for guest code that calls it.
    u32 stub(const std::string& module, const std::string& name) {
        const u32 n = nid(module, name);
        for (const kestle::ImportStub& s : kestle::import_stubs()) {
            if (s.module == module && s.nid == n) return s.address;
        }
        // ADD_FAILURE doesn't stop the test: the caller goes on with address 0, but the test is
        // marked as failed.
        ADD_FAILURE() << "no stub for " << name;
        return 0;
    }

    // A movie in the ring: header examined, context created over a ring of
    // `capacity` packs holding every pack of the file.
    void load_movie(const Bytes& file, u32 capacity = 128) {
        put_bytes(header, std::span(file).first(2048));
        // An ASSERT here leaves only load_movie. The calling test carries on, so the first failure
        // reported is the one to look at.
        ASSERT_EQ(mpeg("sceMpegRingbufferConstruct", {record, capacity, ring_data, capacity * 2048, callback, 0x77}),
                  0u);
        ASSERT_EQ(mpeg("sceMpegQueryStreamOffset", {handle, header, outs}), 0u);  // before the context exists
        EXPECT_EQ(word(outs), 2048u);
        // 65536 is the smallest work area accepted; the error test shows 65535 being refused.
        ASSERT_EQ(mpeg("sceMpegCreate", {handle, work, 65536, record, 0, 0, 0}), 0u);
        const auto packs = movies::packs_of(file);
        // Pack i goes to slot i with no wrapping, so a longer file would write past the ring's
        // data area.
        ASSERT_LE(packs.size(), capacity);
        for (std::size_t i = 0; i < packs.size(); ++i) put_bytes(ring_data + static_cast<u32>(i) * 2048, packs[i]);
        // Offset 8 is the write index and offset 12 the number of filled packs. With 128 packs in
        // a ring of 128 the index wraps to 0, and only the count tells full from empty.
        put_word(record + 8, static_cast<u32>(packs.size()) % capacity);
        put_word(record + 12, static_cast<u32>(packs.size()));
    }

    std::vector<movies::StampedUnit> load_clip(bool b_frames, std::vector<movies::StampedUnit> audio = {}) {
        movies::ClipOptions options;
        options.b_frames = b_frames;
        // The audio test counts on these six frames when it expects six video units.
        options.frames = 6;
        std::vector<movies::StampedUnit> coded = movies::encode_clip(options);
        load_movie(movies::mux_psmf(coded, audio));
        return coded;
    }
};

TEST_F(MpegModuleTest, RingPutWrappingAroundTheEndCallsTheCallbackTwice) {
    // Three 256-pack rings, empty, write index 200, each with a put of 300.
    // The callback argument picks the answer: every pack asked for, six
    // fewer, or a failure.
    constexpr u32 full = 0x77, short_by_six = 0x78, failing = 0x79;
    std::vector<std::string> calls;
    // Guest arguments arrive in a0 to a3: destination address, pack count and the argument given
    // at construction. The answer goes into v0, and setting pc to ra returns to the caller.
    code(callback, [&](Runtime&, AllegrexContext& ctx) {
        calls.push_back(kestle::hex32(ctx.gpr[a0]) + " " + std::to_string(ctx.gpr[a1]) + " " +
                        kestle::hex32(ctx.gpr[a2]));
        EXPECT_EQ(ctx.gpr[a3], 0u);
        const u32 asked = ctx.gpr[a1];
        ctx.gpr[v0] = ctx.gpr[a2] == full ? asked : ctx.gpr[a2] == short_by_six ? asked - 6 : 0x80001234u;
        ctx.pc = ctx.gpr[ra];
    });
    // The three records share one data area. That works because the callback writes no packs and
    // only the records are compared.
    const u32 records[] = {record, record + 0x100, record + 0x200};
    const u32 arguments[] = {full, short_by_six, failing};
    std::vector<Step> steps;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(mpeg("sceMpegRingbufferConstruct", {records[i], 256, ring_data, 256 * 2048, callback, arguments[i]}),
                  0u);
        // Read and write index move together, so the ring stays empty but has only 56 slots left
        // before its end.
        put_word(records[i] + 8, 200);
        put_word(records[i] + 4, 200);
        // The puts run as steps of a guest program, whose results end up in log in the order of
        // the steps.
        steps.push_back({stub("sceMpeg", "sceMpegRingbufferPut"), {records[i], 300}});
    }
    constexpr u32 loader = 0x08A00000;
    program("L", loader, steps, true);
    run_from_loader(loader);
    EXPECT_EQ(runtime.stop_reason(), "done: L");
    // 56 slots at index 200, then 200 from slot 0; a short answer ends the put.
    EXPECT_EQ(calls, (std::vector<std::string>{"0x08C64000 56 0x00000077", "0x08C00000 200 0x00000077",
                                               "0x08C64000 56 0x00000078", "0x08C64000 56 0x00000079"}));
    // The put of 300 is capped at the 256 free slots; the short answer counts as 56 - 6 = 50; the
    // callback's error code is passed on as the result.
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000100", "L2=0x00000032", "L3=0x80001234"}));
    // 200 + 256 wraps round to 200 again.
    EXPECT_EQ(word(record + 8), 200u);
    EXPECT_EQ(word(record + 12), 256u);
    EXPECT_EQ(word(record + 0x108), 250u);
    EXPECT_EQ(word(record + 0x10C), 50u);
    // After a failed callback neither the index nor the count has moved.
    EXPECT_EQ(word(record + 0x208), 200u);
    EXPECT_EQ(word(record + 0x20C), 0u);
    EXPECT_EQ(mpeg("sceMpegRingbufferAvailableSize", {record}), 0u);
    // 256 slots less the 50 filled.
    EXPECT_EQ(mpeg("sceMpegRingbufferAvailableSize", {record + 0x100}), 206u);
    // Each pack takes 2152 bytes: 2048 of data and 104 on top.
    EXPECT_EQ(mpeg("sceMpegRingbufferQueryMemSize", {10}), 21520u);
    // The record as constructed.
    EXPECT_EQ(word(record + 16), 2048u);
    EXPECT_EQ(word(record + 20), ring_data);
    EXPECT_EQ(word(record + 24), callback);
    // Offset 32 holds the address just past the data area.
    EXPECT_EQ(word(record + 32), ring_data + 256 * 2048);
}

TEST_F(MpegModuleTest, PlaysAMovieToItsEndAndWritesRgbaFrames) {
    const std::vector<movies::StampedUnit> coded = load_clip(false);
    EXPECT_TRUE(mpeg_active());
    // The handle word points into the caller's work area, and the ring record gets a link back to
    // the handle.
    EXPECT_EQ(word(handle), work + 48);
    EXPECT_EQ(word(record + 40), handle);
    const u32 stream = mpeg("sceMpegRegistStream", {handle, 0, 0});
    EXPECT_EQ(stream, work + 256);
    // Each registration gets the next 16-byte slot of the work area.
    EXPECT_EQ(mpeg("sceMpegRegistStream", {handle, 1, 0}), work + 256 + 16);
    ASSERT_EQ(mpeg("sceMpegInitAu", {handle, 0x1234, au}), 0u);
    EXPECT_EQ(word(au), 0xFFFFFFFFu);
    EXPECT_EQ(word(au + 16), 0x1234u);

    // The decode call takes the address of a pointer to the buffer, not the buffer itself.
    put_word(outs + 4, frame_buffer);
    // Clearing 272 rows of 512 pixels lets the checks below tell written pixels from untouched
    // ones: the former have an alpha of 0xFF.
    runtime.memory().zero(frame_buffer, 512 * 4 * 272);
    for (std::size_t i = 0; i < coded.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(mpeg("sceMpegGetAvcAu", {handle, stream, au, outs + 8}), 0u);
        EXPECT_EQ(word(outs + 8), 1u);
        // In the unit record, offset 4 is the low word of the PTS, 12 that of the DTS, 16 the
        // value given to InitAu and 20 the size in bytes.
        EXPECT_EQ(word(au + 4), static_cast<u32>(coded[i].pts));
        EXPECT_EQ(word(au + 12), static_cast<u32>(coded[i].dts));
        EXPECT_EQ(word(au + 20), coded[i].data.size());
        EXPECT_EQ(word(au + 16), 0x1234u);  // left alone
        // A marker that is neither 0 nor 1, so a call that fails to write the flag is noticed.
        put_word(outs, 0xAAAA);
        // Width 0: rows of 512 pixels.
        ASSERT_EQ(mpeg("sceMpegAvcDecode", {handle, au, 0, outs + 4, outs}), 0u);
        // Without B-frames nothing is reordered, so every unit gives its picture at once.
        EXPECT_EQ(word(outs), 1u);
    }
    // The header's pack count reached: the last unit came out, and then the end.
    EXPECT_EQ(word(record + 12), 0u);
    EXPECT_EQ(mpeg("sceMpegGetAvcAu", {handle, stream, au, 0}), no_unit);
    put_word(outs, 0xAAAA);
    EXPECT_EQ(mpeg("sceMpegAvcDecode", {handle, au, 0, outs + 4, outs}), 0u);
    EXPECT_EQ(word(outs), 0u);  // no pending unit: no picture

    // The last picture: row 1 starts 2048 bytes in, the columns past 480 are
    // untouched, and the level is the last frame's.
    EXPECT_EQ(word(frame_buffer) >> 24, 0xFFu);
    EXPECT_EQ(word(frame_buffer + 2048) >> 24, 0xFFu);
    EXPECT_EQ(word(frame_buffer + 479 * 4) >> 24, 0xFFu);
    EXPECT_EQ(word(frame_buffer + 480 * 4), 0u);
    EXPECT_EQ(word(frame_buffer + 271 * 2048 + 479 * 4) >> 24, 0xFFu);
    EXPECT_EQ(word(frame_buffer + 272 * 2048), 0u);
    ASSERT_EQ(mpeg("sceMpegAvcDecodeDetail", {handle, outs + 16}), 0u);
    // The detail block starts at outs + 16: the picture count is at offset 4, the width at 8 and
    // the height at 12.
    EXPECT_EQ(word(outs + 20), coded.size());
    EXPECT_EQ(word(outs + 24), 480u);
    EXPECT_EQ(word(outs + 28), 272u);

    EXPECT_EQ(mpeg("sceMpegDelete", {handle}), 0u);
    EXPECT_FALSE(mpeg_active());
    // The deleted handle now answers as one without a context, no longer as a stream at its end.
    EXPECT_EQ(mpeg("sceMpegGetAvcAu", {handle, stream, au, 0}), no_context);
}

TEST_F(MpegModuleTest, YCbCrPicturesDrainAndConvertThroughTheStore) {
    const std::vector<movies::StampedUnit> coded = load_clip(true);
    put_word(outs + 4, ycbcr);
    u32 pictures = 0;
    // The loop ends on any non-zero result; here the stream has run out of units.
    while (mpeg("sceMpegGetAvcAu", {handle, 0, au, 0}) == 0) {
        ASSERT_EQ(mpeg("sceMpegAvcDecodeYCbCr", {handle, au, outs + 4, outs}), 0u);
        pictures += word(outs);
    }
    // B-frames are held back: the rest come out when decoding stops.
    EXPECT_LT(pictures, coded.size());
    for (;;) {
        // Each call hands out at most one held picture, and a flag of 0 means that none are left.
        ASSERT_EQ(mpeg("sceMpegAvcDecodeStopYCbCr", {handle, outs + 4, outs}), 0u);
        if (word(outs) == 0) break;
        pictures += 1;
    }
    EXPECT_EQ(pictures, coded.size());
    const auto stored = movie::find_picture(ycbcr);
    ASSERT_TRUE(stored.has_value());
    // In guest memory the Cb plane follows the 480 * 272 luma bytes directly, and it must match
    // the picture kept in the store.
    EXPECT_EQ(runtime.memory().load8(ycbcr + 480 * 272 + 5), stored->cb[5]);
    // The last picture shown is the last frame.
    const int level = movies::frame_level(static_cast<int>(coded.size()) - 1);
    // The tolerance covers the painted ripple of 6 either way plus coding loss. With six frames
    // the expected level is 40 + 8 * 5 = 80.
    EXPECT_NEAR(runtime.memory().load8(ycbcr + 100 * 480 + 100), level, 12);

    // A picture takes 195840 bytes, so steps of 0x40000 (262144) keep the copies apart.
    constexpr u32 copy = ycbcr + 0x40000;
    EXPECT_EQ(mpeg("sceMpegAvcConvertToYuv420", {0, copy, ycbcr, 0}), 0u);
    ASSERT_TRUE(movie::find_picture(copy).has_value());
    // The store looks pictures up by exact address: one byte off finds none, and the call still
    // returns 0 without creating a copy.
    EXPECT_EQ(mpeg("sceMpegAvcConvertToYuv420", {0, copy + 0x40000, ycbcr + 1, 0}), 0u);
    EXPECT_FALSE(movie::find_picture(copy + 0x40000).has_value());

    // sceJpegCsc: a 100 × 50 corner at a buffer width of 128; a buffer width
    // below the width asked for writes nothing.
    runtime.memory().zero(frame_buffer, 128 * 4 * 60);
    // The size is packed as width in the upper half and height in the lower. A buffer width of 99
    // is one short of 100.
    EXPECT_EQ(invoke("sceJpeg", "sceJpegCsc", {frame_buffer, copy, (100u << 16) | 50u, 99, 0}), 0u);
    EXPECT_EQ(word(frame_buffer), 0u);
    EXPECT_EQ(invoke("sceJpeg", "sceJpegCsc", {frame_buffer, copy, (100u << 16) | 50u, 128, 0}), 0u);
    EXPECT_EQ(word(frame_buffer + 99 * 4) >> 24, 0xFFu);
    EXPECT_EQ(word(frame_buffer + 100 * 4), 0u);
    // Rows are 128 * 4 = 512 bytes apart, so this is the last pixel of the last row, and the check
    // below is the first one under it.
    EXPECT_EQ(word(frame_buffer + 49 * 512 + 99 * 4) >> 24, 0xFFu);
    EXPECT_EQ(word(frame_buffer + 50 * 512), 0u);
    EXPECT_EQ(invoke("sceJpeg", "sceJpegCsc", {frame_buffer, 0x1234, (100u << 16) | 50u, 128, 0}), 0u);
}

TEST_F(MpegModuleTest, SecondUnitReplacesAnUndecodedOne) {
    const std::vector<movies::StampedUnit> coded = load_clip(false);
    ASSERT_EQ(mpeg("sceMpegGetAvcAu", {handle, 0, au, 0}), 0u);
    ASSERT_EQ(mpeg("sceMpegGetAvcAu", {handle, 0, au, 0}), 0u);
    // The record describes the second unit; the first was never decoded.
    EXPECT_EQ(word(au + 20), coded[1].data.size());
    put_word(outs + 4, frame_buffer);
    // Unit 1 alone is a P-frame without its reference: whatever the decoder
    // makes of it, the call succeeds and counts at most one picture.
    ASSERT_EQ(mpeg("sceMpegAvcDecode", {handle, au, 512, outs + 4, outs}), 0u);
    EXPECT_LE(word(outs), 1u);
    // Flushing restarts the demuxer: what it held is gone, packs already read stay read.
    const u32 available = word(record + 12);
    EXPECT_EQ(mpeg("sceMpegFlushAllStream", {handle}), 0u);
    EXPECT_EQ(word(record + 12), available);
}

TEST_F(MpegModuleTest, MovieAudioDecodesThroughTheAtracDecoder) {
    std::string frame = silent_atrac3plus_frame(2);
    // Frames are padded to 0x230 = 560 bytes, the size that the unit record must report later.
    frame.resize(0x230, '\0');
    const movies::Bytes unit = movies::audio_unit(
        std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), 2);
    // The second unit carries no stamp, so its time has to be derived from the first.
    std::vector<movies::StampedUnit> audio = {{unit, 90000, 90000}, {unit, -1, -1}};
    load_clip(false, audio);
    u32 sizes[2] = {};
    ASSERT_EQ(mpeg("sceMpegQueryAtracEsSize", {handle, outs, outs + 4}), 0u);
    EXPECT_EQ(word(outs), 2112u);
    // 8192 bytes are 2048 samples of two 16-bit channels.
    EXPECT_EQ(word(outs + 4), 8192u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        put_word(outs, 0xAAAA);
        ASSERT_EQ(mpeg("sceMpegGetAtracAu", {handle, 0, au, outs}), 0u);
        EXPECT_EQ(word(outs), 0u);
        // 2048 samples at 44100 Hz last 4179 ticks of 90 kHz, rounded down.
        EXPECT_EQ(word(au + 4), i == 0 ? 90000u : 90000u + 4179u);
        sizes[i] = word(au + 20);
        runtime.memory().store32(pcm, 0x55555555);
        // Markers in the first and last word of the 8192-byte output. Silence must turn both into
        // 0, which shows that the decoder filled the buffer to its end.
        runtime.memory().store32(pcm + 8188, 0x55555555);
        ASSERT_EQ(mpeg("sceMpegAtracDecode", {handle, au, pcm, 0}), 0u);
        EXPECT_EQ(word(pcm), 0u);
        EXPECT_EQ(word(pcm + 8188), 0u);
    }
    EXPECT_EQ(sizes[0], 0x230u);
    // Video units collected meanwhile are all still there.
    u32 video = 0;
    while (mpeg("sceMpegGetAvcAu", {handle, 0, au, 0}) == 0) ++video;
    EXPECT_EQ(video, 6u);
    EXPECT_EQ(mpeg("sceMpegGetAtracAu", {handle, 0, au, 0}), no_unit);
}

TEST_F(MpegModuleTest, ErrorsOfCreateQueriesAndUnknownHandles) {
    // Too small a work area creates nothing.
    EXPECT_EQ(mpeg("sceMpegCreate", {handle, work, 65535, 0, 0, 0, 0}), 0x80610022u);
    EXPECT_FALSE(mpeg_active());
    EXPECT_EQ(mpeg("sceMpegQueryMemSize", {0}), 65536u);

    // Not a PSMF header; a stream size that is not whole packs.
    put_bytes(header, Bytes{'P', 'S', 'M', 'X'});
    put_word(outs, 0xAAAA);
    EXPECT_EQ(mpeg("sceMpegQueryStreamOffset", {handle, header, outs}), no_context);
    // A refused header clears the offset, whereas a refused stream size below leaves its output
    // alone.
    EXPECT_EQ(word(outs), 0u);
    // Sizes in the header are big-endian: the offset at byte 8 is 0x800, and the stream size at
    // byte 12 is 0x1001, one byte over two packs.
    put_bytes(header, Bytes{'P', 'S', 'M', 'F', '0', '0', '1', '5', 0, 0, 8, 0, 0, 0, 0x10, 0x01});
    put_word(outs, 0xAAAA);
    EXPECT_EQ(mpeg("sceMpegQueryStreamSize", {header, outs}), no_context);
    EXPECT_EQ(word(outs), 0xAAAAu);
    put_bytes(header + 12, Bytes{0, 0, 0x10, 0x00});
    EXPECT_EQ(mpeg("sceMpegQueryStreamSize", {header, outs}), 0u);
    EXPECT_EQ(word(outs), 0x1000u);
    EXPECT_EQ(mpeg("sceMpegAvcQueryYCbCrSize", {handle, 0, 480, 272, outs}), 0u);
    // Six bytes for each 2 x 2 block of pixels, four luma and two chroma, plus 128: 195968 in all.
    EXPECT_EQ(word(outs), 136u * 240u * 6u + 128u);

    // A handle never created.
    struct Call {
        const char* name;
        u32 result;
    };
    // Calls that fetch or decode report the missing context; registering, flushing, querying
    // details and deleting return 0 even so.
    for (const Call& c : {Call{"sceMpegGetAvcAu", no_context}, Call{"sceMpegGetAtracAu", no_context},
                          Call{"sceMpegAvcDecode", no_context}, Call{"sceMpegAvcDecodeYCbCr", no_context},
                          Call{"sceMpegAvcDecodeStopYCbCr", no_context}, Call{"sceMpegAtracDecode", no_context},
                          Call{"sceMpegRegistStream", 0}, Call{"sceMpegUnRegistStream", 0},
                          Call{"sceMpegFlushAllStream", 0}, Call{"sceMpegAvcDecodeDetail", 0},
                          Call{"sceMpegDelete", 0}}) {
        EXPECT_EQ(mpeg(c.name, {0x08B70000, outs, outs, outs, outs}), c.result) << c.name;
    }
}

TEST_F(MpegModuleTest, TraceLinesShowTheArgumentsResultAndDetail) {
    setenv("ZORVIK_TRACE_MPEG", "", 1);
    ::testing::internal::CaptureStderr();
    // Two arguments are passed but the trace shows one: a line lists only those the function
    // takes.
    mpeg("sceMpegQueryMemSize", {0x10, 0x20});
    mpeg("sceMpegCreate", {handle, work, 0x100, 0, 0xA, 0xB, 0xC});
    mpeg("sceMpegGetAvcAu", {0x08B70000, 1, 2, 3});
    put_bytes(header, Bytes{'P', 'S', 'M', 'F', '0', '0', '1', '5', 0, 0, 8, 0, 0, 0, 0x10, 0x00});
    mpeg("sceMpegQueryStreamOffset", {handle, header, outs});
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Unset again so that later tests in the same process run without the trace.
    unsetenv("ZORVIK_TRACE_MPEG");
    EXPECT_NE(err.find("[mpeg] sceMpegQueryMemSize(0x00000010) -> 0x00010000\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[mpeg] sceMpegCreate(0x08B20000, 0x08B30000, 0x00000100, 0x00000000, 0x0000000A, "
                       "0x0000000B, 0x0000000C) -> 0x80610022\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[mpeg] sceMpegGetAvcAu(0x08B70000, 0x00000001, 0x00000002, 0x00000003) -> 0x806101FE\n"),
              std::string::npos)
        << err;
    // Details of a call follow its result on the same line.
    EXPECT_NE(err.find("[mpeg] sceMpegQueryStreamOffset(0x08B20000, 0x08B60000, 0x08B50000) -> 0x00000000 "
                       "offset=2048\n"),
              std::string::npos)
        << err;
}

// Built on the base fixture, because MpegModuleTest would already have registered the full module.
TEST_F(HleCallTest, WithoutDecodersTheMovieIsReportedFinished) {
    HleRegistrar registrar(runtime);
    register_movie_skip(registrar);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(invoke("sceMpeg", "sceMpegInit"), 0u);
    EXPECT_EQ(invoke("sceMpeg", "sceMpegGetAvcAu", {handle}), no_unit);
    EXPECT_EQ(invoke("sceMpeg", "sceMpegAvcDecode", {handle}), no_unit);
    EXPECT_EQ(invoke("sceMpeg", "sceMpegRingbufferDestruct", {record}), 0u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "[mpeg] built without FFmpeg; reporting the stream as finished\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos);  // once
    EXPECT_FALSE(registrar.bound("sceMpeg", nid("sceMpeg", "sceMpegCreate")));
}

}  // namespace
}  // namespace zorvik::testing
