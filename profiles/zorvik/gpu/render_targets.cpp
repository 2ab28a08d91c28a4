// Render targets and their passes, image making, layout barriers and
// one-off command runs.
#include <cstdio>
#include <cstdlib>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Makes and destroys the colour and depth images the game draws into, one pair for each guest
// address, and opens and closes render passes on them. begin_pass finds or creates the target,
// brings its images into the attachment layouts once and starts the pass variant that fits the
// parts to be cleared. The variants differ only in their load operations, so one framebuffer per
// target serves them. Outside a pass, the images rest in the attachment layouts, and code that
// moves them elsewhere must bring them back. Image creation, barriers and blocking one-off command
// runs are helpers for the rest of the renderer.
bool trace_fb_textures() {
    static const bool on = std::getenv("ZORVIK_TRACE_FB_TEXTURES") != nullptr;
    return on;
}

// Layouts are the same before and after the pass, so it performs no transition itself:
// initialize_layouts must have run on the target first. Returns null on failure, with the reason
// in result.
VkRenderPass make_pass(VkDevice device, VkFormat depth_format, VkAttachmentLoadOp color_load,
                       VkAttachmentLoadOp depth_load, VkResult& result) {
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = color_load;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Depth takes over the colour attachment's settings, including the store operation. Depth must
    // be stored because a target's drawing can be spread over several passes, and a later one
    // loads what an earlier one left.
    attachments[1] = attachments[0];
    attachments[1].format = depth_format;
    attachments[1].loadOp = depth_load;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    subpass.pDepthStencilAttachment = &depth;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    result = vkCreateRenderPass(device, &info, nullptr, &pass);
    return result == VK_SUCCESS ? pass : VK_NULL_HANDLE;
}

}  // namespace

// Example: cleared = 2 has only bit 1 set, so colour is loaded and depth is cleared; 3 clears both
// and 0 loads both.
PassLoads pass_loads(std::uint32_t cleared) {
    PassLoads loads;
    if (cleared & 1) loads.color = VK_ATTACHMENT_LOAD_OP_CLEAR;
    if (cleared & 2) loads.depth = VK_ATTACHMENT_LOAD_OP_CLEAR;
    return loads;
}

// Bit i of type_bits says whether the resource may live in memory type i. With type_bits 0b1010,
// types 1 and 3 are candidates, and the first one that has all the requested properties is
// returned; extra properties do no harm.
std::uint32_t VulkanRenderer::Impl::find_memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags properties) const {
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physical_device, &memory);
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & properties) == properties) return i;
    }
    return 0;
}

// Results are written into the caller's references step by step. After a failure the handles made
// so far remain there and the caller has to destroy them, as target_for does through
// destroy_target; they should be null on entry so that unmade ones can be told apart.
bool VulkanRenderer::Impl::create_image(std::uint32_t width, std::uint32_t height, VkFormat format,
                                        VkImageUsageFlags usage, VkImage& image, VkDeviceMemory& memory,
                                        VkImageView& view, VkImageAspectFlags aspect, std::string& error) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!check_result(vkCreateImage(device, &info, nullptr, &image), "vkCreateImage", error)) return false;
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device, image, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!check_result(vkAllocateMemory(device, &alloc, nullptr, &memory), "vkAllocateMemory", error)) return false;
    if (!check_result(vkBindImageMemory(device, image, memory, 0), "vkBindImageMemory", error)) return false;
    const VkImageUsageFlags viewed = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    view = VK_NULL_HANDLE;
    // Vulkan allows a view only for images with a usage that can be viewed. An image used just for
    // transfers succeeds here with a null view.
    if (!(usage & viewed)) return true;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    return check_result(vkCreateImageView(device, &vi, nullptr, &view), "vkCreateImageView", error);
}

// For formats that combine depth and stencil, a layout barrier has to name both aspects, even
// though the passes here ignore stencil.
VkImageAspectFlags VulkanRenderer::Impl::depth_aspect() const {
    if (depth_format == VK_FORMAT_D24_UNORM_S8_UINT || depth_format == VK_FORMAT_D32_SFLOAT_S8_UINT) {
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

// Can be called again: passes that already exist are kept. Only a failure of the main pass is an
// error.
bool VulkanRenderer::Impl::create_render_passes(std::string& error) {
    VkResult result = VK_SUCCESS;
    if (!main_pass) {
        main_pass = make_pass(device, depth_format, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_LOAD_OP_LOAD, result);
        if (!check_result(result, "vkCreateRenderPass", error)) return false;
    }
    // Entry 0, nothing cleared, is the main pass under a second name, not a pass of its own.
    // destroy_render_passes relies on this to destroy it once.
    cleared_passes[0] = main_pass;
    // Leaves the three clearing variants null, which makes begin_pass use the main pass for them.
    if (compat || std::getenv("ZORVIK_NO_CLEAR_LOAD")) return true;
    // Passes that skip loading what the draws overwrite whole; a variant the
    // driver refuses stays null and the main pass stands in for it.
    for (std::uint32_t bits = 1; bits < 4; ++bits) {
        if (cleared_passes[bits]) continue;
        const PassLoads loads = pass_loads(bits);
        cleared_passes[bits] = make_pass(device, depth_format, loads.color, loads.depth, result);
    }
    return true;
}

void VulkanRenderer::Impl::destroy_render_passes() {
    for (std::uint32_t bits = 1; bits < 4; ++bits) {
        // The comparison keeps an entry that merely names the main pass from being destroyed here
        // and then again below.
        if (cleared_passes[bits] && cleared_passes[bits] != main_pass) {
            vkDestroyRenderPass(device, cleared_passes[bits], nullptr);
        }
        cleared_passes[bits] = VK_NULL_HANDLE;
    }
    if (main_pass) vkDestroyRenderPass(device, main_pass, nullptr);
    main_pass = VK_NULL_HANDLE;
    cleared_passes[0] = VK_NULL_HANDLE;
}

// Needs main_pass and target_extent to be set. On failure the target is left half made for the
// caller to clean up.
bool VulkanRenderer::Impl::create_target(Target& target, std::string& error) {
    // The colour image is a transfer source for the blit to the window. It has no sampled usage,
    // so a texture lookup has to go through the target's separate copy image.
    if (!create_image(target_extent.width, target_extent.height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                      target.color_image, target.color_memory, target.color_view, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
        return false;
    }
    if (!create_image(target_extent.width, target_extent.height, depth_format,
                      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, target.depth_image, target.depth_memory,
                      target.depth_view, depth_aspect(), error)) {
        return false;
    }
    // The order must match the attachment numbers in make_pass: 0 is colour, 1 is depth.
    const VkImageView views[2] = {target.color_view, target.depth_view};
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    // Vulkan ignores load operations when it compares render passes for compatibility, so a
    // framebuffer made for the main pass also works with the clearing variants.
    info.renderPass = main_pass;
    info.attachmentCount = 2;
    info.pAttachments = views;
    info.width = target_extent.width;
    info.height = target_extent.height;
    info.layers = 1;
    return check_result(vkCreateFramebuffer(device, &info, nullptr, &target.framebuffer), "vkCreateFramebuffer",
                        error);
}

// Works on half-made targets too, since Vulkan's destroy and free calls ignore null handles. Users
// go before what they use: framebuffer, then view, image and memory. The GPU must have finished
// with the target, as nothing here waits for it.
void VulkanRenderer::Impl::destroy_target(Target& target) {
    if (device) {
        vkDestroyFramebuffer(device, target.framebuffer, nullptr);
        vkDestroyImageView(device, target.color_view, nullptr);
        vkDestroyImage(device, target.color_image, nullptr);
        vkFreeMemory(device, target.color_memory, nullptr);
        vkDestroyImageView(device, target.depth_view, nullptr);
        vkDestroyImage(device, target.depth_image, nullptr);
        vkFreeMemory(device, target.depth_memory, nullptr);
        // The descriptor sets refer to the copy's views, so they are given back before those views
        // are destroyed.
        for (VkDescriptorSet& set : target.copy_sets) {
            if (set) texture_sets.free(set);
        }
        vkDestroyImageView(device, target.copy_view, nullptr);
        vkDestroyImageView(device, target.copy_opaque_view, nullptr);
        vkDestroyImage(device, target.copy_image, nullptr);
        vkFreeMemory(device, target.copy_memory, nullptr);
    }
    // Resets the handles and also layouts_ready and the copy's state, so the struct could be
    // filled anew and a second call finds only nulls.
    target = Target{};
}

// Creates the target on first use. The pointer stays valid while other targets are added, because
// a std::map does not move its elements; it ends when the target is erased or destroy_targets
// runs.
Target* VulkanRenderer::Impl::target_for(std::uint32_t address, std::string& error) {
    if (auto found = targets.find(address); found != targets.end()) return &found->second;
    Target target;
    if (!create_target(target, error)) {
        // Frees whatever create_target managed to make before it failed. Nothing enters the map,
        // so the next use of the address tries again.
        destroy_target(target);
        return nullptr;
    }
    if (trace_fb_textures()) {
        std::printf("[fbtex] frame %llu new render target 0x%x\n", static_cast<unsigned long long>(frame_counter),
                    address);
        std::fflush(stdout);
    }
    return &targets.emplace(address, std::move(target)).first->second;
}

void VulkanRenderer::Impl::destroy_targets() {
    for (auto& entry : targets) destroy_target(entry.second);
    targets.clear();
}

// A deliberately broad barrier: earlier writes of any stage become visible to later reads and
// writes of any stage, so callers need not say who used the image. It covers one level and one
// layer and must be recorded outside a render pass. From the undefined layout, the old contents
// may be lost.
void VulkanRenderer::Impl::transition(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                                      VkImageAspectFlags aspect) const {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &barrier);
}

// Records, submits and waits, so the work is complete when true is returned. It stalls until the
// whole queue is empty, including frames submitted earlier, which makes it unfit for work done
// every frame.
bool VulkanRenderer::Impl::run_commands(const std::function<void(VkCommandBuffer)>& record, std::string& error) {
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (!check_result(vkAllocateCommandBuffers(device, &alloc, &cb), "vkAllocateCommandBuffers", error)) return false;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // If beginning fails, record is not called; if recording cannot be ended, nothing is
    // submitted. The wait and the release of the buffer below happen either way.
    bool ok = check_result(vkBeginCommandBuffer(cb, &begin), "vkBeginCommandBuffer", error);
    if (ok) {
        record(cb);
        ok = check_result(vkEndCommandBuffer(cb), "vkEndCommandBuffer", error);
    }
    if (ok) {
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        const VkResult submitted = vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
        if (submitted == VK_ERROR_DEVICE_LOST) device_lost("a one-off command run");
        ok = check_result(submitted, "vkQueueSubmit", error);
    }
    // Wait even after a failed step: the buffer may only be freed once the
    // queue no longer uses it.
    const VkResult idle = vkQueueWaitIdle(queue);
    if (idle == VK_ERROR_DEVICE_LOST) device_lost("a one-off command run");
    // The result of the wait counts only if the earlier steps went well, so the error text keeps
    // naming the first failure.
    if (ok) ok = check_result(idle, "vkQueueWaitIdle", error);
    vkFreeCommandBuffers(device, command_pool, 1, &cb);
    return ok;
}

// Runs once in a target's life and before its first pass. The images hold undefined contents
// afterwards, not black; only draws or clears give them a picture.
void VulkanRenderer::Impl::initialize_layouts(VkCommandBuffer cb, Target& target) {
    if (target.layouts_ready) return;
    transition(cb, target.color_image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cb, target.depth_image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
               depth_aspect());
    target.layouts_ready = true;
}

// The frame's command buffer must be recording and no other pass may be open. cleared uses the
// bits of pass_loads, and clears holds the colour value at index 0 and the depth value at index 1.
// On failure it returns false with the reason in last_error, and no pass is open.
bool VulkanRenderer::Impl::begin_pass(std::uint32_t address, std::uint32_t cleared,
                                      const std::array<VkClearValue, 2>& clears) {
    std::string error;
    Target* target = target_for(address, error);
    if (!target) {
        last_error = error;
        return false;
    }
    // Must come before vkCmdBeginRenderPass, because the barriers are not allowed inside the pass
    // and the pass expects the final layouts.
    initialize_layouts(command_buffer, *target);
    // The mask keeps the index within the four entries. A variant that was not made is null, and
    // the main pass then loads the old contents instead of clearing them.
    VkRenderPass pass = cleared_passes[cleared & 3] ? cleared_passes[cleared & 3] : main_pass;
    if (breadcrumbs.write_marker) {
        char label[48];
        std::snprintf(label, sizeof label, "render pass into 0x%08x%s", address, (cleared & 3) ? " (cleared)" : "");
        breadcrumb(command_buffer, label);
    }
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = target->framebuffer;
    begin.renderArea = {{0, 0}, target_extent};
    // The main pass clears nothing and needs no values. For a variant both are passed, as the
    // array is indexed by attachment; the value of an attachment that is loaded is ignored.
    if (pass != main_pass) {
        begin.clearValueCount = 2;
        begin.pClearValues = clears.data();
    }
    vkCmdBeginRenderPass(command_buffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // Drawing into the target resumes: its sampled copy is out of date, and
    // of targets that overlap the one drawn into last holds the newest picture.
    target->generation = ++target_stamps;
    ++render_passes;
    perf::counters().count_render_pass();
    if (cleared & 3) {
        ++cleared_render_passes;
        perf::counters().count_cleared_pass();
    }
    // Drops the remembered pipeline and bindings, so the first draw of the pass sets its state
    // again rather than skipping it as already bound.
    last_pipeline = VK_NULL_HANDLE;
    forget_bindings();
    pass_target = address;
    // Unlike pass_target, this one is also read by present(), which shows this target when the
    // displayed address has no picture.
    last_pass_target = address;
    pass_open = true;
    return true;
}

// The pending group is flushed first because its draws belong inside the pass that is about to
// end. Calling this with no pass open is allowed and ends nothing.
void VulkanRenderer::Impl::end_pass() {
    flush_group();
    if (!pass_open) return;
    vkCmdEndRenderPass(command_buffer);
    pass_open = false;
}

// Framebuffers are appended in the order of the swapchain views, so a framebuffer's index equals
// the image index only if the list was empty before. After a failure, those already made stay in
// the list.
bool VulkanRenderer::Impl::create_ui_framebuffers(std::string& error) {
    for (VkImageView view : swapchain_views) {
        VkFramebufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        info.renderPass = ui_render_pass;
        info.attachmentCount = 1;
        info.pAttachments = &view;
        info.width = swapchain_extent.width;
        info.height = swapchain_extent.height;
        info.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        if (!check_result(vkCreateFramebuffer(device, &info, nullptr, &framebuffer), "vkCreateFramebuffer", error)) {
            return false;
        }
        ui_framebuffers.push_back(framebuffer);
    }
    return true;
}

}  // namespace zorvik::gpu
