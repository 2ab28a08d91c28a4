// SDL3 window -> Vulkan surface -> swapchain -> clear -> present, with the
// cleared colour read back from the very image that was presented.
#include "tests/smoke/vulkan_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

// Draws one frame with a single clear and compares five read-back pixels with the colour asked
// for. The calls must keep this order: begin_frame supplies the index and the recording command
// buffer, and pixel() has data only once finish_frame_and_present has waited for the GPU.
TEST(SmokeSdlVulkan, ClearedSwapchainImageReadsBackAndPresents) {
  smoke::VulkanWindow vk("Vosk smoke: Vulkan clear", 256, 192, VK_IMAGE_USAGE_TRANSFER_DST_BIT);

  std::uint32_t index = 0;
  VkCommandBuffer cmd = vk.begin_frame(index);
  VkImage image = vk.images()[index];
  // UNDEFINED discards the old contents, which is fine because the clear overwrites every pixel.
  smoke::transition(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_TRANSFER_WRITE_BIT);
  // Distinct channels, so a swapped R/B order in the read-back shows.
  const VkClearColorValue colour{{0.2f, 0.4f, 0.6f, 1.0f}};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
  // Makes the clear's writes visible to the copy and leaves the layout finish_frame_and_present
  // requires.
  smoke::transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_TRANSFER_READ_BIT);
  vk.finish_frame_and_present(index);

  const smoke::Rgba want = vk.encode(0.2f, 0.4f, 0.6f, 1.0f);
  const std::uint32_t w = vk.extent().width, h = vk.extent().height;
  // Uses the swapchain's extent, which may differ from the requested size; at 256x192 the last
  // corner is (255, 191).
  const std::pair<std::uint32_t, std::uint32_t> points[] = {
      {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}};
  for (auto [x, y] : points) {
    const smoke::Rgba got = vk.pixel(x, y);
    EXPECT_TRUE(smoke::near(got, want))
        << "Vulkan: read-back at (" << x << ", " << y << ") is " << smoke::to_string(got)
        << ", cleared to " << smoke::to_string(want) << " (format " << vk.format() << ")";
  }
  // Also passes when the validation layer is not loaded, since the list then stays empty.
  EXPECT_THAT(vk.validation_errors(), ::testing::IsEmpty()) << "Vulkan validation layer";
}

}  // namespace
