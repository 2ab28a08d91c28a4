// The display module: its stored fields, the flip-time grid and which frames
// the processor drew, and the frame hook without a renderer.
#include "profiles/zorvik/hle/media/display_module.h"

#include <gtest/gtest.h>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {
namespace {

TEST(FlipTime, FlipsTwoOrThreeVblanksLaterLandOnTheGridOfTheLastOne) {
    constexpr u64 p = 1'000'000;
    struct Case {
        u64 t, want;
    };
    const Case cases[] = {
        {p + 33366, p + 33366},   {p + 50049, p + 33366}, {p + 66732, p + 66732},
        {p + 100097, p + 66732},  {p + 100098, p + 100098},  // four VBlanks: its own time
        {p + 116781, p + 116781},  // between the fourth and fifth VBlank: its own time
        {p + 16683, p + 16683},   {p + 33365, p + 33365},  // one VBlank: its own time
        {p, p},
    };
    for (const Case& c : cases) EXPECT_EQ(snap_flip_time(p, c.t), c.want) << c.t - p;
    EXPECT_EQ(snap_flip_time(std::nullopt, p + 50049), p + 50049);  // the first flip keeps its time

    // A run of flips at a steady two and a half VBlanks stays on the grid.
    std::optional<u64> last;
    const u64 flips[] = {p, p + 41708, p + 83415, p + 125123};
    const u64 want[] = {p, p + 33366, p + 66732, p + 100098};
    for (int i = 0; i < 4; ++i) {
        last = snap_flip_time(last, flips[i]);
        EXPECT_EQ(*last, want[i]) << i;
    }
}

TEST(FrameUpload, OnlyFramesInMainRamInTheWordFormatAreUploaded) {
    struct Case {
        u32 stored;
        u32 format;
        u32 address;
        bool uploaded;
    };
    const Case cases[] = {
        {0x00000000, 3, 0x04000000, false},  // a VRAM offset
        {0x00088000, 3, 0x04088000, false},
        {0x04000000, 3, 0x04000000, false},
        {0x44000000, 3, 0x44000000, false},  // VRAM through the uncached mirror
        {0x09000000, 3, 0x09000000, true},
        {0x09000000, 1, 0x09000000, false},
        {0x09000000, 0, 0x09000000, false},
        {0x49000000, 3, 0x49000000, true},
    };
    for (const Case& c : cases) {
        const u32 address = shown_frame_address(c.stored);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(processor_drawn_frame(address, c.format), c.uploaded) << std::hex << c.stored << " " << c.format;
    }
}

class DisplayModuleTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        register_display(registrar);
    }
};

TEST_F(DisplayModuleTest, StoresTheModeAndTheFrameBufferAndRunsHeadless) {
    EXPECT_EQ(invoke("sceDisplay", "sceDisplaySetMode", {0, 480, 272}), 0u);
    EXPECT_EQ(invoke("sceDisplay", "sceDisplaySetFrameBuf", {0x00088000, 512, 3, 1}), 0u);
    const MediaState& media = media_state();
    EXPECT_EQ(media.display_mode, 0u);
    EXPECT_EQ(media.display_width, 480u);
    EXPECT_EQ(media.display_height, 272u);
    EXPECT_EQ(media.frame_buffer_address, 0x00088000u);
    EXPECT_EQ(media.frame_buffer_width, 512u);
    EXPECT_EQ(media.pixel_format, 3u);
    EXPECT_EQ(active_renderer(), nullptr);
    EXPECT_FALSE(runtime.stopped());
}

}  // namespace
}  // namespace zorvik::testing
