// A renderer started as the program starts it (window under the test X
// server, lavapipe, the validation layer on), for tests that drive its
// frames. Everything it prints is kept; a validation message fails the test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"
#include "runtime/guest_memory.h"
#include "tests/support/temp_folder.h"

namespace vosk::testing {

// SetUp starts the capture before the renderer, and TearDown shuts the renderer down before it
// reads the capture for the last time, so messages from start-up and shutdown are searched too. A
// test may call take_output in between to look at the lines of one step; output_ keeps them for
// the final check.
class LiveRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument decides who wins: 0 keeps a value the environment already has, so
        // another driver can be chosen from outside, while 1 overwrites it.
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("SDL_VIDEO_DRIVER", "x11", 0);
        setenv("ZORVIK_NO_GPU_SELFTEST", "1", 1);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Set once both captures run, because take_output must not fetch a capture that was never
        // started.
        capturing_ = true;
        zorvik::gpu::RendererConfig config;
        config.data_folder = folder.path();
        std::string error;
        // The message is evaluated on failure only; take_output then restarts the capture, so
        // TearDown still finds one to close.
        ASSERT_TRUE(renderer.initialize(config, error)) << error << "\n" << take_output();
    }
    void TearDown() override {
        renderer.shutdown();
        // Passing false ends the capture for good, so the fputs below reaches the real stderr.
        take_output(false);
        // Failure messages went into the capture too: show them.
        if (HasFailure()) std::fputs(output_.c_str(), stderr);
        EXPECT_THAT(output_, ::testing::Not(::testing::HasSubstr("Validation"))) << output_;
    }
    // What was printed since the last call; all of it stays in output_.
    std::string take_output(bool go_on = true) {
        if (!capturing_) return {};
        // Fetching a capture also ends it, hence the restart below. The stdout text comes before
        // the stderr text here, whatever order they were printed in.
        std::string now = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        output_ += now;
        capturing_ = go_on;
        if (go_on) {
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
        }
        return now;
    }
    zorvik::gpu::VulkanRenderer::Impl& impl() { return renderer.impl(); }

    // The texels a textured through-mode sprite of side x side texels draws
    // from the draw's texture, through texture_descriptor, in a frame of its
    // own into a grey target (nearest sampling: call use_sharp_textures first).
    std::vector<std::uint32_t> sample(const zorvik::gpu::DrawCall& textured, std::uint32_t side) {
        using namespace zorvik::gpu;
        auto& r = impl();
        constexpr std::uint32_t at = 0x04100000;
        std::vector<std::uint32_t> texels;
        r.begin_frame();
        if (!r.begin_pass(at, 0)) {
            ADD_FAILURE() << "no pass";
            return texels;
        }
        // vkCmdClearAttachments is valid only inside a render pass, so the clear has to follow
        // begin_pass.
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clear.clearValue.color = {{0.5f, 0.5f, 0.5f, 1.0f}};
        const VkClearRect rect{{{0, 0}, r.target_extent}, 0, 1};
        vkCmdClearAttachments(r.command_buffer, 1, &clear, 1, &rect);
        DrawCall draw = textured;
        draw.prim = PrimitiveType::Sprites;
        draw.through = 1;
        draw.target.fb_address = at;
        draw.target.fb_width = 512;
        draw.target.pixel_format = 3;
        draw.depth.write_enabled = 0;
        // Two corners describe the sprite. b has the same value for position and UV, so one texel
        // covers one unit of the unscaled screen: with side 4, b lies at 4,4 in both.
        Vertex a, b;
        b.x = b.y = b.u = b.v = float(side);
        draw.vertices = {a, b};
        const VkDescriptorSet set = r.texture_descriptor(memory, draw);
        std::vector<GpuVertex> vertices;
        expand_primitive(draw, false, vertices);
        for (GpuVertex& v : vertices) {
            // Through-mode vertices carry the no-clamp UV rectangle.
            v.nx = v.ny = -1e30f;
            v.nz = v.w = 1e30f;
        }
        // The copy and the vertex buffer binding below share this offset and must change together.
        const VkDeviceSize offset = 8192;
        std::memcpy(static_cast<std::uint8_t*>(r.ring_buffer.mapped) + offset, vertices.data(),
                    vertices.size() * sizeof(GpuVertex));
        const VkPipeline pipeline = r.find_pipeline(pipeline_key_for(draw, false, {}));
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a vector cannot do.
        EXPECT_TRUE(pipeline);
        VkCommandBuffer cb = r.command_buffer;
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkViewport viewport{0, 0, float(r.target_extent.width), float(r.target_extent.height), 0, 1};
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &rect.rect);
        const float constants[4] = {0, 0, 0, 0};
        vkCmdSetBlendConstants(cb, constants);
        const VkDescriptorSet sets[2] = {set, r.lighting_set};
        // Vulkan wants exactly one offset for each dynamic descriptor in the bound sets, so this
        // count follows the pipeline layout.
        const std::uint32_t offsets[3] = {0, 0, 0};
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline_layout, 0, 2, sets, 3, offsets);
        vkCmdBindVertexBuffers(cb, 0, 1, &r.ring_buffer.buffer, &offset);
        const PushBlock push = push_block_for(draw, 1, side, side);
        vkCmdPushConstants(cb, r.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof push, &push);
        vkCmdDraw(cb, static_cast<std::uint32_t>(vertices.size()), 1, 0, 0);
        r.end_pass();
        std::string error;
        EXPECT_TRUE(r.submit_frame(error)) << error;
        std::vector<std::uint32_t> pixels;
        EXPECT_TRUE(r.read_image(r.targets.at(at).color_image, r.target_extent, pixels, error)) << error;
        // A failed read leaves nothing to index; the caller gets an empty vector beside the
        // recorded failure.
        if (pixels.empty()) return texels;
        // Target pixels per texel. Reading the middle of each block keeps clear of its edges: at
        // width 960 the scale is 2, and texel x = 3 is read from column 3 * 2 + 1 = 7. The result
        // is row by row, so texel (x, y) is texels[y * side + x].
        const std::uint32_t scale = r.target_extent.width / 480;
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                texels.push_back(pixels[std::size_t{y * scale + scale / 2} * r.target_extent.width + x * scale +
                                        scale / 2]);
            }
        }
        return texels;
    }
    // Textures made from now on sample their nearest texel.
    void use_sharp_textures() { impl().sharp_textures = true; }

    TempFolder folder{"live-renderer"};
    zorvik::gpu::VulkanRenderer renderer;
    kestle::GuestMemory memory{0x02000000};

private:
    bool capturing_ = false;
    std::string output_;
};

}  // namespace vosk::testing
