/*
 * Pure functions that pick each swapchain parameter from what the surface offers and what the
 * settings ask for. They keep no state and make no Vulkan calls, so the same input gives the same
 * choice. Each has a fallback for the case where nothing suitable is offered.
 */
#include "profiles/zorvik/gpu/swapchain_choice.h"

#include <algorithm>

namespace zorvik::gpu {

VkPresentModeKHR choose_present_mode(std::uint32_t setting, std::span<const VkPresentModeKHR> offered) {
    VkPresentModeKHR wanted = VK_PRESENT_MODE_FIFO_KHR;
    if (setting == 1) wanted = VK_PRESENT_MODE_MAILBOX_KHR;
    if (setting == 2) wanted = VK_PRESENT_MODE_IMMEDIATE_KHR;
    // Vulkan requires every surface to support FIFO, so it can be returned without being found in
    // `offered`. Settings other than 1 and 2 ask for it directly.
    return std::find(offered.begin(), offered.end(), wanted) != offered.end() ? wanted : VK_PRESENT_MODE_FIFO_KHR;
}

const char* present_mode_name(VkPresentModeKHR mode) {
    switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "FIFO_RELAXED";
    default: return "OTHER";
    }
}

std::uint32_t choose_image_count(std::uint32_t setting, std::span<const VkPresentModeKHR> offered,
                                 const VkSurfaceCapabilitiesKHR& caps) {
    const bool mailbox = setting == 1 &&
                         std::find(offered.begin(), offered.end(), VK_PRESENT_MODE_MAILBOX_KHR) != offered.end();
    std::uint32_t count = mailbox ? 3 : 2;
    // The upper limit is applied last and so wins. An offered mailbox with limits 2 to 2 gives 2
    // images, and a minimum of 4 gives 4.
    count = std::max(count, caps.minImageCount);
    // A maxImageCount of 0 means the surface sets no upper limit, so it must not be used as one.
    if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
    return count;
}

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
    // The order is the preference: opaque first, so the desktop does not show through the window
    // where the surface allows that choice.
    for (VkCompositeAlphaFlagBitsKHR bit :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if (supported & bit) return bit;
    }
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& caps, int window_width, int window_height,
                         VkExtent2D fallback) {
    VkExtent2D extent = caps.currentExtent;
    // This width is Vulkan's mark for a surface whose size follows the swapchain, and the height
    // then carries the same value, so testing one is enough.
    if (extent.width == 0xFFFFFFFFu) {
        const std::uint32_t w = window_width > 0 ? static_cast<std::uint32_t>(window_width) : 0;
        const std::uint32_t h = window_height > 0 ? static_cast<std::uint32_t>(window_height) : 0;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        extent.width = std::clamp(w, caps.minImageExtent.width, std::max(caps.minImageExtent.width,
                                                                         caps.maxImageExtent.width));
        extent.height = std::clamp(h, caps.minImageExtent.height, std::max(caps.minImageExtent.height,
                                                                           caps.maxImageExtent.height));
    }
    if (extent.width == 0 || extent.height == 0) extent = fallback;
    return extent;
}

VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> offered) {
    for (const VkSurfaceFormatKHR& f : offered) {
        if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
            f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return f;
        }
    }
    if (offered.empty()) return {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    return offered.front();
}

}  // namespace zorvik::gpu
