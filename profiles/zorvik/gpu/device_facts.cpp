/*
 * Reads what a Vulkan physical device and its surface report, lists what the renderer would lack
 * there, and turns the values into log text. The read functions copy the driver's answers into
 * plain structs, and the main forms of missing_requirements() and log_device() work on those
 * structs alone. Their overloads that take a device handle fill the structs first and then
 * delegate. DeviceFacts is read separately and passed in by the caller.
 */
#include "profiles/zorvik/gpu/device_facts.h"

#include <cstdio>
#include <cstring>

namespace zorvik::gpu {
namespace {

// Fields of Vulkan's packed version: major in bits 22 to 28, minor in 12 to 21, patch in 0 to 11.
// The 7-bit mask drops the variant bits above major. 0x401080 splits into 1, 1 and 128.
std::uint32_t major_of(std::uint32_t v) { return (v >> 22) & 0x7F; }
std::uint32_t minor_of(std::uint32_t v) { return (v >> 12) & 0x3FF; }
std::uint32_t patch_of(std::uint32_t v) { return v & 0xFFF; }

std::string num(std::uint64_t v) { return std::to_string(v); }
const char* yes_no(VkBool32 v) { return v ? "yes" : "no"; }

struct FlagName {
    std::uint32_t bit;
    const char* text;
};

constexpr FlagName feature_names[] = {
    {0x1, "sampled"},    {0x1000, "linear"},   {0x80, "color"},       {0x100, "blend"},
    {0x200, "depth"},    {0x400, "blit-src"},  {0x800, "blit-dst"},   {0x4000, "copy-src"},
    {0x8000, "copy-dst"}, {0x40, "vertex"},
};

constexpr FlagName memory_names[] = {
    {0x1, "device-local"}, {0x2, "host-visible"}, {0x4, "coherent"}, {0x8, "cached"}, {0x10, "lazy"},
};

// Joins the names of the set bits in table order, with the separator only between words: 0x6 with
// memory_names and "|" gives host-visible|coherent. Bits without a table row are passed over, so
// "none" means that no named bit was set, not that flags is 0.
template <std::size_t N>
std::string flags_text(std::uint32_t flags, const FlagName (&names)[N], const char* separator) {
    std::string out;
    for (const FlagName& n : names) {
        if (flags & n.bit) {
            if (!out.empty()) out += separator;
            out += n.text;
        }
    }
    return out.empty() ? "none" : out;
}

// One usable entry is enough for the depth check. Each must also be in queried_formats(), because
// format() answers zero features for anything else and the entry would count as unsupported.
constexpr VkFormat depth_candidates[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT,
                                         VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM,
                                         VK_FORMAT_D32_SFLOAT_S8_UINT};

}  // namespace

std::string version_text(std::uint32_t v) {
    return num(major_of(v)) + "." + num(minor_of(v)) + "." + num(patch_of(v));
}

std::string hex_text(std::uint64_t value) {
    // Room for 0x, the 16 digits of a full 64-bit value and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The vendor decides how the number is split. For 0x13B5 the major and minor fields become the r
// and p numbers, so 0x9801000 gives r38p1. For 0x5143 the Vulkan split is followed by the raw hex
// value; other vendors get the hex alone.
std::string DeviceFacts::driver_version_text() const {
    if (vendor_id == 0x13B5) {
        return "r" + num(major_of(driver_version)) + "p" + num(minor_of(driver_version));
    }
    if (vendor_id == 0x5143) {
        return version_text(driver_version) + " (" + hex_text(driver_version) + ")";
    }
    return hex_text(driver_version);
}

VkFormatProperties DeviceQueries::format(VkFormat f) const {
    auto it = formats.find(f);
    return it == formats.end() ? VkFormatProperties{} : it->second;
}

// Built on first use and kept until the program ends, so the returned reference stays valid. A
// format newly tested or logged below has to be added here too.
const std::vector<VkFormat>& queried_formats() {
    static const std::vector<VkFormat> list = {
        VK_FORMAT_R8G8B8A8_UNORM,      VK_FORMAT_B8G8R8A8_UNORM,     VK_FORMAT_D32_SFLOAT,
        VK_FORMAT_D24_UNORM_S8_UINT,   VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM,
        VK_FORMAT_D32_SFLOAT_S8_UINT,  VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
        VK_FORMAT_R32G32B32_SFLOAT,
    };
    return list;
}

// Uses Vulkan's two-call pattern: the first call gets the count, the second fills the list. A
// failed query gives the same false as an absent extension.
bool has_device_extension(VkPhysicalDevice device, const char* name) {
    std::uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> list(count);
    // Only negative results are errors. VK_INCOMPLETE is positive and still leaves count entries
    // written, which is why the list is then cut to count.
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data()) < 0) return false;
    list.resize(count);
    for (const VkExtensionProperties& e : list) {
        if (std::strcmp(e.extensionName, name) == 0) return true;
    }
    return false;
}

// Takes the core properties first, then a pNext chain for the allocation limit and the driver's
// texts. Fields whose query is skipped keep their defaults, 0 or empty, which the checks and the
// report treat as unknown.
DeviceFacts read_device_facts(VkPhysicalDevice device) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device, &properties);
    DeviceFacts facts;
    facts.name = properties.deviceName;
    facts.vendor_id = properties.vendorID;
    facts.device_id = properties.deviceID;
    facts.api_version = properties.apiVersion;
    facts.driver_version = properties.driverVersion;
    // vkGetPhysicalDeviceProperties2 is core only from Vulkan 1.1, so a 1.0 device must leave
    // before that call. Its max_allocation_size stays 0, and missing_requirements() reports the
    // version.
    if (major_of(facts.api_version) == 1 && minor_of(facts.api_version) == 0) {
        return facts;  // no extended properties on a 1.0 device
    }
    VkPhysicalDeviceMaintenance3Properties maintenance3{};
    maintenance3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES;
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    // Driver properties are core from 1.2; a 1.1 device can offer them through the extension.
    const bool with_driver = minor_of(facts.api_version) >= 2 ||
                             has_device_extension(device, "VK_KHR_driver_properties");
    // Linked in only when supported, so the chain is properties2, maintenance3, driver, or ends at
    // maintenance3. The structs it points to must stay alive until the query below returns.
    if (with_driver) maintenance3.pNext = &driver;
    VkPhysicalDeviceProperties2 properties2{};
    properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties2.pNext = &maintenance3;
    vkGetPhysicalDeviceProperties2(device, &properties2);
    facts.max_allocation_size = maintenance3.maxMemoryAllocationSize;
    if (with_driver) {
        facts.driver_name = driver.driverName;
        facts.driver_info = driver.driverInfo;
    }
    return facts;
}

// Each format in queried_formats() gets a map entry, even when the driver reports no features for
// it. If either extension call fails, the extension list stays empty and the other answers are
// kept.
DeviceQueries read_device_queries(VkPhysicalDevice device) {
    DeviceQueries q;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device, &properties);
    q.limits = properties.limits;
    vkGetPhysicalDeviceFeatures(device, &q.features);
    for (VkFormat f : queried_formats()) {
        VkFormatProperties p{};
        vkGetPhysicalDeviceFormatProperties(device, f, &p);
        q.formats[f] = p;
    }
    vkGetPhysicalDeviceMemoryProperties(device, &q.memory);
    std::uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) == VK_SUCCESS) {
        std::vector<VkExtensionProperties> list(count);
        if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data()) >= 0) {
            list.resize(count);
            for (const VkExtensionProperties& e : list) q.extensions.emplace_back(e.extensionName);
        }
    }
    return q;
}

// Formats and present modes are each read by count, then fill. A failed fill sets count to 0, so
// the resize after it empties the list instead of keeping blank entries; VK_INCOMPLETE keeps those
// that were written.
SurfaceQueries read_surface_queries(VkPhysicalDevice device, VkSurfaceKHR surface) {
    SurfaceQueries s;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device, surface, &s.capabilities);
    std::uint32_t count = 0;
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, nullptr) == VK_SUCCESS) {
        s.formats.resize(count);
        if (vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, s.formats.data()) < 0) count = 0;
        s.formats.resize(count);
    }
    count = 0;
    if (vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, nullptr) == VK_SUCCESS) {
        s.present_modes.resize(count);
        if (vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, s.present_modes.data()) < 0) {
            count = 0;
        }
        s.present_modes.resize(count);
    }
    return s;
}

// Vendor 0x13B5 is flagged only below major 38: r37p0 gives "Mali driver r37p0 is older than r38",
// while r38p0 gives empty text. Vendor 0x1010 is flagged whatever its driver version.
std::string compat_reason(const DeviceFacts& facts) {
    if (facts.vendor_id == 0x13B5 && major_of(facts.driver_version) < 38) {
        return "Mali driver " + facts.driver_version_text() + " is older than r38";
    }
    if (facts.vendor_id == 0x1010) return "PowerVR driver";
    return {};
}

// Runs through all the checks without stopping at the first failure, so one call names everything
// that is lacking; an empty vector means that the device passed. The texts for limits carry the
// device's own value in parentheses.
std::vector<std::string> missing_requirements(const DeviceQueries& q, const DeviceFacts& facts,
                                              std::uint64_t largest_allocation) {
    std::vector<std::string> missing;
    const VkPhysicalDeviceLimits& l = q.limits;
    if (major_of(facts.api_version) == 1 && minor_of(facts.api_version) == 0) {
        missing.push_back("Vulkan 1.1 (the driver offers " + version_text(facts.api_version) + ")");
    }
    if (l.maxPushConstantsSize < 128) {
        missing.push_back("128 bytes of push constants (" + num(l.maxPushConstantsSize) + ")");
    }
    if (l.maxBoundDescriptorSets < 2) {
        missing.push_back("two descriptor sets (" + num(l.maxBoundDescriptorSets) + ")");
    }
    if (l.maxDescriptorSetUniformBuffersDynamic < 3) {
        missing.push_back("three dynamic uniform buffers (" + num(l.maxDescriptorSetUniformBuffersDynamic) + ")");
    }
    if (l.maxUniformBufferRange < 544) {
        missing.push_back("a 544-byte uniform buffer range (" + num(l.maxUniformBufferRange) + ")");
    }
    if (l.maxVertexInputAttributes < 4) {
        missing.push_back("four vertex attributes (" + num(l.maxVertexInputAttributes) + ")");
    }
    if (l.maxImageDimension2D < 4096) {
        missing.push_back("4096-pixel images (" + num(l.maxImageDimension2D) + ")");
    }
    // 0 means that the limit was not read, which proves no lack, so the check is passed over.
    // Shifting by 20 turns bytes into whole MiB: the renderer's 0x30C00000 prints as 780.
    if (facts.max_allocation_size != 0 && facts.max_allocation_size < largest_allocation) {
        missing.push_back("a " + num(largest_allocation >> 20) + " MiB allocation (the largest is " +
                          num(facts.max_allocation_size >> 20) + " MiB)");
    }
    const VkFormatFeatureFlags rgba = q.format(VK_FORMAT_R8G8B8A8_UNORM).optimalTilingFeatures;
    // 0x1D81 joins sampled, colour attachment, blend, blit source, blit destination and linear
    // filtering (0x1 + 0x80 + 0x100 + 0x400 + 0x800 + 0x1000). Comparing with the whole mask
    // demands all six; a non-zero test would accept any one of them.
    if ((rgba & 0x1D81) != 0x1D81) {
        missing.push_back("RGBA8 images to draw into, sample and scale (has: " + format_features_text(rgba) + ")");
    }
    bool depth = false;
    for (VkFormat f : depth_candidates) {
        if (q.format(f).optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            depth = true;
            break;
        }
    }
    if (!depth) missing.push_back("a depth buffer format");
    for (VkFormat f : {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM,
                       VK_FORMAT_R32G32B32_SFLOAT}) {
        // Vertex fetch is a buffer feature, so bufferFeatures is tested here and not
        // optimalTilingFeatures, which describes images. Each failing format adds its own text.
        if (!(q.format(f).bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT)) {
            missing.push_back(std::string("vertex format ") + format_name(f));
        }
    }
    bool coherent = false;
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (std::uint32_t i = 0; i < q.memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        // One memory type must have both flags; a type with just one of them does not count. The
        // second loop bound keeps the index inside Vulkan's fixed-size array.
        if ((q.memory.memoryTypes[i].propertyFlags & wanted) == wanted) coherent = true;
    }
    if (!coherent) missing.push_back("host-visible, coherent memory");
    return missing;
}

std::vector<std::string> missing_requirements(VkPhysicalDevice device, const DeviceFacts& facts,
                                              std::uint64_t largest_allocation) {
    return missing_requirements(read_device_queries(device), facts, largest_allocation);
}

// Writes the device's identity, limits and features first, then one line per format, heap and
// memory type, then the extensions, and last the surface. It makes no Vulkan calls, so the values
// are as old as the structs passed in.
void log_device(const DeviceQueries& q, const SurfaceQueries* surface, const DeviceFacts& facts) {
    std::string first = "[gpu] " + facts.name + ", Vulkan " + version_text(facts.api_version) + ", driver " +
                        facts.driver_version_text();
    if (!facts.driver_name.empty()) first += " " + facts.driver_name;
    if (!facts.driver_info.empty()) first += " (" + facts.driver_info + ")";
    first += ", vendor " + hex_text(facts.vendor_id) + ", device " + hex_text(facts.device_id);
    log_line(first);

    const VkPhysicalDeviceLimits& l = q.limits;
    // Storage range, samplers, allocation count, uniform alignment and timestamps are for
    // information only; missing_requirements() does not test them.
    log_line("[gpu] limits: image2D " + num(l.maxImageDimension2D) + ", push constants " +
             num(l.maxPushConstantsSize) + ", bound sets " + num(l.maxBoundDescriptorSets) +
             ", dynamic uniform buffers " + num(l.maxDescriptorSetUniformBuffersDynamic) + ", uniform range " +
             num(l.maxUniformBufferRange) + ", storage range " + num(l.maxStorageBufferRange) +
             ", samplers per stage " + num(l.maxPerStageDescriptorSamplers) + ", vertex attributes " +
             num(l.maxVertexInputAttributes) + ", allocations " + num(l.maxMemoryAllocationCount) +
             ", largest allocation " +
             (facts.max_allocation_size ? num(facts.max_allocation_size >> 20) + " MiB" : std::string("unknown")) +
             ", uniform alignment " + num(l.minUniformBufferOffsetAlignment) + ", timestamps " +
             yes_no(l.timestampComputeAndGraphics));

    const VkPhysicalDeviceFeatures& f = q.features;
    log_line(std::string("[gpu] features: robustBufferAccess ") + yes_no(f.robustBufferAccess) +
             ", vertexPipelineStoresAndAtomics " + yes_no(f.vertexPipelineStoresAndAtomics) + ", shaderInt16 " +
             yes_no(f.shaderInt16) + ", compressed textures BC " + yes_no(f.textureCompressionBC) + " ETC2 " +
             yes_no(f.textureCompressionETC2) + " ASTC " + yes_no(f.textureCompressionASTC_LDR) +
             " (none needed: DXT is decoded on the CPU)");

    for (VkFormat fmt : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_D32_SFLOAT,
                         VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM,
                         VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        log_line(std::string("[gpu] format ") + format_name(fmt) + ": " +
                 format_features_text(q.format(fmt).optimalTilingFeatures));
    }
    for (std::uint32_t i = 0; i < q.memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
        const VkMemoryHeap& heap = q.memory.memoryHeaps[i];
        log_line("[gpu] memory heap " + num(i) + ": " + num(heap.size >> 20) + " MiB" +
                 ((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) ? ", device local" : ""));
    }
    for (std::uint32_t i = 0; i < q.memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        const VkMemoryType& type = q.memory.memoryTypes[i];
        log_line("[gpu] memory type " + num(i) + ": heap " + num(type.heapIndex) + ", " +
                 memory_flags_text(type.propertyFlags));
    }
    std::string extensions;
    for (const std::string& e : q.extensions) {
        if (!extensions.empty()) extensions += ' ';
        extensions += e;
    }
    log_line("[gpu] " + num(q.extensions.size()) + " device extensions: " + extensions);

    if (!surface) return;
    const VkSurfaceCapabilitiesKHR& c = surface->capabilities;
    // In Vulkan a maximum of 0 images means no upper limit, so "images 2-0" is a valid answer, and
    // an extent of 4294967295x4294967295 means that the swapchain sets the size.
    log_line("[gpu] surface: images " + num(c.minImageCount) + "-" + num(c.maxImageCount) + ", usage " +
             hex_text(c.supportedUsageFlags) + ", composite alpha " + hex_text(c.supportedCompositeAlpha) +
             ", transforms " + hex_text(c.supportedTransforms) + ", current transform " +
             hex_text(c.currentTransform) + ", extent " + num(c.currentExtent.width) + "x" +
             num(c.currentExtent.height));
    std::string formats;
    std::uint32_t others = 0;
    for (const VkSurfaceFormatKHR& sf : surface->formats) {
        if (sf.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            ++others;
            continue;
        }
        if (!formats.empty()) formats += ", ";
        formats += format_label(sf.format);
    }
    if (others) formats += " (and " + num(others) + " in other colour spaces)";
    log_line("[gpu] surface formats: " + formats);
    std::string modes;
    for (VkPresentModeKHR m : surface->present_modes) {
        if (!modes.empty()) modes += ' ';
        // Modes are printed by number, so one outside the legend below still shows up.
        modes += std::to_string(static_cast<int>(m));
    }
    log_line("[gpu] present modes: " + modes + " (0 immediate, 1 mailbox, 2 fifo, 3 fifo relaxed)");
}

// Surface queries need a real handle, so VK_NULL_HANDLE goes on without them. Otherwise s stays on
// this stack frame for as long as the other overload uses its address.
void log_device(VkPhysicalDevice device, VkSurfaceKHR surface, const DeviceFacts& facts) {
    const DeviceQueries q = read_device_queries(device);
    if (surface == VK_NULL_HANDLE) {
        log_device(q, nullptr, facts);
        return;
    }
    const SurfaceQueries s = read_surface_queries(device, surface);
    log_device(q, &s, facts);
}

void log_line(const std::string& text) {
    // Writing by size sends the text as plain bytes, so a % in a driver's name is not taken as a
    // format directive.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// The case labels are VkFormat's numeric values. The default text is also the marker that
// format_label() compares against, so the two must change together; there, value 23 becomes
// "format 23".
const char* format_name(VkFormat format) {
    switch (static_cast<int>(format)) {
    case 4: return "R5G6B5_UNORM";
    case 37: return "R8G8B8A8_UNORM";
    case 43: return "R8G8B8A8_SRGB";
    case 44: return "B8G8R8A8_UNORM";
    case 50: return "B8G8R8A8_SRGB";
    case 64: return "A2B10G10R10_UNORM";
    case 97: return "R16G16B16A16_SFLOAT";
    case 103: return "R32G32_SFLOAT";
    case 106: return "R32G32B32_SFLOAT";
    case 109: return "R32G32B32A32_SFLOAT";
    case 124: return "D16_UNORM";
    case 125: return "X8_D24_UNORM";
    case 126: return "D32_SFLOAT";
    case 129: return "D24_UNORM_S8_UINT";
    case 130: return "D32_SFLOAT_S8_UINT";
    default: return "another format";
    }
}

std::string format_label(VkFormat format) {
    const char* name = format_name(format);
    if (std::strcmp(name, "another format") == 0) return "format " + std::to_string(static_cast<int>(format));
    return name;
}

std::string format_features_text(VkFormatFeatureFlags flags) { return flags_text(flags, feature_names, " "); }

std::string memory_flags_text(VkMemoryPropertyFlags flags) { return flags_text(flags, memory_names, "|"); }

// Gives a name without its number, so different unlisted results look alike here.
// describe_result() keeps the number and names three errors that are absent from this list.
const char* vk_result_name(VkResult result) {
    switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_UNKNOWN: return "VK_ERROR_UNKNOWN";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_INVALID_SHADER_NV: return "VK_ERROR_INVALID_SHADER_NV";
    default: return "an unlisted VkResult";
    }
}

// The number appears in both outcomes: a lost device gives "VK_ERROR_DEVICE_LOST (-4)", and a
// result without a case, such as VK_SUBOPTIMAL_KHR, gives "VkResult 1000001003".
std::string describe_result(VkResult result) {
    const char* name = nullptr;
    switch (result) {
    case VK_SUCCESS: name = "VK_SUCCESS"; break;
    case VK_ERROR_OUT_OF_HOST_MEMORY: name = "VK_ERROR_OUT_OF_HOST_MEMORY"; break;
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: name = "VK_ERROR_OUT_OF_DEVICE_MEMORY"; break;
    case VK_ERROR_DEVICE_LOST: name = "VK_ERROR_DEVICE_LOST"; break;
    case VK_ERROR_FRAGMENTED_POOL: name = "VK_ERROR_FRAGMENTED_POOL"; break;
    case VK_ERROR_OUT_OF_POOL_MEMORY: name = "VK_ERROR_OUT_OF_POOL_MEMORY"; break;
    case VK_ERROR_FRAGMENTATION: name = "VK_ERROR_FRAGMENTATION"; break;
    default: return "VkResult " + std::to_string(static_cast<int>(result));
    }
    return std::string(name) + " (" + std::to_string(static_cast<int>(result)) + ")";
}

}  // namespace zorvik::gpu
