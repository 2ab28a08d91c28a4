// Frames into guest memory and back on a live renderer: the write-back a flip
// later, the read-back a block transfer waits for, processor-drawn frames.
#include <cstdlib>

#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace zorvik::gpu {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr u32 vram = 0x04000000;

class FrameWriteback : public vosk::testing::LiveRenderer {
protected:
    // Draws a full-target colour into the target at `address`, as a frame's
    // first draw would (the guest words sampled as drawing starts).
    Target& draw_colour(u32 address, u32 format, float r, float g, float b) {
        auto& impl = this->impl();
        impl.begin_frame();
        EXPECT_TRUE(impl.begin_pass(address, 0));
        Target& target = impl.targets.at(address);
        target.stride = 512;
        target.format = format;
        impl.snapshot_guest_words(memory, address, target);
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clear.clearValue.color = {{r, g, b, 1.0f}};
        const VkClearRect rect{{{0, 0}, impl.target_extent}, 0, 1};
        vkCmdClearAttachments(impl.command_buffer, 1, &clear, 1, &rect);
        impl.end_pass();
        return target;
    }
    void submit() {
        std::string error;
        ASSERT_TRUE(impl().submit_frame(error)) << error;
    }
};

TEST_F(FrameWriteback, AfterTwoFlipsTheGuestFrameBufferHoldsTheDrawnColour) {
    auto& r = impl();
    draw_colour(vram, 0, 1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(r.record_writeback(vram));
    EXPECT_THAT(take_output(), ContainsRegex("\\[render\\] frame write-back in memory type [0-9]+ \\(host "
                                             "(un)?cached, (not )?coherent\\)\n"));
    submit();
    renderer.write_back_frame(memory);  // the first flip: nothing collected yet
    EXPECT_EQ(memory.load16(vram), 0u);

    draw_colour(vram, 0, 0.0f, 0.0f, 1.0f);
    renderer.write_back_frame(memory);  // the second: the frame before is stored
    for (u32 y : {0u, 135u, 271u}) {
        for (u32 x : {0u, 240u, 479u}) EXPECT_EQ(memory.load16(vram + (y * 512 + x) * 2), 0x001Fu) << x << "," << y;
        EXPECT_EQ(memory.load16(vram + (y * 512 + 480) * 2), 0u);  // past the visible width
    }
    // The sample now shows what the renderer itself wrote.
    EXPECT_EQ(r.targets.at(vram).guest_words.front(), 0x001F001Fu);
    ASSERT_TRUE(r.record_writeback(vram));
    submit();
}

TEST_F(FrameWriteback, OnlyWholeVramTargetsAreWrittenBack) {
    auto& r = impl();
    Target& narrow = draw_colour(vram, 3, 1.0f, 1.0f, 1.0f);
    narrow.stride = 479;
    EXPECT_FALSE(r.record_writeback(vram));
    narrow.stride = 512;
    narrow.guest_words.clear();  // not drawn since a processor-drawn frame
    EXPECT_FALSE(r.record_writeback(vram));
    impl().snapshot_guest_words(memory, vram, narrow);
    EXPECT_FALSE(r.record_writeback(vram | 0x40000000));  // the exact address only
    EXPECT_FALSE(r.frame_slots[r.slot].writeback.pending);
    EXPECT_TRUE(r.record_writeback(vram));
    submit();
    // A stride of exactly 480 is a whole frame, and is stored as one: its
    // rows follow each other without a gap.
    Target& exact = draw_colour(vram, 3, 0.0f, 0.0f, 1.0f);
    exact.stride = 480;
    impl().snapshot_guest_words(memory, vram, exact);
    EXPECT_TRUE(r.record_writeback(vram));
    EXPECT_TRUE(r.frame_slots[r.slot].writeback.pending);
    EXPECT_EQ(r.frame_slots[r.slot].writeback.stride, 480u);
    submit();
    renderer.write_back_frame(memory);
    draw_colour(vram, 3, 0.0f, 1.0f, 0.0f);
    renderer.write_back_frame(memory);
    for (const u32 pixel : {0u, 479u, 480u, 135u * 480u + 240u, 271u * 480u + 479u}) {
        EXPECT_EQ(memory.load32(vram + pixel * 4), 0xFFFF0000u) << "pixel " << pixel;
    }
}

TEST_F(FrameWriteback, ABlockTransferReadsTheFrameBackFirst) {
    setenv("ZORVIK_TRACE_FB_TEXTURES", "1", 1);
    auto& r = impl();
    draw_colour(vram, 3, 0.0f, 1.0f, 0.0f);
    take_output();
    renderer.read_back_framebuffer(0x08000000, memory);  // no target there
    EXPECT_THAT(take_output(), Not(HasSubstr("back for a block transfer")));

    // A source inside the frame, through the VRAM mirror.
    renderer.read_back_framebuffer(0x44000000 + 100 * 2048 + 64, memory);
    EXPECT_THAT(take_output(), ContainsRegex("\\[fbtex\\] frame [0-9]+ read framebuffer 0x4000000 back for a "
                                             "block transfer\n"));
    EXPECT_EQ(memory.load32(vram), 0xFF00FF00u);
    EXPECT_EQ(memory.load32(vram + (271 * 512 + 479) * 4), 0xFF00FF00u);
    EXPECT_FALSE(r.frame_slots[r.slot].writeback.pending);
    // The frame goes on and draws again.
    ASSERT_TRUE(r.frame_open);
    ASSERT_TRUE(r.begin_pass(vram, 0));
    r.end_pass();
    submit();
}

TEST_F(FrameWriteback, AProcessorDrawnFrameInFillAspectGetsSideBars) {
    auto& r = impl();
    r.target_extent = {960, 272};  // twice as wide as the screen's shape; targets made from now on
    std::vector<u8> frame(512 * 272 * 4);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = 0xFF;      // red
        frame[i + 3] = 0xFF;  // opaque
    }
    renderer.upload_frame(0x09000000, frame.data(), 480, 272, 479);  // a stride below the width: nothing
    EXPECT_FALSE(r.frame_open);

    for (u32 aspect : {2u, 0u}) {
        const u32 address = aspect == 2 ? 0x09000000 : 0x09200000;
        r.aspect = aspect;
        renderer.upload_frame(address, frame.data(), 480, 272, 512);
        EXPECT_EQ(r.uploaded_frame, address);
        EXPECT_EQ(r.targets.at(address).uploaded_frames, 1u);
        EXPECT_TRUE(r.targets.at(address).guest_words.empty());
        submit();
        std::vector<u32> pixels;
        std::string error;
        ASSERT_TRUE(r.read_image(r.targets.at(address).color_image, r.target_extent, pixels, error)) << error;
        const u32 side = aspect == 2 ? 0xFF000000u : 0xFF0000FFu;
        EXPECT_EQ(pixels[136 * 960 + 100], side) << "aspect " << aspect;
        EXPECT_EQ(pixels[136 * 960 + 900], side) << "aspect " << aspect;
        EXPECT_EQ(pixels[136 * 960 + 480], 0xFF0000FFu) << "aspect " << aspect;
        EXPECT_EQ(pixels[0 * 960 + 300], 0xFF0000FFu) << "aspect " << aspect;
    }
}

}  // namespace
}  // namespace zorvik::gpu
