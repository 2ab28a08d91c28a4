// The interface layer's Vulkan side: its render pass over the swapchain
// images, its framebuffers and the ImGui Vulkan backend.
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Builds the render pass, the framebuffers and the backend in that order, each needing the one
// before. A failed call keeps what it has already built, so a later call resumes from there, and a
// call after success returns at once.
bool VulkanRenderer::Impl::initialize_ui(std::string& error) {
    if (!initialized) {
        error = "no renderer";
        return false;
    }
    if (ui_ready) return true;
    // The backend keeps its state in the interface's ImGui context.
    if (!ImGui::GetCurrentContext()) {
        error = "ImGui_ImplVulkan_Init failed: no ImGui context";
        return false;
    }
    if (!ui_render_pass) {
        VkAttachmentDescription color{};
        color.format = swapchain_format;
        color.samples = VK_SAMPLE_COUNT_1_BIT;
        // Loading instead of clearing keeps the picture already in the swapchain image beneath the
        // interface.
        color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Both layouts are the same, so the pass itself changes none; record_interface moves the
        // image into this layout and back.
        color.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &ref;
        VkRenderPassCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        info.attachmentCount = 1;
        info.pAttachments = &color;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        if (!check_result(vkCreateRenderPass(device, &info, nullptr, &ui_render_pass), "vkCreateRenderPass",
                          error)) {
            return false;
        }
    }
    if (ui_framebuffers.empty() && !create_ui_framebuffers(error)) return false;
    ImGui_ImplVulkan_InitInfo init{};
    init.ApiVersion = VK_API_VERSION_1_1;
    init.Instance = instance;
    init.PhysicalDevice = physical_device;
    init.Device = device;
    init.QueueFamily = queue_family;
    init.Queue = queue;
    init.DescriptorPoolSize = 256;
    init.CheckVkResultFn = &Impl::check_interface_call;
    init.MinImageCount = swapchain_min_images;
    // The count must not be below MinImageCount, which the maximum guarantees. With three
    // swapchain images and a minimum of two it is 8.
    init.ImageCount = std::max<std::uint32_t>(
        {static_cast<std::uint32_t>(swapchain_images.size()), swapchain_min_images, 8});
    init.RenderPass = ui_render_pass;
    init.Subpass = 0;
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    if (!ImGui_ImplVulkan_Init(&init)) {
        error = "ImGui_ImplVulkan_Init failed";
        return false;
    }
    ui_ready = true;
    // Remembered so that follow_ui_image_count can tell when a new swapchain has a different
    // minimum.
    ui_min_images = swapchain_min_images;
    return true;
}

// Does nothing while the minimum is unchanged, so it can be called freely after the swapchain is
// rebuilt.
void VulkanRenderer::Impl::follow_ui_image_count() {
    if (!ui_ready || ui_min_images == swapchain_min_images || !ImGui::GetCurrentContext()) return;
    ImGui_ImplVulkan_SetMinImageCount(swapchain_min_images);
    ui_min_images = swapchain_min_images;
}

// Expects the swapchain image in the transfer destination layout and leaves it there, whether or
// not anything is drawn.
void VulkanRenderer::Impl::record_interface(VkCommandBuffer cb, std::uint32_t image_index) {
    ImDrawData* data = ui_draw_data;
    // Cleared before the checks, so draw data is used at most once and a skipped frame does not
    // leave an old pointer for the next.
    ui_draw_data = nullptr;
    if (!ui_ready || !data || !ImGui::GetCurrentContext() || data->CmdListsCount == 0) return;
    if (image_index >= ui_framebuffers.size() || image_index >= swapchain_images.size()) return;
    const VkImage image = swapchain_images[image_index];
    // The render pass expects the attachment layout on entry, so this has to come before it
    // begins; the transition after the pass undoes it.
    transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = ui_render_pass;
    begin.framebuffer = ui_framebuffers[image_index];
    begin.renderArea = {{0, 0}, swapchain_extent};
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    ImGui_ImplVulkan_RenderDrawData(data, cb);
    vkCmdEndRenderPass(cb);
    transition(cb, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
}

void VulkanRenderer::Impl::shutdown_ui() {
    // The backend's state lives in the interface's context; without it there
    // is nothing left to shut down.
    // The backend's buffers may still be read by a frame in flight.
    if (ui_ready && device) vkDeviceWaitIdle(device);
    if (ui_ready && ImGui::GetCurrentContext()) ImGui_ImplVulkan_Shutdown();
    ui_ready = false;
    // Does not depend on ui_ready, so a pass left by an initialization that failed at a later step
    // is destroyed too. The framebuffers were made for this pass and go first.
    if (device && ui_render_pass) {
        for (VkFramebuffer f : ui_framebuffers) vkDestroyFramebuffer(device, f, nullptr);
        ui_framebuffers.clear();
        vkDestroyRenderPass(device, ui_render_pass, nullptr);
    }
    // A null handle makes a later initialize_ui create the pass again.
    ui_render_pass = VK_NULL_HANDLE;
}

bool VulkanRenderer::initialize_ui(std::string& error) {
    if (!impl_) {
        error = "no renderer";
        return false;
    }
    return impl_->initialize_ui(error);
}

void VulkanRenderer::begin_ui_frame() {
    // Does nothing until initialize_ui has succeeded, and nothing again after shutdown_ui.
    if (impl_ && impl_->ui_ready) ImGui_ImplVulkan_NewFrame();
}

}  // namespace zorvik::gpu
