// Game frames presented to a window on lavapipe: textures still decoding
// upload with the frame, and the performance overlay reaches the window
// corner and both kinds of capture.
#include <array>
#include <fstream>
#include <iterator>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/overlay_placement.h"
#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace zorvik::gpu {
namespace {

// Paints frames in one flat colour, shows them and checks single pixels of what comes out. A frame
// is cleared in the target at the frame address, presented, written to a BMP in the test's folder
// and read back from that file. The installed counters play two parts: they supply the overlay's
// pixels, in a colour the frame does not have, and they count the waits and overlay draws that the
// tests check. A window capture has to be requested before the present that fulfils it.
constexpr u32 frame_address = 0x04000000;
constexpr u32 texture_base = 0x08100000;
constexpr u32 red = 0xFF0000FFu, green = 0xFF00FF00u;

// Counters that keep what the renderer tells them and paint the overlay in
// one colour.
class KeptCounters : public perf::Counters {
public:
    // Counts calls and ignores the duration. A kind of 13 or more is dropped, since it would index
    // past the array.
    void add_wait_time(std::uint32_t kind, std::uint64_t) override {
        if (kind < waits.size()) ++waits[kind];
    }
    void count_render_pass() override { ++render_passes; }
    void add_overlay_time(std::uint64_t) override { ++overlay_times; }
    // Writes a full overlay picture, so the buffer must hold overlay_picture_width *
    // overlay_picture_height pixels.
    void draw_overlay(std::uint32_t* pixels) override {
        std::fill(pixels, pixels + overlay_picture_width * overlay_picture_height, green);
    }
    std::array<std::uint32_t, 13> waits{};
    std::uint32_t render_passes = 0;
    std::uint32_t overlay_times = 0;
};

class FramePresentation : public vosk::testing::LiveRenderer {
protected:
    void SetUp() override {
        LiveRenderer::SetUp();
        perf::install_counters(&counters);
    }
    void TearDown() override {
        // Withdrawn before the base teardown, because the installed pointer refers to a member
        // that dies with the fixture.
        perf::install_counters(nullptr);
        LiveRenderer::TearDown();
    }
    // Clears the target of `address` to `color` in the open frame (one is
    // begun when none is).
    void fill(u32 address, u32 color) {
        auto& r = impl();
        r.begin_frame();
        // A failed assertion returns from fill alone; the calling test goes on.
        ASSERT_TRUE(r.begin_pass(address, 0));
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        // The lowest byte is red: 0xFF0000FF becomes 1, 0, 0, 1.
        for (int c = 0; c < 4; ++c) clear.clearValue.color.float32[c] = float((color >> (8 * c)) & 0xFF) / 255.0f;
        const VkClearRect rect{{{0, 0}, r.target_extent}, 0, 1};
        // This command is valid only inside a render pass, hence the begin_pass and end_pass
        // around it.
        vkCmdClearAttachments(r.command_buffer, 1, &clear, 1, &rect);
        r.end_pass();
    }
    // A pixel of a 24-bit BMP as RGBA8 with opaque alpha (rows bottom-up).
    static u32 bmp_pixel(const std::string& file, u32 x, u32 y) {
        // Little-endian read. The cast to uint8_t matters where char is signed: a byte of 0xFF
        // would otherwise widen to 0xFFFFFFFF and spoil the upper bytes.
        const auto u32_at = [&](std::size_t at) {
            return u32(std::uint8_t(file[at])) | u32(std::uint8_t(file[at + 1])) << 8 |
                   u32(std::uint8_t(file[at + 2])) << 16 | u32(std::uint8_t(file[at + 3])) << 24;
        };
        const u32 width = u32_at(18), height = u32_at(22);
        // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
        const std::size_t row = (std::size_t{width} * 3 + 3) / 4 * 4;
        // Pixel data follows 54 bytes of headers, and the top row is stored last. In a 4 by 2
        // picture, x 1, y 0 lies at 54 + 12 + 3 = 69. Nothing checks this against the file's size.
        const std::size_t at = 54 + (height - 1 - y) * row + std::size_t{x} * 3;
        return 0xFF000000u | u32(std::uint8_t(file[at + 2])) | u32(std::uint8_t(file[at + 1])) << 8 |
               u32(std::uint8_t(file[at])) << 16;
    }
    static std::string read_file(const std::filesystem::path& path) {
        // A file that cannot be opened gives an empty string, which the size checks in the overlay
        // test catch.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The window capture of one presented red frame.
    std::string captured_window(const char* name) {
        fill(frame_address, red);
        const std::filesystem::path path = folder.path() / name;
        renderer.capture_window(path);
        EXPECT_TRUE(renderer.window_capture_pending());
        renderer.present(frame_address);
        EXPECT_FALSE(renderer.window_capture_pending());
        return read_file(path);
    }

    KeptCounters counters;
};

TEST_F(FramePresentation, ATextureStillDecodingAtThePresentUploadsWithTheFrameWithoutAQueueWait) {
    use_sharp_textures();
    auto& r = impl();
    r.decode_pool = std::make_unique<DecodePool>(0);  // decoded at the submit, not before
    fill(frame_address, red);
    DrawCall draw;
    draw.through = 1;
    draw.texture.enabled = 1;
    draw.texture.address = texture_base;
    draw.texture.width = draw.texture.height = draw.texture.buffer_width = 4;
    draw.texture.format = 3;
    // Sixteen different texels, 0xFF203040 to 0xFF20304F, so a swapped or shifted one shows up.
    for (u32 i = 0; i < 16; ++i) memory.store32(texture_base + i * 4, 0xFF203040u + i);
    r.texture_for(memory, draw);
    ASSERT_EQ(r.pending_textures.size(), 1u);

    renderer.present(frame_address);
    EXPECT_TRUE(r.pending_textures.empty());
    EXPECT_FALSE(r.frame_open);
    EXPECT_EQ(r.uploads_this_frame, 1u);  // through the frame's upload command buffer
    EXPECT_EQ(counters.waits[4], 0u);     // no queue-idle wait of a synchronous upload

    std::vector<u32> want;
    for (u32 i = 0; i < 16; ++i) want.push_back(0xFF203040u + i);
    EXPECT_EQ(sample(draw, 4), want);
    EXPECT_EQ(counters.waits[4], 0u);
}

TEST_F(FramePresentation, TheOverlayIsInTheCornerOfWindowCapturesWhileItIsOn) {
    const VkExtent2D window = impl().swapchain_extent;
    OverlayPlace at;
    ASSERT_TRUE(overlay_place(window.width, window.height, at));
    ASSERT_TRUE(impl().overlay_ready);

    renderer.set_perf_overlay(false);
    std::string shot = captured_window("off.bmp");
    ASSERT_GT(shot.size(), 54u);
    EXPECT_EQ(bmp_pixel(shot, at.x0 + 1, at.y0 + 1), red);
    EXPECT_EQ(counters.overlay_times, 0u);

    renderer.set_perf_overlay(true);
    shot = captured_window("on.bmp");
    ASSERT_GT(shot.size(), 54u);
    EXPECT_EQ(bmp_pixel(shot, at.x0, at.y0), green);
    // x1 and y1 are exclusive: the last overlay pixel is one before them, and the pixels just
    // outside must still be red.
    EXPECT_EQ(bmp_pixel(shot, at.x1 - 1, at.y1 - 1), green);
    EXPECT_EQ(bmp_pixel(shot, at.x0 - 1, at.y0), red);
    EXPECT_EQ(bmp_pixel(shot, at.x1, at.y1 - 1), red);
    EXPECT_EQ(bmp_pixel(shot, at.x1 - 1, at.y1), red);
    EXPECT_EQ(bmp_pixel(shot, window.width / 2, window.height / 2), red);
    EXPECT_EQ(counters.overlay_times, 1u);
    EXPECT_GE(counters.render_passes, 2u);

    // A frame capture paints it in at the picture's size.
    const std::filesystem::path frame_path = folder.path() / "frame.bmp";
    // Nothing is drawn in between, so this is the same red picture. Its size is the target's and
    // not the window's, so the overlay's place is worked out again.
    ASSERT_TRUE(renderer.capture_frame(frame_path));
    const std::string frame = read_file(frame_path);
    const VkExtent2D picture = impl().target_extent;
    OverlayPlace in_frame;
    ASSERT_TRUE(overlay_place(picture.width, picture.height, in_frame));
    EXPECT_EQ(bmp_pixel(frame, in_frame.x0 + 1, in_frame.y0 + 1), green);
    EXPECT_EQ(bmp_pixel(frame, in_frame.x1 + 1, in_frame.y1 + 1), red);
    renderer.set_perf_overlay(false);
    // Red again without a new draw: the overlay went into the capture and not into the frame's own
    // target.
    ASSERT_TRUE(renderer.capture_frame(frame_path));
    EXPECT_EQ(bmp_pixel(read_file(frame_path), in_frame.x0 + 1, in_frame.y0 + 1), red);
}

}  // namespace
}  // namespace zorvik::gpu
