// The draw shaders at work on lavapipe: the alpha test in the GE's encoding
// (both fragment builds), through-mode coordinates, the cut-down vertex
// shaders against the full one, and the GPU vertex
// decoder held to the CPU decoder through the check output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"
#include "profiles/zorvik/gpu/ge/vertex_decoder.h"
#include "runtime/guest_memory.h"
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"

namespace zorvik::gpu {
namespace {

using ::testing::IsEmpty;

// ASSERT_EQ needs a function returning void, so this wrapper makes it usable in a constructor. It
// returns from the wrapper alone: the failure is recorded and the caller goes on.
void check(VkResult r, const char* what) { ASSERT_EQ(r, VK_SUCCESS) << what; }

// Where things sit in the one host buffer of the rig.
constexpr VkDeviceSize environment_at = 0, object_at = 512, raw_at = 1024, vertices_at = 4096;
// The regions must not overlap. The raw bytes end at 131072, well before the check output at 1
// MiB, which in turn ends where the pixels begin at 2 MiB.
constexpr VkDeviceSize raw_bytes_at = 65536, raw_bytes_size = 65536;
constexpr VkDeviceSize check_at = 1 << 20, check_size = 1 << 20;
constexpr VkDeviceSize readback_at = 2 << 20, buffer_size = 4 << 20;

// A 48 x 32 target with depth, a white texture, the uniform and storage
// bindings of set 1, and one command buffer.
class DrawRig {
public:
    // The game screen of 480 x 272 is squeezed onto this target, so one pixel covers 10 game
    // pixels across and 8.5 down.
    static constexpr std::uint32_t width = 48, height = 32;

    // The render pass and both set layouts are borrowed from the Impl, so its passes and pipeline
    // objects must exist before a rig is built.
    DrawRig(vosk::testing::TestVulkan& vk, VulkanRenderer::Impl& impl) : vk_(vk), impl_(impl) {
        VkDevice d = vk.device;
        // Transfer destination is for the clear before a draw, transfer source for copying the
        // picture out after it.
        color_ = make_image(VK_FORMAT_R8G8B8A8_UNORM, width, height,
                            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                            VK_IMAGE_ASPECT_COLOR_BIT, color_memory_, color_view_);
        depth_ = make_image(VK_FORMAT_D32_SFLOAT, width, height,
                            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                            VK_IMAGE_ASPECT_DEPTH_BIT, depth_memory_, depth_view_);
        // A single white texel leaves a colour unchanged when multiplied with it, wherever it is
        // sampled.
        texture_ = make_image(VK_FORMAT_R8G8B8A8_UNORM, 1, 1,
                              VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                              texture_memory_, texture_view_);
        // The order has to match the attachments of the main pass: colour first, then depth.
        const VkImageView views[2] = {color_view_, depth_view_};
        VkFramebufferCreateInfo fb{};
        fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fb.renderPass = impl.main_pass;
        fb.attachmentCount = 2;
        fb.pAttachments = views;
        fb.width = width;
        fb.height = height;
        fb.layers = 1;
        check(vkCreateFramebuffer(d, &fb, nullptr, &framebuffer_), "framebuffer");

        VkBufferCreateInfo bi{};

        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = buffer_size;
        // One buffer plays every part: vertices, uniform blocks, raw vertex bytes, check output
        // and the target of the pixel copy.
        bi.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                   VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        check(vkCreateBuffer(d, &bi, nullptr, &buffer_), "buffer");
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(d, buffer_, &req);
        VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size,
                                vk.host_memory_type(req.memoryTypeBits)};
        check(vkAllocateMemory(d, &ai, nullptr, &buffer_memory_), "buffer memory");
        check(vkBindBufferMemory(d, buffer_, buffer_memory_, 0), "bind buffer");
        void* p = nullptr;
        // The mapping stays open for the life of the rig, and freeing the memory ends it. Nothing
        // here flushes or invalidates, so the chosen memory type must be host coherent.
        check(vkMapMemory(d, buffer_memory_, 0, VK_WHOLE_SIZE, 0, &p), "map");
        bytes = static_cast<std::uint8_t*>(p);
        // Blocks that a test does not write are read by the shaders as zeros.
        std::memset(bytes, 0, buffer_size);

        VkSamplerCreateInfo si{};

        si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        si.magFilter = si.minFilter = VK_FILTER_NEAREST;
        si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        check(vkCreateSampler(d, &si, nullptr, &sampler_), "sampler");

        // Exactly enough for one set of each layout: one sampler in set 0, three dynamic uniform
        // buffers and two storage buffers in set 1.
        const VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                                               {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3},
                                               {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
        VkDescriptorPoolCreateInfo pi{};
        pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pi.maxSets = 2;
        pi.poolSizeCount = 3;
        pi.pPoolSizes = sizes;
        check(vkCreateDescriptorPool(d, &pi, nullptr, &pool_), "pool");
        const VkDescriptorSetLayout layouts[2] = {impl.texture_set_layout, impl.lighting_set_layout};
        // The order of the layouts decides the index: sets_[0] is the texture set and sets_[1] the
        // lighting set, the numbers under which draw binds them.
        VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, pool_, 2, layouts};
        check(vkAllocateDescriptorSets(d, &dai, sets_), "sets");
        const VkDescriptorImageInfo image{sampler_, texture_view_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // The array index is the binding number in set 1. The uniform blocks start at 0, 512 and
        // 1024, multiples of 256, which is the strictest offset alignment Vulkan lets a device
        // demand.
        const VkDescriptorBufferInfo buffers[5] = {{buffer_, environment_at, sizeof(EnvironmentBlock)},
                                                   {buffer_, object_at, sizeof(ObjectBlock)},
                                                   {buffer_, raw_at, sizeof(RawBlock)},
                                                   {buffer_, raw_bytes_at, raw_bytes_size},
                                                   {buffer_, check_at, check_size}};
        VkWriteDescriptorSet writes[6]{};
        writes[0] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, sets_[0], 0, 0, 1,
                     VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &image, nullptr, nullptr};
        // Bindings 0 to 2 are the uniform blocks, 3 and 4 the raw bytes and the check output. Each
        // write sits one place later in the list, after the texture's.
        for (std::uint32_t b = 0; b < 5; ++b) {
            writes[b + 1] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, sets_[1], b, 0, 1,
                             b < 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                             nullptr, &buffers[b], nullptr};
        }
        vkUpdateDescriptorSets(d, 6, writes, 0, nullptr);

        VkCommandPoolCreateInfo cpi{};

        cpi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Needed because run resets the one command buffer on its own instead of resetting the
        // whole pool.
        cpi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        cpi.queueFamilyIndex = vk.queue_family;
        check(vkCreateCommandPool(d, &cpi, nullptr, &command_pool_), "command pool");
        VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, command_pool_,
                                        VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
        check(vkAllocateCommandBuffers(d, &cai, &cmd_), "command buffer");
        VkFenceCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        check(vkCreateFence(d, &fi, nullptr, &fence_), "fence");

        // Paints the texture white and leaves it in the layout that its descriptor names. This
        // comes last because run needs the command buffer and the fence.
        run([&](VkCommandBuffer cmd) {
            barrier(cmd, texture_, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            const VkClearColorValue white{{1, 1, 1, 1}};
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(cmd, texture_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white, 1, &range);
            barrier(cmd, texture_, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        });
    }

    // The device must still be alive here, so a rig has to go before the TestVulkan it refers to.
    // The command buffer and the descriptor sets have no calls of their own, as they are freed
    // with their pools.
    ~DrawRig() {
        VkDevice d = vk_.device;
        vkDeviceWaitIdle(d);
        vkDestroyFence(d, fence_, nullptr);
        vkDestroyCommandPool(d, command_pool_, nullptr);
        vkDestroyDescriptorPool(d, pool_, nullptr);
        vkDestroySampler(d, sampler_, nullptr);
        vkDestroyFramebuffer(d, framebuffer_, nullptr);
        vkDestroyBuffer(d, buffer_, nullptr);
        vkFreeMemory(d, buffer_memory_, nullptr);
        for (auto [image, view, memory] : {std::tuple{color_, color_view_, color_memory_},
                                           std::tuple{depth_, depth_view_, depth_memory_},
                                           std::tuple{texture_, texture_view_, texture_memory_}}) {
            // The view goes before its image and the image before the memory bound to it.
            vkDestroyImageView(d, view, nullptr);
            vkDestroyImage(d, image, nullptr);
            vkFreeMemory(d, memory, nullptr);
        }
    }

    // Draws `count` vertices (from the vertex buffer, or raw ones read at
    // first_instance) into the cleared target and returns its pixels.
    std::vector<std::uint32_t> draw(VkPipeline pipeline, const PushBlock& push, std::uint32_t count,
                                    bool vertex_buffer, std::uint32_t first_instance = 0) {
        // Clearing, drawing and copying out go into one command buffer. run returns after the GPU
        // has finished, so the bytes can be read right below.
        run([&](VkCommandBuffer cmd) {
            const VkImageSubresourceRange color_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            const VkImageSubresourceRange depth_range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
            // Coming from the undefined layout discards the previous picture, which is fine
            // because the clear follows at once. No draw sees the pixels of an earlier one.
            barrier(cmd, color_, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            // Alpha is cleared to zero too, so an untouched pixel reads back as 0 and the tests
            // can tell it from a drawn one.
            const VkClearColorValue black{{0, 0, 0, 0}};
            vkCmdClearColorImage(cmd, color_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &color_range);
            barrier(cmd, color_, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            barrier(cmd, depth_, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            const VkClearDepthStencilValue far{1.0f, 0};
            vkCmdClearDepthStencilImage(cmd, depth_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &far, 1, &depth_range);
            barrier(cmd, depth_, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
            // No clear values are given, since both attachments were already cleared by the
            // commands above and moved to their attachment layouts.
            VkRenderPassBeginInfo rp{};
            rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            rp.renderPass = impl_.main_pass;
            rp.framebuffer = framebuffer_;
            rp.renderArea = {{0, 0}, {width, height}};
            vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            const VkViewport viewport{0, 0, float(width), float(height), 0, 1};
            const VkRect2D scissor{{0, 0}, {width, height}};
            vkCmdSetViewport(cmd, 0, 1, &viewport);
            vkCmdSetScissor(cmd, 0, 1, &scissor);
            const float constants[4] = {0, 0, 0, 0};
            vkCmdSetBlendConstants(cmd, constants);
            // One offset for each dynamic uniform binding. They stay zero because the descriptors
            // already hold where the blocks start.
            const std::uint32_t offsets[3] = {0, 0, 0};
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, impl_.pipeline_layout, 0, 2, sets_, 3,
                                    offsets);
            vkCmdPushConstants(cmd, impl_.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof push, &push);
            // Raw draws bind no vertex buffer: the decoding shader reads its bytes from the
            // storage buffer.
            if (vertex_buffer) {
                const VkDeviceSize at = vertices_at;
                vkCmdBindVertexBuffers(cmd, 0, 1, &buffer_, &at);
            }
            // A single instance is drawn, so its index in the shader equals first_instance. The
            // decoding test uses that to pass the byte offset of its vertices.
            vkCmdDraw(cmd, count, 1, 0, first_instance);
            vkCmdEndRenderPass(cmd);
            barrier(cmd, color_, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy copy{};
            // The row length stays zero, meaning tightly packed rows, so pixel (x, y) is found at
            // y * width + x.
            copy.bufferOffset = readback_at;
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {width, height, 1};
            vkCmdCopyImageToBuffer(cmd, color_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer_, 1, &copy);
            // Waiting on the fence does not by itself make GPU writes visible to the CPU. The
            // barrier does so for the copied pixels and for the check output that the vertex
            // shader writes.
            VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr,
                                    VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT,
                                 VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 0, nullptr);
        });
        std::vector<std::uint32_t> pixels(width * height);
        std::memcpy(pixels.data(), bytes + readback_at, pixels.size() * 4);
        return pixels;
    }

    // Start of the mapped buffer. Tests write at the region offsets between draws, when no work is
    // running on the GPU, and must not use it once the rig is gone.
    std::uint8_t* bytes = nullptr;

private:
    // Records through the callback, submits and waits. With never more than one submission under
    // way, a single command buffer and a single fence can be used again and again.
    template <class F>
    void run(F&& record) {
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkResetCommandBuffer(cmd_, 0);
        check(vkBeginCommandBuffer(cmd_, &begin), "begin");
        record(cmd_);
        check(vkEndCommandBuffer(cmd_), "end");
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd_;
        check(vkQueueSubmit(vk_.queue, 1, &submit, fence_), "submit");
        // The limit is ten seconds in nanoseconds, so a stuck GPU shows as a failed check instead
        // of a hanging test.
        check(vkWaitForFences(vk_.device, 1, &fence_, VK_TRUE, 10'000'000'000ull), "wait");
        // A fence must be unsignalled when it is submitted, so it is made ready here for the next
        // run.
        vkResetFences(vk_.device, 1, &fence_);
    }

    // Changes the layout of an image between any two uses in this rig. It waits for all earlier
    // commands and holds back all later ones, which is slow but spares each caller from naming its
    // stages and accesses.
    static void barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                        VkImageLayout to) {
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                          VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_READ_BIT |
                          VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                          VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {aspect, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &b);
    }

    // Returns the image and hands back its memory and view through the references; the caller owns
    // all three. The memory has to be bound before the view is made. The initial layout is left at
    // zero, which is undefined, so the contents mean nothing until the first barrier and clear.
    VkImage make_image(VkFormat format, std::uint32_t w, std::uint32_t h, VkImageUsageFlags usage,
                       VkImageAspectFlags aspect, VkDeviceMemory& memory, VkImageView& view) {
        VkImageCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = format;
        ii.extent = {w, h, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        ii.usage = usage;
        VkImage image = VK_NULL_HANDLE;
        vkCreateImage(vk_.device, &ii, nullptr, &image);
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(vk_.device, image, &req);
        VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size,
                                vk_.device_memory_type(req.memoryTypeBits)};
        vkAllocateMemory(vk_.device, &ai, nullptr, &memory);
        vkBindImageMemory(vk_.device, image, memory, 0);
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        vi.subresourceRange = {aspect, 0, 1, 0, 1};
        vkCreateImageView(vk_.device, &vi, nullptr, &view);
        return image;
    }

    // Both are borrowed and must outlive the rig, whose destructor still uses the device.
    vosk::testing::TestVulkan& vk_;
    VulkanRenderer::Impl& impl_;
    VkImage color_ = VK_NULL_HANDLE, depth_ = VK_NULL_HANDLE, texture_ = VK_NULL_HANDLE;
    VkDeviceMemory color_memory_ = VK_NULL_HANDLE, depth_memory_ = VK_NULL_HANDLE, texture_memory_ = VK_NULL_HANDLE;
    VkImageView color_view_ = VK_NULL_HANDLE, depth_view_ = VK_NULL_HANDLE, texture_view_ = VK_NULL_HANDLE;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory buffer_memory_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkDescriptorSet sets_[2]{};
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
};

// Gives each test a renderer Impl working on a borrowed test device, plus a rig to draw with. A
// test typically writes vertices into the rig's buffer, asks the Impl for a pipeline, draws and
// compares the pixels.
class DrawShaderTest : public ::testing::Test {
protected:
    // The order matters: the Impl needs the device before it can create anything, and the rig
    // needs the main pass and the set layouts made here. The check output is switched on before
    // the pipeline objects are created.
    void SetUp() override {
        vulkan.lend(impl);
        std::string pass_error;
        ASSERT_TRUE(impl.create_render_passes(pass_error)) << pass_error;  // the Impl owns its passes
        impl.check_gpu_decode = true;  // the decoding shader with its check output
        std::string error;
        ASSERT_TRUE(impl.create_pipeline_objects(error)) << error;
        rig = std::make_unique<DrawRig>(vulkan, impl);
    }
    // Takes things down in reverse: the rig uses objects of the Impl, and the Impl uses the lent
    // device. The validation messages are read last so that complaints about the teardown count as
    // well.
    void TearDown() override {
        rig.reset();
        impl.release();
        vulkan.give_back(impl);
        EXPECT_THAT(vulkan.validation_messages(), IsEmpty());
    }

    // A through-mode rectangle of two triangles in game-screen pixels.
    void put_rectangle(float x0, float y0, float x1, float y1, u32 color) {
        // Two triangles that share the diagonal from (x0, y0) to (x1, y1).
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 6; ++i) {
            GpuVertex v;
            v.x = corners[i][0];
            v.y = corners[i][1];
            v.color = color;
            // Through-mode vertices carry a texture clamp rectangle in these four fields, low
            // corner in nx and ny, high corner in nz and w. These values leave the coordinates
            // unclamped.
            v.nx = no_clamp_low;
            v.ny = no_clamp_low;
            v.nz = no_clamp_high;
            v.w = no_clamp_high;
            // Overwrites the vertices of the previous call, so a draw shows the latest rectangle
            // alone.
            std::memcpy(rig->bytes + vertices_at + i * sizeof v, &v, sizeof v);
        }
    }
    static PushBlock through_push(u32 alpha_function, u32 reference) {
        PushBlock p;
        // The third value switches through mode on and the fourth, fog, is off.
        p.viewport = {480, 272, 1, 0};
        // The alpha test travels as floats: the reference third, the function fourth. The first
        // value is zero, so the texture is not used.
        p.texture_params = {0, 0, static_cast<float>(reference), static_cast<float>(alpha_function)};
        p.uv_transform = {1, 1, 0, 0};
        return p;
    }

    // Declared first and therefore destroyed last, after the Impl and the rig that depend on it.
    vosk::testing::TestVulkan vulkan{false, 960, 544, true};
    VulkanRenderer::Impl impl;
    std::unique_ptr<DrawRig> rig;
};

// Draws a full-screen rectangle of alpha 0x80 under each comparison and looks at whether it
// appears. The same answers are expected from a pipeline specialised for the alpha test and from
// the plain build.
TEST_F(DrawShaderTest, AlphaTestFollowsTheGeEncodingInBothFragmentBuilds) {
    constexpr u32 half_red = 0x800000FF;  // alpha 0x80
    put_rectangle(0, 0, 480, 272, half_red);
    struct Case {
        u32 function, reference;
        bool drawn;
    };
    // Codes 0 and 1 are never and always; 2 to 7 compare alpha with the reference: equal, not
    // equal, less, less or equal, greater, greater or equal. With alpha 0x80, function 4 passes
    // against 0x81 because 0x80 is less, while function 5 fails against 0x7F. Function 9 lies past
    // the eight codes and must still draw.
    const Case cases[] = {
        {0, 0, false}, {1, 0, true},     {2, 0x80, true},  {3, 0x80, false}, {4, 0x81, true},
        {5, 0x7F, false}, {6, 0x80, false}, {7, 0x80, true}, {9, 0xFF, true},
    };
    PipelineKey key;
    key.alpha_test = 1;
    const VkPipeline specialized = impl.find_pipeline(key);
    key.alpha_test = 0;
    const VkPipeline untested = impl.find_pipeline(key);
    // Set after the other two pipelines were obtained, so that it affects the third alone. The
    // plain pipeline is made with alpha_test at 0 and is still expected to obey the function in
    // the push constants.
    impl.health->plain = true;
    const VkPipeline plain = impl.create_pipeline(key);
    ASSERT_TRUE(specialized && untested && plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        for (VkPipeline pipeline : {specialized, plain}) {
            // The expected value is the vertex colour bit for bit: with this key nothing is
            // blended into the target.
            const auto pixels = rig->draw(pipeline, through_push(c.function, c.reference), 6, true);
            EXPECT_EQ(pixels[5 * DrawRig::width + 5], c.drawn ? half_red : 0u);
        }
        // Without the specialised test everything is drawn.
        EXPECT_EQ(rig->draw(untested, through_push(c.function, c.reference), 6, true)[0], half_red);
    }
    // This pipeline came straight from create_pipeline, so the test destroys it itself; those from
    // find_pipeline are left to the Impl.
    vkDestroyPipeline(impl.device, plain, nullptr);
}

// Half the game screen is 24 of 48 columns and 16 of 32 rows. Pixel (23, 15) has its centre at
// game position (235, 131.75), inside the rectangle; column 24 has its centre at 245, just
// outside.
TEST_F(DrawShaderTest, ThroughModePositionsCoverTheGameScreen) {
    put_rectangle(0, 0, 240, 136, 0xFF00FF00);  // the top-left quarter
    PipelineKey key;
    const auto pixels = rig->draw(impl.find_pipeline(key), through_push(1, 0), 6, true);
    auto at = [&](u32 x, u32 y) { return pixels[y * DrawRig::width + x]; };
    EXPECT_EQ(at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(at(23, 15), 0xFF00FF00u);
    EXPECT_EQ(at(24, 15), 0u);
    EXPECT_EQ(at(23, 16), 0u);
    EXPECT_EQ(at(47, 31), 0u);
    put_rectangle(240, 136, 480, 272, 0xFFFF0000);  // x = 480 is the right edge
    // The target is cleared for each draw, so the first rectangle is gone and pixel (23, 15) must
    // read 0 again.
    const auto corner = rig->draw(impl.find_pipeline(key), through_push(1, 0), 6, true);
    EXPECT_EQ(corner[31 * DrawRig::width + 47], 0xFFFF0000u);
    EXPECT_EQ(corner[15 * DrawRig::width + 23], 0u);
}

// Through-mode, unlit and untextured draws run cut-down shaders; each must
// shade its draws exactly as the full shaders do.
TEST_F(DrawShaderTest, CutDownShadersDrawWhatTheFullShadersDraw) {
    // Written once for every case below. The fog values matter to the case that sets the fog flag
    // in its push constants.
    EnvironmentBlock env;
    env.fog = {0.25f, 1.5f, 0, 0};
    env.fog_color = {0, 0, 1, 1};
    std::memcpy(rig->bytes + environment_at, &env, sizeof env);

    PushBlock through = through_push(1, 0);
    through.texture_params[0] = 1;  // the white texture, modulated
    through.uv_transform = {0.5f, 0.25f, 0.125f, 0};
    PushBlock transformed;
    transformed.transform = {0.8f, 0.1f, 0, 0, -0.1f, 0.7f, 0, 0, 0, 0, 0.5f, 0, 0.05f, -0.1f, 0.2f, 1};
    transformed.viewport = {480, 272, 0, 0};
    transformed.texture_params = {0, 0, 0, 1};  // alpha test: always
    transformed.uv_transform = {1, 1, 0, 0};
    transformed.view_z = {0.4f, 0.2f, 0, 0};
    // A copy that differs in the fog flag alone, so the unlit shader is compared both with fog and
    // without.
    PushBlock fogged = transformed;
    fogged.viewport[3] = 1;  // fogged

    // One corner below has alpha 0x40 and its neighbours 0xFF, so the interpolated alpha falls
    // under 0x70 near that corner. The picture then holds both kept and discarded pixels.
    PushBlock untextured = through_push(6, 0x70);  // alpha above 0x70 passes

    struct Case {
        const char* what;
        ShaderChoice shaders;
        PushBlock push;
        bool screen_units;  // through-mode positions
    };
    const Case cases[] = {
        {"through mode, textured, clamped", {VertexShading::through}, through, true},
        {"transformed", {VertexShading::unlit}, transformed, false},
        {"transformed and fogged", {VertexShading::unlit}, fogged, false},
        {"untextured through mode, alpha tested", {VertexShading::through, FragmentShading::untextured}, untextured,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Screen pixels, or the same spots in clip space.
        const float sx = c.screen_units ? 1.0f : 1.0f / 240.0f, sy = c.screen_units ? 1.0f : 1.0f / 136.0f;
        // Maps game pixels to clip space: x = 460 becomes 460 / 240 - 1, about 0.917, and y = 10
        // becomes 10 / 136 - 1, about -0.926.
        const float o = c.screen_units ? 0.0f : -1.0f;
        const float corners[6][2] = {{20, 10}, {460, 30}, {400, 262}, {20, 10}, {400, 262}, {5, 200}};
        const u32 colors[6] = {0xFF2040E0, 0x80E02040, 0xFF40E020, 0xFF2040E0, 0xFF40E020, 0x40808080};
        for (int i = 0; i < 6; ++i) {
            GpuVertex v;
            v.x = corners[i][0] * sx + o;
            v.y = corners[i][1] * sy + o;
            // Through-mode depth is in the GE's 16-bit units, here 30000 to 30500, while the
            // transformed cases use 0 to 0.5.
            v.z = c.screen_units ? 30000.0f + 100.0f * float(i) : 0.1f * float(i);
            v.u = 0.1f * float(i);
            v.v = 1.0f - 0.15f * float(i);
            v.color = colors[i];
            v.nx = 0.05f;  // in through mode the clamp rectangle
            v.ny = 0.1f;
            v.nz = 0.3f;
            // In through mode this completes the clamp rectangle, from (0.05, 0.1) to (0.3, 0.2).
            // Some of the coordinates lie outside it, so the clamp has work to do.
            v.w = c.screen_units ? 0.2f : 1.0f;
            std::memcpy(rig->bytes + vertices_at + i * sizeof v, &v, sizeof v);
        }
        PipelineKey key;
        key.alpha_test = 1;
        const VkPipeline full = impl.find_pipeline(key);
        const VkPipeline cut_down = impl.find_pipeline(key, c.shaders);
        ASSERT_TRUE(full && cut_down);
        // Were both handles the same, the comparison below would hold a shader against itself and
        // prove nothing.
        ASSERT_NE(full, cut_down);
        const auto want = rig->draw(full, c.push, 6, true);
        const auto got = rig->draw(cut_down, c.push, 6, true);
        std::size_t drawn = 0, differing = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            drawn += want[i] != 0;
            differing += want[i] != got[i];
        }
        // Guards against two blank pictures agreeing: more than 384 of the 1536 pixels must be
        // drawn.
        EXPECT_GT(drawn, want.size() / 4);
        // No tolerance is given, so a difference of one step in one channel fails the case.
        EXPECT_EQ(differing, 0u);
    }
}

// Finite, varied field values for every kind of component.
void fill_vertex(std::uint8_t* v, u32 type, u32 index) {
    const VertexFormat f = vertex_format(type);
    // The seed depends on the vertex index and the type, so vertices differ from each other while
    // every run sees the same bytes.
    std::uint32_t seed = 0x9E3779B9u * (index + 1) ^ type;
    auto next = [&] {
        // A linear congruential step that wraps at 32 bits. The lowest bits of such a generator
        // repeat quickly, so they are shifted out.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Random bytes suit the integer components and fill any padding. Float components are then
    // overwritten, because random bits could form a NaN, which is not equal even to itself.
    for (u32 b = 0; b < f.stride; ++b) v[b] = static_cast<std::uint8_t>(next());
    auto put_floats = [&](u32 offset, int n, float scale) {
        for (int i = 0; i < n; ++i) {
            // Gives values from -scale to scale: a draw of 15000 becomes 0.5, or 50 for a position
            // with scale 100.
            const float value = (static_cast<float>(next() % 20001) - 10000.0f) / 10000.0f * scale;
            std::memcpy(v + offset + 4 * i, &value, 4);
        }
    };
    // The kind of each component is a two-bit field of the vertex type: texture coordinates at bit
    // 0, normal at bit 5, position at bit 7. Kind 3 is float.
    if ((type & 3) == 3) put_floats(f.texcoord_offset, 2, 4.0f);
    if (((type >> 5) & 3) == 3) put_floats(f.normal_offset, 3, 1.0f);
    if (((type >> 7) & 3) == 3) put_floats(f.position_offset, 3, 100.0f);
}

// Feeds the same raw vertices to decode_vertices_general and to the decoding vertex shader, then
// compares every field. The shader's results come back through the check region, not through the
// picture.
TEST_F(DrawShaderTest, GpuDecodingMatchesTheCpuDecoder) {
    struct Case {
        const char* name;
        u32 type;
        u32 offset;  // byte offset of the vertices in the raw region
    };
    // Bits 2 to 4 hold the colour kind and 0x800000 marks through mode. The offsets differ so that
    // vertices also start away from the region's beginning; 130 is not a multiple of 4, so there
    // the fields do not line up with 32-bit words.
    const Case cases[] = {
        {"u16 uv, 8888, s8 normal, float position", 2 | (7 << 2) | (1 << 5) | (3 << 7), 0},
        {"u8 uv, 565, s16 normal, s16 position", 1 | (4 << 2) | (2 << 5) | (2 << 7), 64},
        {"5551, s8 position, unaligned", (5 << 2) | (1 << 7), 130},
        {"float uv, 4444, float normal, float position", 3 | (6 << 2) | (3 << 5) | (3 << 7), 200},
        {"colour kind 2 is no colour", (2 << 2) | (3 << 7), 16},
        {"through: u16 uv, 8888, s16 position", 2 | (7 << 2) | (2 << 7) | 0x800000, 40},
        {"through: s8 position, 5650", (4 << 2) | (1 << 7) | 0x800000, 8},
    };
    kestle::GuestMemory memory(32u << 20);
    constexpr u32 guest = 0x08800000;
    constexpr u32 count = 6;
    PipelineKey key;
    key.gpu_decode = 1;
    const VkPipeline pipeline = impl.find_pipeline(key);
    ASSERT_NE(pipeline, VK_NULL_HANDLE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 stride = vertex_stride(c.type);
        std::vector<std::uint8_t> raw(stride * count);
        for (u32 i = 0; i < count; ++i) fill_vertex(raw.data() + i * stride, c.type, i);
        memory.copy_in(guest, raw);
        std::vector<Vertex> cpu;
        // The returned stride must equal the one used to lay out the bytes, otherwise the two
        // decoders would read different vertices.
        ASSERT_EQ(decode_vertices_general(memory, guest, c.type, count, cpu, nullptr), stride);

        // The offset used here has to be the one passed to draw as first instance, which tells the
        // shader where to begin.
        std::memcpy(rig->bytes + raw_bytes_at + c.offset, raw.data(), raw.size());
        DrawCall draw;
        draw.vertex_type = c.type;
        draw.raw_stride = stride;
        u32 bones = 0;
        const RawBlock block = raw_block_for(draw, false, 0, bones);
        std::memcpy(rig->bytes + raw_at, &block, sizeof block);
        // Each vertex has a row of 12 floats, 48 bytes. Filled with 0xFF they are NaN, so a row
        // left over from the previous case or never written cannot pass the comparisons.
        std::memset(rig->bytes + check_at, 0xFF, count * 48);
        PushBlock push = through_push(1, 0);
        // The flag must agree with the through bit of the vertex type, since through_push always
        // sets it.
        push.viewport[2] = (c.type & 0x800000) ? 1.0f : 0.0f;
        push.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The returned pixels are ignored; the draw is made for what the vertex shader stores in
        // the check region.
        rig->draw(pipeline, push, count, false, c.offset);

        const float* rows = reinterpret_cast<const float*>(rig->bytes + check_at);
        for (u32 i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            // A row is x, y, z, u, then nx, ny, nz, v, then the four colour channels.
            const float* r = rows + 12 * i;
            const Vertex& v = cpu[i];
            EXPECT_EQ(r[0], v.x);
            EXPECT_EQ(r[1], v.y);
            EXPECT_EQ(r[2], v.z);
            EXPECT_EQ(r[3], v.u);
            EXPECT_EQ(r[4], v.nx);
            EXPECT_EQ(r[5], v.ny);
            EXPECT_EQ(r[6], v.nz);
            EXPECT_EQ(r[7], v.v);
            for (int ch = 0; ch < 4; ++ch) {
                // Colours come back as floats from 0 to 1, so they are scaled and rounded before
                // comparing: 128 / 255 returns as about 0.502 and rounds to 128 again. Channel 0
                // is the lowest byte of the CPU colour.
                EXPECT_EQ(static_cast<u32>(std::lround(r[8 + ch] * 255.0f)), (v.color >> (8 * ch)) & 0xFF) << ch;
            }
        }
    }
}

}  // namespace
}  // namespace zorvik::gpu
