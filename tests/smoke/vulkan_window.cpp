/*
 * Opens an SDL window with a Vulkan swapchain and runs frames whose pixels can be read back on the
 * CPU. The constructor brings everything up in dependency order, and release tears it down in
 * reverse, also after a partial start. A frame goes from begin_frame, through the caller's own
 * commands, to finish_frame_and_present, which copies the image into a mapped buffer, waits for
 * the GPU and presents. After that, pixel reads the buffer and encode gives the bytes a colour
 * should have in the chosen format. Setup and frame errors are thrown as exceptions, while
 * validation errors are collected in a list for the test to check.
 */
#include "tests/smoke/vulkan_window.h"

#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace smoke {
namespace {

// Lavapipe finishes these tiny frames in milliseconds; the bound only turns a
// wedged driver or X server into a failure instead of a hang.
constexpr std::uint64_t kTimeoutNs = 10'000'000'000ull;
constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// The user pointer is the window's error list. Errors are both stored and printed, warnings are
// just printed so they do not fail a test. Returning VK_FALSE lets the Vulkan call that triggered
// the message carry on.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  const char* text = data && data->pMessage ? data->pMessage : "(no message)";
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    std::fprintf(stderr, "[vulkan validation error] %s\n", text);
  } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    std::fprintf(stderr, "[vulkan validation warning] %s\n", text);
  }
  return VK_FALSE;
}

// SDL_GetError holds the most recent message, so the check has to follow the call directly, before
// another SDL call can replace it.
void check_sdl(bool ok, const char* call) {
  if (!ok) fail("SDL", std::string(call) + " failed: " + SDL_GetError());
}

// Together with is_bgra this tells apart the four formats create_swapchain can choose; a format
// added there needs an answer in both.
bool is_srgb(VkFormat f) {
  return f == VK_FORMAT_B8G8R8A8_SRGB || f == VK_FORMAT_R8G8B8A8_SRGB;
}

bool is_bgra(VkFormat f) {
  return f == VK_FORMAT_B8G8R8A8_UNORM || f == VK_FORMAT_B8G8R8A8_SRGB;
}

// Rounds to nearest instead of truncating: 0.4 gives 102 and 0.5 gives 128.
std::uint8_t to_unorm8(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The standard sRGB curve, linear near black and a power law above. An input of 0.2 gives about
// 0.4845, which to_unorm8 turns into 124.
float srgb_encode(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

}  // namespace

// Does not return. In the constructor the exception passes through release first, then reaches
// gtest, which reports it as a test failure.
void fail(const std::string& layer, const std::string& what) {
  throw std::runtime_error(layer + ": " + what);
}

const char* vk_result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    default: return "unknown VkResult";
  }
}

// Throws on anything but VK_SUCCESS, including positive status codes. Callers that can go on after
// VK_TIMEOUT or VK_SUBOPTIMAL_KHR, or want a clearer message, must look at the result first.
void check_vk(VkResult result, const char* call) {
  if (result != VK_SUCCESS) {
    fail("Vulkan", std::string(call) + " returned " + vk_result_name(result) + " (" +
                       std::to_string(static_cast<int>(result)) + ")");
  }
}

// Records a barrier for the single mip level and layer of a colour image. The from layout must be
// the one the image is really in, or UNDEFINED if its contents may be lost. The queue families are
// ignored because no ownership moves between queues.
void transition(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                VkPipelineStageFlags src_stage, VkAccessFlags src_access,
                VkPipelineStageFlags dst_stage, VkAccessFlags dst_access) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = src_access;
  barrier.dstAccessMask = dst_access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

VulkanWindow::VulkanWindow(const char* title, int width, int height,
                           VkImageUsageFlags extra_usage) {
  // Results must not depend on the machine's GPU: default to Mesa's software
  // rasteriser unless the caller chose a driver.
  setenv("VK_ICD_FILENAMES", kLavapipeIcd, 0);
  const char* display = std::getenv("DISPLAY");
  // An explicit SDL_VIDEODRIVER skips the check, since that driver may not need X at all. An empty
  // DISPLAY counts as unset.
  if (!std::getenv("SDL_VIDEODRIVER") && (!display || !*display)) {
    fail("SDL", "DISPLAY is not set: window tests need an X server (scripts/test runs them "
                "under xvfb-run -a)");
  }
  // Normal priority: an SDL_VIDEODRIVER from the environment still wins.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
  check_sdl(SDL_Init(SDL_INIT_VIDEO), "SDL_Init(SDL_INIT_VIDEO)");
  sdl_started_ = true;
  // The destructor does not run for an object whose constructor throws, so whatever open managed
  // to create is released here before the exception moves on.
  try {
    open(title, width, height, extra_usage);
  } catch (...) {
    release();
    throw;
  }
}

// The order is fixed by what each step needs: the window decides the surface, the surface needs an
// instance, choosing a device needs the surface to test presentation, and the read-back buffer
// needs the swapchain's extent.
void VulkanWindow::open(const char* title, int width, int height, VkImageUsageFlags extra_usage) {
  const int version = SDL_GetVersion();
  std::fprintf(stderr, "[smoke] SDL %d.%d.%d, video driver %s\n", SDL_VERSIONNUM_MAJOR(version),
               SDL_VERSIONNUM_MINOR(version), SDL_VERSIONNUM_MICRO(version),
               SDL_GetCurrentVideoDriver());
  window_ = SDL_CreateWindow(title, width, height, SDL_WINDOW_VULKAN);
  check_sdl(window_ != nullptr, "SDL_CreateWindow(SDL_WINDOW_VULKAN)");

  create_instance();
  check_sdl(SDL_Vulkan_CreateSurface(window_, instance_, nullptr, &surface_),
            "SDL_Vulkan_CreateSurface");
  pick_device();
  // Transfer source is added to whatever the caller asks for, because finish_frame_and_present
  // copies out of the image.
  create_swapchain(VK_IMAGE_USAGE_TRANSFER_SRC_BIT | extra_usage);
  create_frame_resources();
}

VulkanWindow::~VulkanWindow() { release(); }

// Copes with a start that stopped at any step by testing handles before using them. Device objects
// go before the device, the surface and messenger before the instance, and SDL last. Clearing the
// four top-level members at the end turns a second call into a no-op.
void VulkanWindow::release() {
  if (device_) {
    vkDeviceWaitIdle(device_);
    if (readback_memory_) {
      // The bytes pointer is set once mapping has succeeded, so it also tells whether there is a
      // mapping to undo.
      if (readback_bytes_) vkUnmapMemory(device_, readback_memory_);
      vkFreeMemory(device_, readback_memory_, nullptr);
    }
    if (readback_) vkDestroyBuffer(device_, readback_, nullptr);
    if (done_) vkDestroyFence(device_, done_, nullptr);
    if (rendered_) vkDestroySemaphore(device_, rendered_, nullptr);
    if (acquired_) vkDestroySemaphore(device_, acquired_, nullptr);
    // Destroying the pool frees the command buffer allocated from it, so cmd_ needs no call of its
    // own.
    if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
    for (VkImageView v : views_) vkDestroyImageView(device_, v, nullptr);
    if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_) {
    if (surface_) SDL_Vulkan_DestroySurface(instance_, surface_, nullptr);
    if (messenger_) {
      // An extension function that the loader does not export directly, hence the lookup through
      // the instance.
      auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy) destroy(instance_, messenger_, nullptr);
    }
    vkDestroyInstance(instance_, nullptr);
  }
  if (window_) SDL_DestroyWindow(window_);
  if (sdl_started_) SDL_Quit();
  device_ = VK_NULL_HANDLE;
  instance_ = VK_NULL_HANDLE;
  window_ = nullptr;
  sdl_started_ = false;
}

void VulkanWindow::create_instance() {
  Uint32 sdl_count = 0;
  const char* const* sdl_extensions = SDL_Vulkan_GetInstanceExtensions(&sdl_count);
  check_sdl(sdl_extensions != nullptr, "SDL_Vulkan_GetInstanceExtensions");
  std::vector<const char*> extensions(sdl_extensions, sdl_extensions + sdl_count);

  // The usual Vulkan pair of calls: the first asks for the count, the second fills an array of
  // that size.
  std::uint32_t count = 0;
  check_vk(vkEnumerateInstanceLayerProperties(&count, nullptr), "vkEnumerateInstanceLayerProperties");
  std::vector<VkLayerProperties> layers(count);
  check_vk(vkEnumerateInstanceLayerProperties(&count, layers.data()),
           "vkEnumerateInstanceLayerProperties");
  // The layer is optional. Without it the tests still run, but no messenger is created and the
  // error list stays empty.
  validation_enabled_ = std::any_of(layers.begin(), layers.end(), [](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, kValidationLayer) == 0;
  });
  if (validation_enabled_) {
    // The validation layer brings VK_EXT_debug_utils with it.
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  std::fprintf(stderr, "[smoke] Vulkan validation layer %s\n",
               validation_enabled_ ? "enabled" : "not installed: running without it");

  VkDebugUtilsMessengerCreateInfoEXT messenger_info{};
  messenger_info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                   VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger_info.pfnUserCallback = on_validation_message;
  // Points into this object, so the object must stay at the same address until the instance is
  // destroyed.
  messenger_info.pUserData = &validation_errors_;

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Vosk smoke test";
  app.apiVersion = api_version_;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // Chained so that instance creation and destruction are validated too.
  info.pNext = validation_enabled_ ? &messenger_info : nullptr;
  info.pApplicationInfo = &app;
  // With a count of 0 the name array is ignored, so it can be set either way.
  info.enabledLayerCount = validation_enabled_ ? 1 : 0;
  info.ppEnabledLayerNames = &kValidationLayer;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  check_vk(vkCreateInstance(&info, nullptr, &instance_), "vkCreateInstance");

  // The chained info covers just the creation and destruction of the instance. This messenger
  // catches the messages from everything in between.
  if (validation_enabled_) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    if (!create) fail("Vulkan", "vkCreateDebugUtilsMessengerEXT is missing");
    check_vk(create(instance_, &messenger_info, nullptr, &messenger_),
             "vkCreateDebugUtilsMessengerEXT");
  }
}

// Takes the first device that has a single queue family able both to draw and to present to this
// surface. One queue then serves for everything, with no sharing between families.
void VulkanWindow::pick_device() {
  std::uint32_t count = 0;
  check_vk(vkEnumeratePhysicalDevices(instance_, &count, nullptr), "vkEnumeratePhysicalDevices");
  // The variable can be read without a null check because the constructor has given it a value by
  // now.
  if (count == 0) {
    fail("Vulkan", std::string("no physical device (VK_ICD_FILENAMES=") +
                       std::getenv("VK_ICD_FILENAMES") + "; is mesa-vulkan-drivers installed?)");
  }
  std::vector<VkPhysicalDevice> devices(count);
  check_vk(vkEnumeratePhysicalDevices(instance_, &count, devices.data()),
           "vkEnumeratePhysicalDevices");
  for (VkPhysicalDevice device : devices) {
    std::uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, props.data());
    for (std::uint32_t i = 0; i < families; ++i) {
      VkBool32 present = VK_FALSE;
      check_vk(vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface_, &present),
               "vkGetPhysicalDeviceSurfaceSupportKHR");
      if ((props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) {
        physical_device_ = device;
        queue_family_ = i;
        break;
      }
    }
    // The break above leaves just the family loop; this one stops the device search, so that a
    // later device cannot replace the first match.
    if (physical_device_) break;
  }
  if (!physical_device_) fail("Vulkan", "no device has a graphics queue that presents to the window");

  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical_device_, &props);
  std::fprintf(stderr, "[smoke] Vulkan device: %s (API %u.%u.%u)\n", props.deviceName,
               VK_API_VERSION_MAJOR(props.apiVersion), VK_API_VERSION_MINOR(props.apiVersion),
               VK_API_VERSION_PATCH(props.apiVersion));

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{};
  queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_info.queueFamilyIndex = queue_family_;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  const char* extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue_info;
  info.enabledExtensionCount = 1;
  info.ppEnabledExtensionNames = &extension;
  check_vk(vkCreateDevice(physical_device_, &info, nullptr, &device_), "vkCreateDevice");
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
}

void VulkanWindow::create_swapchain(VkImageUsageFlags usage) {
  VkSurfaceCapabilitiesKHR caps;
  check_vk(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device_, surface_, &caps),
           "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  // Every requested bit must be supported. Asking for 0x11, transfer source plus colour
  // attachment, from a surface that has 0x1 fails here with both values in the message.
  if ((caps.supportedUsageFlags & usage) != usage) {
    fail("Vulkan", "the surface's swapchain images lack the usage the test needs (have " +
                       hex(caps.supportedUsageFlags) + ", need " + hex(usage) + ")");
  }

  std::uint32_t count = 0;
  check_vk(vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, &count, nullptr),
           "vkGetPhysicalDeviceSurfaceFormatsKHR");
  std::vector<VkSurfaceFormatKHR> formats(count);
  check_vk(vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, &count, formats.data()),
           "vkGetPhysicalDeviceSurfaceFormatsKHR");
  VkSurfaceFormatKHR chosen{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  // UNORM first: the read-back then equals the written value exactly.
  for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM,
                          VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB}) {
    // The outer loop goes through our preferences, so the surface's own order does not matter. The
    // colour space must match too; if nothing fits, chosen stays UNDEFINED and the check below
    // fails.
    auto it = std::find_if(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& f) {
      return f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    });
    if (it != formats.end()) {
      chosen = *it;
      break;
    }
  }
  if (chosen.format == VK_FORMAT_UNDEFINED) fail("Vulkan", "the surface offers no 8-bit RGBA/BGRA format");
  format_ = chosen.format;

  extent_ = caps.currentExtent;
  // UINT32_MAX means the surface takes its size from the swapchain, so the window's size in pixels
  // is used instead.
  if (extent_.width == UINT32_MAX) {
    int w = 0, h = 0;
    check_sdl(SDL_GetWindowSizeInPixels(window_, &w, &h), "SDL_GetWindowSizeInPixels");
    extent_ = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  }
  // At least two images, unless the surface allows fewer; a maximum of 0 means no limit. A minimum
  // of 1 with no limit gives 2, and a maximum of 1 gives 1.
  min_image_count_ = std::max(caps.minImageCount, 2u);
  if (caps.maxImageCount != 0) min_image_count_ = std::min(min_image_count_, caps.maxImageCount);
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if (!(caps.supportedCompositeAlpha & alpha)) {
    // x & -x keeps the lowest set bit, which picks one supported mode when opaque is not offered:
    // 0xA becomes 0x2.
    alpha = static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                     -caps.supportedCompositeAlpha);
  }

  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  info.minImageCount = min_image_count_;
  info.imageFormat = chosen.format;
  info.imageColorSpace = chosen.colorSpace;
  info.imageExtent = extent_;
  info.imageArrayLayers = 1;
  info.imageUsage = usage;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  // FIFO is the one mode every implementation must offer.
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  info.clipped = VK_TRUE;
  check_vk(vkCreateSwapchainKHR(device_, &info, nullptr, &swapchain_), "vkCreateSwapchainKHR");

  // Asks for the count again because the driver may create more images than the minimum requested.
  check_vk(vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr), "vkGetSwapchainImagesKHR");
  images_.resize(count);
  check_vk(vkGetSwapchainImagesKHR(device_, swapchain_, &count, images_.data()),
           "vkGetSwapchainImagesKHR");
  // A view is only valid on images some shader or attachment can use.
  const VkImageUsageFlags viewable = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                     VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
  // With transfer usage alone, views_ stays empty and the caller works on the images directly.
  if (!(usage & viewable)) return;
  // Views are added in image order, so one index selects matching entries in both lists.
  for (VkImage image : images_) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format_;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView handle = VK_NULL_HANDLE;
    check_vk(vkCreateImageView(device_, &view, nullptr, &handle), "vkCreateImageView");
    views_.push_back(handle);
  }
}

// One command buffer, one fence and one pair of semaphores are enough because
// finish_frame_and_present waits for the GPU before it returns, so two frames never overlap on
// them.
void VulkanWindow::create_frame_resources() {
  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Allows begin_frame to reset the command buffer on its own instead of resetting the whole pool.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = queue_family_;
  check_vk(vkCreateCommandPool(device_, &pool_info, nullptr, &pool_), "vkCreateCommandPool");
  VkCommandBufferAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  check_vk(vkAllocateCommandBuffers(device_, &alloc, &cmd_), "vkAllocateCommandBuffers");

  VkSemaphoreCreateInfo sem{};
  sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  check_vk(vkCreateSemaphore(device_, &sem, nullptr, &acquired_), "vkCreateSemaphore");
  check_vk(vkCreateSemaphore(device_, &sem, nullptr, &rendered_), "vkCreateSemaphore");
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  check_vk(vkCreateFence(device_, &fence, nullptr, &done_), "vkCreateFence");

  VkBufferCreateInfo buffer{};
  buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  // Four bytes per pixel, which fits all the formats create_swapchain accepts: 320 by 240 takes
  // 307200 bytes. Widening the first factor keeps the product in 64 bits.
  buffer.size = VkDeviceSize{extent_.width} * extent_.height * 4;
  buffer.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  check_vk(vkCreateBuffer(device_, &buffer, nullptr, &readback_), "vkCreateBuffer");
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device_, readback_, &req);
  VkPhysicalDeviceMemoryProperties mem;
  vkGetPhysicalDeviceMemoryProperties(physical_device_, &mem);
  // Coherent memory spares pixel an explicit cache invalidate before it reads.
  const VkMemoryPropertyFlags wanted =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  std::uint32_t type = UINT32_MAX;
  for (std::uint32_t i = 0; i < mem.memoryTypeCount; ++i) {
    // Bit i of memoryTypeBits says whether the buffer may live in type i, so 0b0110 allows types 1
    // and 2. The type must also have both wanted properties.
    if ((req.memoryTypeBits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & wanted) == wanted) {
      type = i;
      break;
    }
  }
  if (type == UINT32_MAX) fail("Vulkan", "no host-visible coherent memory for the read-back buffer");
  VkMemoryAllocateInfo mem_alloc{};
  mem_alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  mem_alloc.allocationSize = req.size;
  mem_alloc.memoryTypeIndex = type;
  check_vk(vkAllocateMemory(device_, &mem_alloc, nullptr, &readback_memory_), "vkAllocateMemory");
  check_vk(vkBindBufferMemory(device_, readback_, readback_memory_, 0), "vkBindBufferMemory");
  void* mapped = nullptr;
  // Stays mapped until release, so pixel can read through the pointer without mapping anew.
  check_vk(vkMapMemory(device_, readback_memory_, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
  readback_bytes_ = static_cast<const std::uint8_t*>(mapped);
}

// Returns a command buffer that is already recording, with its image index in image_index. The
// caller records its drawing, leaves the image in TRANSFER_SRC_OPTIMAL and passes the same index
// to finish_frame_and_present, which ends and submits the buffer.
VkCommandBuffer VulkanWindow::begin_frame(std::uint32_t& image_index) {
  VkResult r = vkAcquireNextImageKHR(device_, swapchain_, kTimeoutNs, acquired_, VK_NULL_HANDLE,
                                     &image_index);
  if (r == VK_TIMEOUT || r == VK_NOT_READY) fail("Vulkan", "no swapchain image within 10 s");
  // A suboptimal swapchain still delivers an image, so the frame goes on. An out-of-date one does
  // not, and throws.
  if (r != VK_SUBOPTIMAL_KHR) check_vk(r, "vkAcquireNextImageKHR");
  check_vk(vkResetCommandBuffer(cmd_, 0), "vkResetCommandBuffer");
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check_vk(vkBeginCommandBuffer(cmd_, &begin), "vkBeginCommandBuffer");
  return cmd_;
}

void VulkanWindow::finish_frame_and_present(std::uint32_t image_index) {
  // at() throws if the index does not belong to this swapchain.
  VkImage image = images_.at(image_index);
  // bufferRowLength and bufferImageHeight stay 0, which means tightly packed rows; the offset
  // calculation in pixel depends on that.
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {extent_.width, extent_.height, 1};
  vkCmdCopyImageToBuffer(cmd_, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_, 1, &copy);
  // Has to follow the copy, which needs the source layout. No destination access is named because
  // the present is ordered by the rendered_ semaphore.
  transition(cmd_, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
             VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
             VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0);
  // A signalled fence shows that the copy has finished but does not by itself make its writes
  // visible to the CPU. This barrier does.
  VkBufferMemoryBarrier to_host{};
  to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = readback_;
  to_host.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                       nullptr, 1, &to_host, 0, nullptr);
  check_vk(vkEndCommandBuffer(cmd_), "vkEndCommandBuffer");

  // The frame's first touch of the image may be a transfer or an attachment
  // write; waiting at every stage covers both.
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &acquired_;
  submit.pWaitDstStageMask = &wait_stage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd_;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &rendered_;
  // Without the reset, a fence left signalled by the previous frame could not be submitted again,
  // and a wait on it would return at once.
  check_vk(vkResetFences(device_, 1, &done_), "vkResetFences");
  check_vk(vkQueueSubmit(queue_, 1, &submit, done_), "vkQueueSubmit");
  // Waiting here means the pixels are ready to read as soon as this function returns, and that the
  // command buffer can be reset for the next frame.
  VkResult r = vkWaitForFences(device_, 1, &done_, VK_TRUE, kTimeoutNs);
  if (r == VK_TIMEOUT) fail("Vulkan", "the frame's commands did not finish within 10 s");
  check_vk(r, "vkWaitForFences");

  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &rendered_;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &image_index;
  r = vkQueuePresentKHR(queue_, &present);
  // Suboptimal still presents the image, so it is accepted as in begin_frame.
  if (r != VK_SUBOPTIMAL_KHR) check_vk(r, "vkQueuePresentKHR");
}

// Compares channel by channel, alpha included, with the limit itself allowed: at tolerance 2, 253
// is near 255 and 252 is not. The values are widened to int so that a negative difference does not
// wrap.
bool near(Rgba got, Rgba want, int tolerance) {
  auto close = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= tolerance; };
  return close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) && close(got.a, want.a);
}

std::string to_string(Rgba c) {
  char text[48];
  std::snprintf(text, sizeof text, "rgba(%u, %u, %u, %u)", c.r, c.g, c.b, c.a);
  return text;
}

// Holds the picture of the last finished frame, so call it after finish_frame_and_present. In a
// 320-wide image, (270, 190) starts at byte (190 * 320 + 270) * 4 = 244280. Coordinates outside
// the image throw.
Rgba VulkanWindow::pixel(std::uint32_t x, std::uint32_t y) const {
  if (x >= extent_.width || y >= extent_.height) {
    fail("test", "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the image");
  }
  const std::uint8_t* p = readback_bytes_ + (std::size_t{y} * extent_.width + x) * 4;
  // Blue comes first in memory for these formats, so red and blue are swapped back to give the
  // same Rgba order as the others.
  if (is_bgra(format_)) return {p[2], p[1], p[0], p[3]};
  return {p[0], p[1], p[2], p[3]};
}

// Gives the bytes the GPU should store for a shader output or clear colour. An sRGB target encodes
// on write, so 0.2 reads back as 124 there and as 51 in UNORM. Alpha stays linear in both.
Rgba VulkanWindow::encode(float r, float g, float b, float a) const {
  if (is_srgb(format_)) {
    return {to_unorm8(srgb_encode(r)), to_unorm8(srgb_encode(g)), to_unorm8(srgb_encode(b)),
            to_unorm8(a)};
  }
  return {to_unorm8(r), to_unorm8(g), to_unorm8(b), to_unorm8(a)};
}

}  // namespace smoke
