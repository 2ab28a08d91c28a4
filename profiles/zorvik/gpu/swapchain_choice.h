// The choices behind a swapchain, apart from the Vulkan calls that make it.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>

namespace zorvik::gpu {

// Setting (0 vsync, 1 mailbox, 2 immediate) to the mode asked for; FIFO
// when the surface does not offer it.
VkPresentModeKHR choose_present_mode(std::uint32_t setting, std::span<const VkPresentModeKHR> offered);
const char* present_mode_name(VkPresentModeKHR mode);
// 3 images for an offered mailbox that the setting asks for, else 2, within
// the surface's limits.
std::uint32_t choose_image_count(std::uint32_t setting, std::span<const VkPresentModeKHR> offered,
                                 const VkSurfaceCapabilitiesKHR& caps);
VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);
// The surface's extent, or the window's pixels clamped into the surface's
// limits when the surface lets the swapchain decide; a zero-sized result
// (a minimised window) gives `fallback`.
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& caps, int window_width, int window_height,
                         VkExtent2D fallback);
// The first offered UNORM format in the sRGB colour space (the game's
// colours are already display-encoded), else the first offered.
VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> offered);

}  // namespace zorvik::gpu
