// The start-up self-test picture, compatibility mode and descriptor problems.
//
// Some drivers draw our shaders wrong or refuse our pipelines; a tiny known
// picture drawn and read back at start-up finds them before the game does.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"

namespace zorvik::gpu {
namespace {

// Draws a 16 by 16 picture with the renderer's own main pass, pipelines, ring buffer and
// descriptor sets, copies it back and checks one pixel in each half. run_start_up_self_test runs
// that test and, on failure, switches to the plain fragment shader or to the whole compatibility
// mode and tests once more. The choice is recorded in health->plain and compat. Objects the GPU
// may still use after a failed wait move to self_test_leftovers, which must not be released before
// the device is idle. Descriptor failures are counted here too, and logged sparingly.
constexpr std::uint32_t side = 16;

std::string pixel_text(const std::uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

// Absolute difference of two channel values: 250 against 255 gives 5, within the tolerance of 8
// used below, while 246 gives 9 and fails.
int distance(int value, int want) { return value > want ? value - want : want - value; }

// The self-test's own objects; destroyed at the end unless the GPU may still use them.
struct TestObjects {
    VkDevice device = VK_NULL_HANDLE;
    // Borrowed from the renderer: destroy() frees the command buffer back into it but leaves the
    // pool itself alone.
    VkCommandPool pool = VK_NULL_HANDLE;
    VkImage color = VK_NULL_HANDLE, depth = VK_NULL_HANDLE;
    VkDeviceMemory color_memory = VK_NULL_HANDLE, depth_memory = VK_NULL_HANDLE;
    VkImageView color_view = VK_NULL_HANDLE, depth_view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkPipeline pipelines[2]{};
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    // When set, the destructor does nothing. Copies of this struct share the same handles, so at
    // most one of them may ever run destroy().
    bool keep = false;

    ~TestObjects() {
        if (!keep) destroy();
    }
    // Works on a half-built set, since Vulkan ignores null handles in these destroy calls. Users
    // go before what they use: framebuffer, then views, then images, then memory.
    void destroy() {
        if (!device) return;
        if (fence) vkDestroyFence(device, fence, nullptr);
        if (cb) vkFreeCommandBuffers(device, pool, 1, &cb);
        for (VkPipeline p : pipelines) vkDestroyPipeline(device, p, nullptr);
        vkDestroyFramebuffer(device, framebuffer, nullptr);
        vkDestroyImageView(device, color_view, nullptr);
        vkDestroyImageView(device, depth_view, nullptr);
        vkDestroyImage(device, color, nullptr);
        vkDestroyImage(device, depth, nullptr);
        vkFreeMemory(device, color_memory, nullptr);
        vkFreeMemory(device, depth_memory, nullptr);
    }
};

}  // namespace

// Returns true only if both sampled pixels match. The message is filled in either way: with the
// failing step, or with the pixel values read. Every early return leaves the clean-up to the
// destructors of t and, once it exists, release.
bool VulkanRenderer::Impl::self_test(std::string& message) {
    TestObjects t;
    t.device = device;
    t.pool = command_pool;
    std::string error;
    if (!create_image(side, side, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, t.color, t.color_memory,
                      t.color_view, VK_IMAGE_ASPECT_COLOR_BIT, error) ||
        !create_image(side, side, depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, t.depth, t.depth_memory,
                      t.depth_view, depth_aspect(), error)) {
        message = "could not make its images: " + error;
        return false;
    }
    // Colour first and depth second, the order in which main_pass numbers its attachments.
    const VkImageView views[2] = {t.color_view, t.depth_view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = main_pass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = side;
    fb.height = side;
    fb.layers = 1;
    if (const VkResult r = vkCreateFramebuffer(device, &fb, nullptr, &t.framebuffer); r != VK_SUCCESS) {
        message = std::string("vkCreateFramebuffer failed: ") + vk_result_name(r);
        return false;
    }
    MappedBuffer readback;
    if (!make_mapped_buffer(side * side * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback, error)) {
        // release does not exist yet, so a partly made buffer has to be destroyed by hand here.
        destroy_mapped_buffer(readback);
        message = "could not make its readback buffer";
        return false;
    }
    // Declared after t and readback, so its destructor runs before theirs and still sees valid
    // handles and the final value of keep.
    struct Release {
        Impl& impl;
        MappedBuffer& buffer;
        TestObjects& objects;
        ~Release() {
            if (!objects.keep) {
                impl.destroy_mapped_buffer(buffer);
                return;
            }
            // Copies of the handles; destroyed once the device is idle.
            impl.self_test_leftovers.push_back([&impl = impl, kept = buffer, objects = objects]() mutable {
                objects.destroy();
                // Keeps the captured copy's own destructor from destroying the same handles a
                // second time.
                objects.keep = true;
                impl.destroy_mapped_buffer(kept);
            });
        }
    } release{*this, readback, t};
    // If the copy never arrives, the buffer reads as zeros, and these fail the check because each
    // half needs one channel near 255.
    std::memset(readback.mapped, 0, side * side * 4);

    PipelineKey a{};
    a.depth_test = 1;
    a.depth_write = 1;
    a.depth_func = 5;
    a.write_mask = 15;
    a.alpha_test = 1;
    // The second pipeline differs from the first only in blending and in having no alpha test, so
    // the two draws exercise two different pipeline variants.
    PipelineKey b = a;
    b.blend = 1;
    b.src_factor = 2;
    b.dst_factor = 3;
    b.alpha_test = 0;
    t.pipelines[0] = create_pipeline(a);
    t.pipelines[1] = create_pipeline(b);
    if (!t.pipelines[0] || !t.pipelines[1]) {
        message = "the driver refused its pipelines";
        return false;
    }

    auto* ring = static_cast<std::uint8_t*>(ring_buffer.mapped);
    // Bytes 0 to 4095 are zeroed and the vertices start behind them: at 4096 with no leftovers, at
    // 5120 with one. For retests to stay apart, the 18 vertices must fit in 1024 bytes, which
    // allows 56 bytes for each.
    std::memset(ring, 0, 4096);
    // A test that timed out may still read its vertices: each retest after
    // one draws from bytes of its own.
    const VkDeviceSize vertex_offset = 4096 + self_test_leftovers.size() * 1024;
    // Left half green, right half blue, then white over everything. On a little-endian machine
    // 0xFF00FF00 lies in memory as 0, 255, 0, 255, which is opaque green.
    const struct {
        float x0, x1;
        std::uint32_t color;  // bytes r, g, b, a in memory
    } quads[3] = {{0, 8, 0xFF00FF00u}, {8, 16, 0xFFFF0000u}, {0, 16, 0xFFFFFFFFu}};
    auto* vertices = reinterpret_cast<GpuVertex*>(ring + vertex_offset);
    for (int q = 0; q < 3; ++q) {
        const float xs[6] = {quads[q].x0, quads[q].x1, quads[q].x0, quads[q].x1, quads[q].x1, quads[q].x0};
        const float ys[6] = {0, 0, 16, 0, 16, 16};  // (x0,0) (x1,0) (x0,16), (x1,0) (x1,16) (x0,16)
        for (int i = 0; i < 6; ++i) {
            GpuVertex& v = vertices[q * 6 + i];
            v = GpuVertex{};
            v.x = xs[i];
            v.y = ys[i];
            v.z = 0.0f;
            v.w = 1.0e30f;
            v.u = 0.5f;
            v.v = 0.5f;
            v.color = quads[q].color;
            v.nx = -1.0e30f;
            v.ny = -1.0e30f;
            v.nz = 1.0e30f;
        }
    }

    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The handle is reset by hand so that destroy() sees null and does not free a command buffer
    // that was never allocated.
    if (vkAllocateCommandBuffers(device, &alloc, &t.cb) != VK_SUCCESS) t.cb = VK_NULL_HANDLE;
    if (!t.cb || vkCreateFence(device, &fence_info, nullptr, &t.fence) != VK_SUCCESS) {
        message = "could not make its command buffer";
        return false;
    }

    VkCommandBuffer cb = t.cb;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    // The old contents do not matter, but the layouts do: the main pass loads both attachments, so
    // the images must already be in attachment layout when it begins.
    transition(cb, t.color, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cb, t.depth, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
               depth_aspect());
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = main_pass;
    pass.framebuffer = t.framebuffer;
    pass.renderArea = {{0, 0}, {side, side}};
    vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
    // Since the pass loads rather than clears, the clearing happens inside it. Magenta is a colour
    // neither half should show: where a draw goes missing, red stays at 255 and the check fails.
    VkClearAttachment clears[2]{};
    clears[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    clears[0].colorAttachment = 0;
    clears[0].clearValue.color = {{1.0f, 0.0f, 1.0f, 1.0f}};
    clears[1].aspectMask = depth_aspect();
    clears[1].clearValue.depthStencil = {1.0f, 0};
    const VkClearRect rect{{{0, 0}, {side, side}}, 0, 1};
    vkCmdClearAttachments(cb, 2, clears, 1, &rect);
    const VkViewport viewport{0, 0, float(side), float(side), 0.0f, 1.0f};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {side, side}};
    vkCmdSetScissor(cb, 0, 1, &scissor);
    const float constants[4] = {0, 0, 0, 0};
    vkCmdSetBlendConstants(cb, constants);
    const VkDescriptorSet sets[2] = {white_texture.set, lighting_set};
    const std::uint32_t offsets[3] = {0, 0, 0};
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 2, sets, 3, offsets);
    vkCmdBindVertexBuffers(cb, 0, 1, &ring_buffer.buffer, &vertex_offset);
    // Alpha functions in the GE's encoding (0 never, 1 always, 7 greater or
    // equal): draw 2's pipeline tests no alpha but the plain shader always
    // runs the test, so it pushes "always"; draw 3 must leave no trace.
    const struct {
        int pipeline;
        std::uint32_t first;
        float reference, function;
    } draws[3] = {{0, 0, 128, 7}, {1, 6, 0, 1}, {0, 12, 0, 0}};
    // Draw 1 passes its alpha test because 255 is at least 128. Draw 3 uses the function "never";
    // if the test were ignored, white would cover both halves and red would read 255.
    for (const auto& d : draws) {
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, t.pipelines[d.pipeline]);
        PushBlock push{};
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so the zeroed block
        // becomes the identity and positions pass through it unchanged.
        for (int i = 0; i < 4; ++i) push.transform[i * 5] = 1.0f;
        push.viewport = {float(side), float(side), 1.0f, 0.0f};
        push.texture_params = {1.0f, 0.0f, d.reference, d.function};
        push.uv_transform = {1.0f, 1.0f, 0.0f, 0.0f};
        vkCmdPushConstants(cb, pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof push, &push);
        vkCmdDraw(cb, 6, 1, d.first, 0);
    }
    vkCmdEndRenderPass(cb);
    // The copy below reads the image in transfer-source layout, so the change has to be recorded
    // after the pass ends and before the copy.
    transition(cb, t.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {side, side, 1};
    vkCmdCopyImageToBuffer(cb, t.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &copy);
    vkEndCommandBuffer(cb);

    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    const VkResult submitted = vkQueueSubmit(queue, 1, &submit, t.fence);
    if (submitted == VK_ERROR_DEVICE_LOST) device_lost("the start-up self-test's submit");
    // keep stays false on this path, so the objects and the readback buffer are destroyed on
    // return.
    if (submitted != VK_SUCCESS) {
        message = std::string("vkQueueSubmit failed: ") + vk_result_name(submitted);
        return false;
    }
    const VkResult waited = vkWaitForFences(device, 1, &t.fence, VK_TRUE, self_test_timeout_ns);
    if (waited == VK_ERROR_DEVICE_LOST) device_lost("the start-up self-test");
    if (waited != VK_SUCCESS) {
        // Covers a timeout as well as any other wait error. It makes release hand the handles to
        // self_test_leftovers instead of destroying them.
        t.keep = true;  // the GPU may still use them
        message = std::string("the GPU did not finish it: ") + vk_result_name(waited);
        return false;
    }

    const auto* pixels = static_cast<const std::uint8_t*>(readback.mapped);
    // At 4 bytes a pixel and 16 pixels a row, 528 is pixel 132, row 8 column 4, the middle of the
    // left half; 560 is pixel 140, row 8 column 12, the middle of the right.
    const std::uint8_t* left = pixels + 528;
    const std::uint8_t* right = pixels + 560;
    // Alpha is printed in the message but not judged.
    const bool passed = left[0] <= 8 && distance(left[1], 255) <= 8 && left[2] <= 8 && right[0] <= 8 &&
                        right[1] <= 8 && distance(right[2], 255) <= 8;
    message = "left " + pixel_text(left) + " (want 0,255,0), right " + pixel_text(right) + " (want 0,0,255)";
    if (const char* forced = std::getenv("ZORVIK_GPU_SELFTEST")) {
        const std::string value = forced;
        // "fail" stops failing once the plain shader is in use, which exercises a fallback that
        // succeeds; "fail-all" also fails the retest and so reaches the FAILED report.
        if (value == "fail-all" || (value == "fail" && !health->plain.load())) {
            message += "; failed on purpose (ZORVIK_GPU_SELFTEST=" + value + ")";
            return false;
        }
    }
    return passed;
}

// Call only when the device is idle, because the stored functions destroy objects that a timed-out
// test may still be using.
void VulkanRenderer::Impl::release_self_test_leftovers() {
    for (auto& destroy : self_test_leftovers) destroy();
    self_test_leftovers.clear();
}

// Runs the test once, or twice when a fallback was chosen. The time, message and shader name in
// selftest_line describe the outcome after that fallback, and the milliseconds cover both runs.
void VulkanRenderer::Impl::run_start_up_self_test() {
    const auto started = std::chrono::steady_clock::now();
    std::string message;
    bool ok = self_test(message);
    std::string shader = health->plain.load() ? "plain" : "specialized";
    if (compat_auto && !compat) {
        const std::uint32_t refused = health->refused.load();
        // In automatic mode a correct picture is not enough: a single refused pipeline also turns
        // compatibility mode on.
        if (!ok || refused > 0) {
            std::string reason;
            if (ok) {
                reason = "Auto: the driver refused " + std::to_string(refused) + " of the start-up self-test's pipelines";
            } else {
                log_line("[gpu-selftest] failed with the " + shader + " fragment shader: " + message);
                reason = "Auto: the start-up self-test drew wrong";
            }
            turn_on_compat(reason);
            ok = self_test(message);
            shader = "plain";
        }
    } else if (!ok && !health->plain.load()) {
        // Without automatic mode only the shader changes; the pipeline cache, timestamps and
        // skipping passes stay. If the plain shader was already in use there is nothing to fall
        // back to, and the first result stands.
        log_line("[gpu-selftest] failed with the specialized fragment shader: " + message);
        health->plain = true;
        ok = self_test(message);
        if (ok) log_line("[gpu-compat] the plain fragment shader passes the self-test; using it for every pipeline");
        shader = "plain";
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    selftest_line = std::string("[gpu-selftest] ") + (ok ? "passed" : "FAILED") + " with the " + shader +
                    " fragment shader in " + std::to_string(ms.count()) + " ms: " + message;
    log_line(selftest_line);
    if (!ok) {
        std::string problem = "The GPU drew Project Vosk's start-up test picture wrong (" + message +
                              "), so the game's picture may be missing or wrong.";
        if (compat_auto) problem += " Video > GPU compatibility On also leaves out robust buffer access, from the next start.";
        set_problem(problem);
    }
}

// Does nothing when the mode is already on, so the first reason is the one that gpu_compat_status
// keeps showing. The GPU must no longer be using the passes and query pools destroyed here.
void VulkanRenderer::Impl::turn_on_compat(const std::string& reason) {
    if (compat) return;
    compat = true;
    compat_reason_text = reason;
    health->plain = true;
    // Comes before the cache is destroyed, since a pipeline build in progress needs its cache
    // alive.
    stop_prewarm();
    if (pipeline_cache) vkDestroyPipelineCache(device, pipeline_cache, nullptr);
    pipeline_cache = VK_NULL_HANDLE;
    cache_dirty = false;
    // The skipping passes go; the main pass stays, since every pipeline and
    // target framebuffer was made against it and it loads both attachments.
    for (std::uint32_t bits = 1; bits < 4; ++bits) {
        // bits starts at 1, so entry 0 is left untouched.
        if (cleared_passes[bits]) vkDestroyRenderPass(device, cleared_passes[bits], nullptr);
        cleared_passes[bits] = VK_NULL_HANDLE;
    }
    if (timestamp_pool || present_timestamp_pool) {
        if (timestamp_pool) vkDestroyQueryPool(device, timestamp_pool, nullptr);
        if (present_timestamp_pool) vkDestroyQueryPool(device, present_timestamp_pool, nullptr);
        timestamp_pool = VK_NULL_HANDLE;
        present_timestamp_pool = VK_NULL_HANDLE;
        // These counts refer to queries in the pools just destroyed, so they go back to zero
        // together with the handles.
        for (FrameSlot& s : frame_slots) s.queries_written = 0;
        next_query = 0;
        segment_open = false;
        perf::counters().note_gpu_time_unavailable();
    }
    std::string frames = "; frames in flight as they were";
    // The number of frames in flight changes only before the first frame is presented and while
    // none is open. ZORVIK_FRAMES_IN_FLIGHT keeps its say: without it the log reads "; 1 frame in
    // flight".
    if (frames_presented == 0 && !frame_open) {
        if (!std::getenv("ZORVIK_FRAMES_IN_FLIGHT")) frames_in_flight = 1;
        frames = "; " + std::to_string(frames_in_flight) + " frame" + (frames_in_flight == 1 ? "" : "s") + " in flight";
    }
    log_line("[gpu-compat] on (" + reason +
             "): no specialization constants, pipeline cache, background pipelines, skipped loads or GPU timestamps" +
             frames + "; robust buffer access as the device was made (" + (robust_buffers ? "on" : "off") + ")");
}

void VulkanRenderer::Impl::report_descriptor_failure(const std::string& error) {
    last_descriptor_problem = error;
    const std::uint64_t before = descriptor_failures++;
    // The count is taken before the increment, so failures 1, 601 and 1201 are logged;
    // last_descriptor_problem is updated for each one.
    if (before % 600 == 0) {
        log_line("[render] " + error + "; drawn without it (" + std::to_string(descriptor_failures) + " so far)");
    }
}

}  // namespace zorvik::gpu
