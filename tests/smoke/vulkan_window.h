// An SDL3 window presenting through a Vulkan swapchain whose images can be
// read back, shared by the smoke tests of the window stack.
#pragma once

#include <SDL3/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace smoke {

// Every failure names the layer that broke ("SDL", "Vulkan", ...), so the log
// of a new machine says which part of the stack is missing.
[[noreturn]] void fail(const std::string& layer, const std::string& what);
void check_vk(VkResult result, const char* call);
const char* vk_result_name(VkResult result);

struct Rgba {
  std::uint8_t r, g, b, a;
};
// Channel-wise comparison; sRGB encoding may round one step either way.
bool near(Rgba got, Rgba want, int tolerance = 1);
std::string to_string(Rgba c);

// Records a full-image layout transition of a colour image.
void transition(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                VkPipelineStageFlags src_stage, VkAccessFlags src_access,
                VkPipelineStageFlags dst_stage, VkAccessFlags dst_access);

class VulkanWindow {
 public:
  // The swapchain images always allow TRANSFER_SRC (for the read-back);
  // `extra_usage` adds what the test draws with.
  VulkanWindow(const char* title, int width, int height, VkImageUsageFlags extra_usage);
  ~VulkanWindow();
  VulkanWindow(const VulkanWindow&) = delete;
  VulkanWindow& operator=(const VulkanWindow&) = delete;

  SDL_Window* window() const { return window_; }
  std::uint32_t api_version() const { return api_version_; }
  VkInstance instance() const { return instance_; }
  VkPhysicalDevice physical_device() const { return physical_device_; }
  VkDevice device() const { return device_; }
  std::uint32_t queue_family() const { return queue_family_; }
  VkQueue queue() const { return queue_; }
  VkFormat format() const { return format_; }
  VkExtent2D extent() const { return extent_; }
  std::uint32_t min_image_count() const { return min_image_count_; }
  const std::vector<VkImage>& images() const { return images_; }
  // One per image, when the images have a usage that allows views.
  const std::vector<VkImageView>& image_views() const { return views_; }

  bool validation_enabled() const { return validation_enabled_; }
  // Messages of error severity from the validation layer, if it is loaded.
  const std::vector<std::string>& validation_errors() const { return validation_errors_; }

  // Acquires the next swapchain image and starts the frame's command buffer.
  VkCommandBuffer begin_frame(std::uint32_t& image_index);
  // The image must be in TRANSFER_SRC_OPTIMAL: appends its copy into the
  // read-back buffer and the transition for presenting, submits, waits for
  // the GPU (bounded) and presents.
  void finish_frame_and_present(std::uint32_t image_index);

  // A pixel of the last finished frame.
  Rgba pixel(std::uint32_t x, std::uint32_t y) const;
  // The bytes a colour written as floats leaves in the swapchain's format.
  Rgba encode(float r, float g, float b, float a) const;

 private:
  void open(const char* title, int width, int height, VkImageUsageFlags extra_usage);
  void release();
  void create_instance();
  void pick_device();
  void create_swapchain(VkImageUsageFlags usage);
  void create_frame_resources();

  SDL_Window* window_ = nullptr;
  bool sdl_started_ = false;
  std::uint32_t api_version_ = VK_API_VERSION_1_3;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  bool validation_enabled_ = false;
  std::vector<std::string> validation_errors_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  std::uint32_t queue_family_ = 0;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  VkExtent2D extent_{};
  std::uint32_t min_image_count_ = 0;
  std::vector<VkImage> images_;
  std::vector<VkImageView> views_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  VkSemaphore acquired_ = VK_NULL_HANDLE;
  VkSemaphore rendered_ = VK_NULL_HANDLE;
  VkFence done_ = VK_NULL_HANDLE;
  VkBuffer readback_ = VK_NULL_HANDLE;
  VkDeviceMemory readback_memory_ = VK_NULL_HANDLE;
  const std::uint8_t* readback_bytes_ = nullptr;
};

}  // namespace smoke
