// The render targets follow the window on a live renderer: a wanted size
// must settle before the targets are remade, a setting change remakes them at
// once, a remade target keeps its picture, and shutdown leaves nothing behind.
#include <SDL3/SDL.h>

#include <string>

#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace vosk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint32_t green = 0xFF00FF00u;
constexpr std::uint32_t frame_address = 0x04000000;

class WindowFollow : public LiveRenderer {
protected:
    // A frame that clears the target of `frame_address` to green.
    void draw_green() {
        auto& r = impl();
        r.begin_frame();
        ASSERT_TRUE(r.begin_pass(frame_address, 0));
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clear.clearValue.color = {{0.0f, 1.0f, 0.0f, 1.0f}};
        const VkClearRect rect{{{0, 0}, r.target_extent}, 0, 1};
        vkCmdClearAttachments(r.command_buffer, 1, &clear, 1, &rect);
        r.end_pass();
        std::string error;
        ASSERT_TRUE(r.submit_frame(error)) << error;
    }
    void follow_with_picture(std::uint32_t width, std::uint32_t height) {
        impl().picture_rect.extent = {width, height};
        impl().follow_window();
    }
    VkExtent2D extent() { return impl().target_extent; }
};

TEST_F(WindowFollow, ANewSizeWaitsForTwelveCallsAndKeepsThePicture) {
    auto& r = impl();
    r.internal_scale = 0;
    draw_green();
    const VkExtent2D before = extent();
    take_output();
    // A window being dragged: the wanted size changes on every call.
    for (int i = 0; i < 30; ++i) follow_with_picture(i % 2 ? 1000 : 1920, i % 2 ? 600 : 1080);
    EXPECT_EQ(extent().width, before.width);
    for (int i = 0; i < 11; ++i) follow_with_picture(1920, 1080);
    EXPECT_EQ(extent().width, before.width) << "resized before the size settled";
    EXPECT_THAT(take_output(), Not(HasSubstr("internal resolution")));
    follow_with_picture(1920, 1080);
    EXPECT_EQ(extent().width, 1920u);
    EXPECT_EQ(extent().height, 1088u);
    EXPECT_EQ(take_output(), "[render] internal resolution 1920x1088\n");

    // The target was remade at the new size with its picture.
    ASSERT_EQ(r.targets.count(frame_address), 1u);
    const zorvik::gpu::Target& target = r.targets.at(frame_address);
    EXPECT_TRUE(target.layouts_ready);
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(r.read_image(target.color_image, extent(), pixels, error)) << error;
    ASSERT_EQ(pixels.size(), std::size_t{1920} * 1088);
    EXPECT_EQ(pixels[0], green);
    EXPECT_EQ(pixels[pixels.size() / 2 + 960], green);
    EXPECT_EQ(pixels.back(), green);

    // The same size again: nothing is pending any more.
    follow_with_picture(1920, 1080);
    EXPECT_EQ(r.pending_frames, 0u);
    EXPECT_EQ(take_output(), "");
}

TEST_F(WindowFollow, ASettingResizesAtOnceAndAHeldPictureWaitsForOne) {
    auto& r = impl();
    r.picture_rect.extent = {1000, 600};
    take_output();
    renderer.set_internal_scale(0);  // automatic in 1000 x 600: scale 3
    EXPECT_EQ(extent().width, 1440u);
    EXPECT_EQ(extent().height, 816u);
    EXPECT_EQ(renderer.target_size(), (std::array<std::uint32_t, 2>{1440, 816}));
    EXPECT_EQ(take_output(), "[render] internal resolution 1440x816\n");

    // A held picture keeps its size however long the new one is wanted ...
    r.frame_held = true;
    for (int i = 0; i < 20; ++i) follow_with_picture(480, 272);
    EXPECT_EQ(extent().width, 1440u);
    // ... until a setting asks for the change.
    r.content_rect.extent = {480, 272};  // the aspect change places the picture in the window anew
    renderer.set_aspect(zorvik::settings::Aspect::stretch);
    EXPECT_EQ(extent().width, 480u);
    EXPECT_FALSE(r.frame_held);
    EXPECT_FALSE(r.resize_now);
    EXPECT_EQ(take_output(), "[render] internal resolution 480x272\n");
    // An open frame is never resized under its draws.
    r.begin_frame();
    renderer.set_internal_scale(2);
    EXPECT_EQ(extent().width, 480u);
    std::string error;
    ASSERT_TRUE(r.submit_frame(error)) << error;
    r.follow_window();  // the flag waited for the frame's end
    EXPECT_EQ(extent().width, 960u);
}

TEST_F(WindowFollow, AWindowResizeReachesTheTargetsAfterItsPresents) {
    renderer.set_internal_scale(0);
    draw_green();
    take_output();
    const VkExtent2D before = extent();
    renderer.set_window_scale(1);  // 480 x 272
    SDL_SyncWindow(renderer.window());
    bool resized = false;
    for (int i = 0; i < 20 && !resized; ++i) {
        renderer.pump_events();
        renderer.present(frame_address);
        resized = extent().width != before.width;
    }
    ASSERT_TRUE(resized) << take_output();
    EXPECT_EQ(impl().swapchain_extent.width, 480u);
    EXPECT_EQ(extent().width, 480u);
    EXPECT_EQ(extent().height, 272u);
    EXPECT_THAT(take_output(), HasSubstr("[render] internal resolution 480x272\n"));
}

TEST_F(WindowFollow, ShutdownEndsTheRendererInOrder) {
    draw_green();
    renderer.present(frame_address);
    take_output();
    renderer.shutdown();
    EXPECT_FALSE(renderer.available());
    EXPECT_EQ(renderer.window(), nullptr);
    EXPECT_EQ(renderer.gamepad(), nullptr);
    EXPECT_THAT(take_output(), HasSubstr("[render] texture sets: "));
    // Every setter is harmless afterwards, and a second shutdown too.
    renderer.set_internal_scale(3);
    renderer.set_aspect(zorvik::settings::Aspect::fill);
    renderer.set_window_scale(2);
    renderer.shutdown();
    EXPECT_FALSE(renderer.available());
}

}  // namespace
}  // namespace vosk::testing
