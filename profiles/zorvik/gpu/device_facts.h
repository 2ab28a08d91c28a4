// What the renderer knows and says about the chosen Vulkan physical device,
// and the texts every renderer message uses for Vulkan values.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zorvik::gpu {

struct DeviceFacts {
    std::string name;
    std::string driver_name;  // empty when the driver properties were not read
    std::string driver_info;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint32_t api_version = 0;     // Vulkan version encoding
    std::uint32_t driver_version = 0;  // the vendor's encoding
    std::uint64_t max_allocation_size = 0;  // 0 when unknown

    std::string driver_version_text() const;
    bool arm() const { return vendor_id == 0x13B5; }
    bool imagination() const { return vendor_id == 0x1010; }
};

// Every physical-device query the requirement checks and the device report
// read, gathered once so that both work the same on a real device and on a
// made-up one.
struct DeviceQueries {
    VkPhysicalDeviceLimits limits{};
    VkPhysicalDeviceFeatures features{};
    std::map<VkFormat, VkFormatProperties> formats;  // the formats this renderer asks about
    VkPhysicalDeviceMemoryProperties memory{};
    std::vector<std::string> extensions;  // in the driver's order

    // Zero features for a format that was not asked about.
    VkFormatProperties format(VkFormat f) const;
};

struct SurfaceQueries {
    VkSurfaceCapabilitiesKHR capabilities{};
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> present_modes;
};

// The formats whose properties DeviceQueries holds.
const std::vector<VkFormat>& queried_formats();

DeviceFacts read_device_facts(VkPhysicalDevice device);
DeviceQueries read_device_queries(VkPhysicalDevice device);
SurfaceQueries read_surface_queries(VkPhysicalDevice device, VkSurfaceKHR surface);

// A short reason for device and driver combinations that start in GPU
// compatibility mode; empty otherwise.
std::string compat_reason(const DeviceFacts& facts);

// What the device lacks, one text per missing item, in check order.
std::vector<std::string> missing_requirements(const DeviceQueries& queries, const DeviceFacts& facts,
                                              std::uint64_t largest_allocation);
std::vector<std::string> missing_requirements(VkPhysicalDevice device, const DeviceFacts& facts,
                                              std::uint64_t largest_allocation);

// The device report; without a surface the surface lines are left out.
void log_device(const DeviceQueries& queries, const SurfaceQueries* surface, const DeviceFacts& facts);
void log_device(VkPhysicalDevice device, VkSurfaceKHR surface, const DeviceFacts& facts);

void log_line(const std::string& text);
const char* format_name(VkFormat format);
const char* vk_result_name(VkResult result);
std::string describe_result(VkResult result);

// Smaller texts of the report, kept public for the messages of other parts.
std::string version_text(std::uint32_t version);
std::string hex_text(std::uint64_t value);
std::string format_label(VkFormat format);
std::string format_features_text(VkFormatFeatureFlags flags);
std::string memory_flags_text(VkMemoryPropertyFlags flags);
bool has_device_extension(VkPhysicalDevice device, const char* name);

// The largest single allocation the renderer makes (its vertex ring and
// the buffers beside it).
inline constexpr std::uint64_t largest_renderer_allocation = 0x30C00000;

}  // namespace zorvik::gpu
