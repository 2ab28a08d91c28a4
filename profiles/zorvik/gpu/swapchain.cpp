/*
 * Builds, replaces and tears down the window's swapchain with what depends on it, and reports a
 * lost device and failed presents. Creation turns the surface's limits and the wanted present mode
 * into a create info, then fetches the images, makes views of them and hangs the interface
 * framebuffers on the views. destroy_swapchain_views undoes the views and framebuffers alone,
 * while destroy_swapchain also takes the swapchain and the present semaphores. A window resize
 * only marks the swapchain stale here, and a creation that runs to its end clears the mark.
 */
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/swapchain_choice.h"

namespace zorvik::gpu {

// Views are appended to swapchain_views and never cleared here, so destroy_swapchain_views has to
// run before a re-creation. On failure `error` is filled by the failing step and swapchain_stale
// keeps its earlier value, because it is cleared only once every object exists.
bool VulkanRenderer::Impl::create_swapchain(std::string& error) {
    VkSurfaceCapabilitiesKHR caps{};
    if (!check_result(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &caps),
                      "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", error)) {
        return false;
    }
    int width = 0, height = 0;
    if (window) SDL_GetWindowSizeInPixels(window, &width, &height);
    // target_extent steps in when either side comes out as zero, since Vulkan does not accept an
    // empty swapchain extent.
    const VkExtent2D extent = choose_extent(caps, width, height, target_extent);
    swapchain_extent = extent;
    content_rect = {{0, 0}, extent};
    insets = {};
    // The picture rectangle within the window follows the swapchain; until
    // the window geometry lands it is the whole content.
    picture_rect = content_rect;

    present_mode = choose_present_mode(wanted_present_mode, present_modes);
    swapchain_usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Reading back from swapchain images is optional for a surface, so the transfer source bit is
    // added only when offered. swapchain_usage keeps the outcome for code that wants to copy from
    // an image.
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) swapchain_usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    const std::uint32_t image_count = choose_image_count(wanted_present_mode, present_modes, caps);
    const VkCompositeAlphaFlagBitsKHR alpha = choose_composite_alpha(caps.supportedCompositeAlpha);

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = image_count;
    info.imageFormat = swapchain_format;
    info.imageColorSpace = surface_format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = swapchain_usage;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = present_mode;
    info.clipped = VK_TRUE;
    // Naming the old swapchain lets the driver reuse its resources. It is retired by this call
    // even when creation fails, but it still has to be destroyed separately.
    info.oldSwapchain = swapchain;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(device, &info, nullptr, &made);
    // The old swapchain goes whatever happened: the new one replaced it, or
    // the next present makes one from scratch.
    if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    swapchain_images.clear();
    // The result is checked only after the old handle and image list are gone, so a failure leaves
    // a null swapchain and no images rather than stale ones.
    if (!check_result(result, "vkCreateSwapchainKHR", error)) return false;
    swapchain = made;
    swapchain_min_images = image_count;

    std::uint32_t count = 0;
    if (!check_result(vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr), "vkGetSwapchainImagesKHR", error)) {
        return false;
    }
    swapchain_images.resize(count);
    if (!check_result(vkGetSwapchainImagesKHR(device, swapchain, &count, swapchain_images.data()),
                      "vkGetSwapchainImagesKHR", error)) {
        return false;
    }
    // The second call writes back how many images it really filled in, so the list is cut to that
    // count before views are made.
    swapchain_images.resize(count);

    // The semaphores outlive a re-creation and the list only grows: going from 3 images to 2 keeps
    // all three, and going from 2 to 3 adds one. destroy_swapchain frees them.
    while (present_semaphores.size() < swapchain_images.size()) {
        VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        VkSemaphore semaphore = VK_NULL_HANDLE;
        if (vkCreateSemaphore(device, &semaphore_info, nullptr, &semaphore) != VK_SUCCESS) break;
        present_semaphores.push_back(semaphore);
    }

    for (VkImage image : swapchain_images) {
        VkImageViewCreateInfo view_info{};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = swapchain_format;
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (!check_result(vkCreateImageView(device, &view_info, nullptr, &view), "vkCreateImageView", error)) {
            return false;
        }
        swapchain_views.push_back(view);
    }
    // The interface framebuffers hang on the views.
    if (ui_render_pass && !create_ui_framebuffers(error)) return false;

    swapchain_stale = false;
    // Zero stands for an unknown rate, which is what remains without a window or when SDL reports
    // no current mode.
    display_refresh_hz = 0.0f;
    if (window) {
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
        if (mode) display_refresh_hz = mode->refresh_rate;
    }
    perf::counters().note_swapchain(present_mode_name(present_mode), extent.width, extent.height, display_refresh_hz);

    std::string line = "[render] swapchain " + std::to_string(extent.width) + "x" + std::to_string(extent.height) +
                       ", " + std::to_string(swapchain_images.size()) + " images, " +
                       present_mode_name(present_mode) + ", " + format_name(swapchain_format);
    if (alpha != VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) line += ", composite alpha " + std::to_string(alpha);
    log_line(line);
    return true;
}

// Framebuffers refer to the views, so they go first. The swapchain and its images stay, which lets
// a re-creation still pass the old handle on.
void VulkanRenderer::Impl::destroy_swapchain_views() {
    for (VkFramebuffer fb : ui_framebuffers) vkDestroyFramebuffer(device, fb, nullptr);
    ui_framebuffers.clear();
    for (VkImageView view : swapchain_views) vkDestroyImageView(device, view, nullptr);
    swapchain_views.clear();
}

// Without a device nothing can have been created, so the call returns early. Every handle is
// nulled or its list cleared, so a second call finds nothing to destroy.
void VulkanRenderer::Impl::destroy_swapchain() {
    if (!device) return;
    destroy_swapchain_views();
    if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    swapchain_images.clear();
    for (VkSemaphore s : present_semaphores) vkDestroySemaphore(device, s, nullptr);
    present_semaphores.clear();
}

// Consumes the resize flag and turns it into a stale mark. Without a swapchain the flag is simply
// dropped, as the next creation queries the size afresh.
void VulkanRenderer::Impl::check_swapchain() {
    const bool resized = window_resized;
    window_resized = false;
    if (resized && swapchain) swapchain_stale = true;
}

// Takes the first format in the list that can be a depth attachment with optimal tiling, so the
// order is the preference. If none qualifies, depth_format is left unchanged.
void VulkanRenderer::Impl::choose_depth_format() {
    for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_X8_D24_UNORM_PACK32,
                       VK_FORMAT_D16_UNORM, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        VkFormatProperties p{};
        vkGetPhysicalDeviceFormatProperties(physical_device, f, &p);
        if (p.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            depth_format = f;
            if (f != VK_FORMAT_D32_SFLOAT) {
                log_line("[render] no 32-bit float depth buffer; using format " + std::to_string(static_cast<int>(f)));
            }
            return;
        }
    }
}

// Never returns: it ends the process with status 3, so callers need no recovery path after it.
// With breadcrumb markers mapped, it first logs the commands around the point where the GPU
// stopped.
void VulkanRenderer::Impl::device_lost(const char* where) const {
    log_line(std::string("[render] the GPU stopped responding (VK_ERROR_DEVICE_LOST) in ") + where);
    if (breadcrumbs.markers) {
        const std::uint32_t reached = breadcrumbs.markers[0];
        const std::uint32_t finished = breadcrumbs.markers[1];
        log_line("[render] breadcrumbs: last finished " + std::to_string(finished) + " " +
                 breadcrumbs.label(finished) + "; last reached " + std::to_string(reached) + " " +
                 breadcrumbs.label(reached) + "; last recorded " + std::to_string(breadcrumbs.recorded));
        // The window runs from 8 before the last finished marker to 24 after it, within what was
        // recorded. With finished 20, reached 22 and recorded 30 it lists 12 to 30: up to 20 done,
        // 21 and 22 busy, the rest queued. Numbering starts at 1.
        const std::uint64_t first = finished > 8 ? finished - 8 : 1;
        const std::uint64_t last = std::min<std::uint64_t>(breadcrumbs.recorded, std::uint64_t(finished) + 24);
        for (std::uint64_t n = first; n <= last; ++n) {
            const char* state = n <= finished ? " done " : n <= reached ? " busy " : " queued ";
            log_line("[render]   " + std::to_string(n) + state + breadcrumbs.label(static_cast<std::uint32_t>(n)));
        }
    }
    // The log must reach its file before the process goes.
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers, so no teardown calls are made on the lost
    // device.
    std::_Exit(3);
}

void VulkanRenderer::Impl::note_present_failure(const char* call, VkResult result) {
    const std::uint64_t before = present_failures++;
    // Logs failures 1, 301, 601 and so on, so a present that fails every frame does not flood the
    // log.
    if (before % 300 == 0) {
        log_line("[render] " + std::string(call) + " failed: " + vk_result_name(result) + " (" +
                 std::to_string(present_failures) + " so far); nothing reaches the screen meanwhile");
    }
}

}  // namespace zorvik::gpu
