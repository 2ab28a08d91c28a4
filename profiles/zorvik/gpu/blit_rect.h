// Where the game picture lands in the window.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace zorvik::gpu {

// Aspect 1 "stretch" and 2 "fill": the picture rectangle itself; 0
// "original": the largest 480:272 rectangle inside it, centred, each side
// rounded and kept within 1 and the picture rectangle's side.
VkRect2D game_blit_rect(const VkRect2D& picture, std::uint32_t aspect);
// Whether the swapchain image needs its bars cleared before the blit.
bool blit_leaves_bars(const VkRect2D& picture, const VkRect2D& blit, VkExtent2D window, std::uint32_t aspect);

}  // namespace zorvik::gpu
