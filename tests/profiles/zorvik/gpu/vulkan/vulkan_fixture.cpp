/*
 * Builds a real Vulkan instance, device and graphics queue for tests, with an SDL window and
 * surface on request, and copies the handles into a renderer Impl. The constructor works strictly
 * forwards, from window to instance, messenger, surface, physical device and device, because each
 * step uses handles from the ones before; the destructor takes them down in reverse. While the
 * validation layer is present, its warnings and errors go through a callback into a mutex-guarded
 * list that tests read back as a copy. Failed setup steps throw std::runtime_error.
 */
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"

#include <SDL3/SDL_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vosk::testing {
namespace {

constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// Anything but VK_SUCCESS throws, including positive status codes such as VK_INCOMPLETE. The text
// carries the numeric result, so VK_ERROR_INITIALIZATION_FAILED from vkCreateDevice reads
// "vkCreateDevice failed: -3".
void check(VkResult result, const char* call) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(call) + " failed: " + std::to_string(result));
}

}  // namespace

// Runs on whichever thread made the Vulkan call that triggered the message, hence the lock around
// messages_. `user` is the fixture given as pUserData. Returning VK_FALSE lets the triggering call
// carry on, so a message is recorded and does not abort the call.
VKAPI_ATTR VkBool32 VKAPI_CALL TestVulkan::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    if (severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) {
        auto* self = static_cast<TestVulkan*>(user);
        const char* text = data && data->pMessage ? data->pMessage : "(no text)";
        std::fprintf(stderr, "[validation] %s\n", text);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->messages_.emplace_back(text);
    }
    return VK_FALSE;
}

// The final 0 in setenv keeps a VK_ICD_FILENAMES already present in the environment. It has to run
// before the first Vulkan call, since the loader reads the variable when it looks for drivers.
TestVulkan::TestVulkan(bool with_window, int width, int height, bool vertex_stores) {
    // Results must not depend on the machine's GPU.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    std::vector<const char*> extensions;
    if (with_window) {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(std::string("SDL_Init: ") + SDL_GetError());
        // Set only once SDL_Init has succeeded, so the destructor calls SDL_Quit only for a
        // fixture that started SDL.
        sdl_ = true;
        window = SDL_CreateWindow("renderer test", width, height, SDL_WINDOW_VULKAN);
        if (!window) throw std::runtime_error(std::string("SDL_CreateWindow: ") + SDL_GetError());
        Uint32 count = 0;
        const char* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
        // Copies the pointers and not the strings, which SDL owns. The list is a separate vector
        // because the debug extension may be appended below.
        extensions.assign(names, names + count);
    }
    std::uint32_t layer_count = 0;
    vkEnumerateInstanceLayerProperties(&layer_count, nullptr);
    std::vector<VkLayerProperties> layers(layer_count);
    vkEnumerateInstanceLayerProperties(&layer_count, layers.data());
    // Validation is optional: without the layer the fixture still works, but no messenger is
    // created and the message list stays empty.
    for (const VkLayerProperties& l : layers) validation_ = validation_ || std::strcmp(l.layerName, validation_layer) == 0;
    if (validation_) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

    VkDebugUtilsMessengerCreateInfoEXT messenger_info{};
    messenger_info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger_info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = &TestVulkan::on_message;
    messenger_info.pUserData = this;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Vosk renderer test";
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // Chaining the messenger info here covers vkCreateInstance and vkDestroyInstance themselves,
    // when messenger_ does not exist. The callback can therefore still run inside the destructor,
    // while messages_ and mutex_ are alive.
    info.pNext = validation_ ? &messenger_info : nullptr;
    info.pApplicationInfo = &app;
    info.enabledLayerCount = validation_ ? 1 : 0;
    info.ppEnabledLayerNames = &validation_layer;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    check(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance");
    if (validation_) {
        // An extension function has to be looked up through the instance, as the loader need not
        // export it for direct linking.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        check(create(instance, &messenger_info, nullptr, &messenger_), "vkCreateDebugUtilsMessengerEXT");
    }
    // The surface must exist before a device is picked, because the queue family choice below asks
    // whether it can present to it.
    if (window && !SDL_Vulkan_CreateSurface(window, instance, nullptr, &surface)) {
        throw std::runtime_error(std::string("SDL_Vulkan_CreateSurface: ") + SDL_GetError());
    }

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    for (VkPhysicalDevice candidate : devices) {
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, props.data());
        for (std::uint32_t i = 0; i < families && !physical_device; ++i) {
            // Starts true so that without a surface the graphics bit alone decides. With one, a
            // family must both draw and present: if family 0 only draws and family 1 does both,
            // queue_family becomes 1.
            VkBool32 present = VK_TRUE;
            if (surface) vkGetPhysicalDeviceSurfaceSupportKHR(candidate, i, surface, &present);
            if ((props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) {
                physical_device = candidate;
                queue_family = i;
            }
        }
        if (physical_device) break;
    }
    if (!physical_device) throw std::runtime_error("no Vulkan device with a graphics queue");

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const char* swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    // The swapchain extension is enabled only with a surface; with a count of 0 the name array is
    // ignored.
    device_info.enabledExtensionCount = surface ? 1 : 0;
    device_info.ppEnabledExtensionNames = &swapchain_extension;
    VkPhysicalDeviceFeatures features{};
    features.vertexPipelineStoresAndAtomics = vertex_stores ? VK_TRUE : VK_FALSE;
    device_info.pEnabledFeatures = &features;
    check(vkCreateDevice(physical_device, &device_info, nullptr, &device), "vkCreateDevice");
    vkGetDeviceQueue(device, queue_family, 0, &queue);
}

TestVulkan::~TestVulkan() {
    if (device) {
        // Objects may not be destroyed while the GPU still uses them, so all queues drain first.
        // Render passes belong to the device and go before it; the surface and messenger belong to
        // the instance and go before that.
        vkDeviceWaitIdle(device);
        for (VkRenderPass pass : passes_) vkDestroyRenderPass(device, pass, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance) {
        if (surface) SDL_Vulkan_DestroySurface(instance, surface, nullptr);
        if (messenger_) {
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            destroy(instance, messenger_, nullptr);
        }
        vkDestroyInstance(instance, nullptr);
    }
    if (window) SDL_DestroyWindow(window);
    if (sdl_) SDL_Quit();
}

// Copies the handles only; the fixture still owns and destroys them, so it must outlive the Impl's
// use of them. The facts are read from physical_device here, and device_name is taken from them
// afterwards.
void TestVulkan::lend(zorvik::gpu::VulkanRenderer::Impl& impl) const {
    impl.window = window;
    impl.instance = instance;
    impl.surface = surface;
    impl.physical_device = physical_device;
    impl.device = device;
    impl.queue_family = queue_family;
    impl.queue = queue;
    impl.facts = zorvik::gpu::read_device_facts(physical_device);
    impl.device_name = impl.facts.name;
}

// Clears the borrowed handles so the Impl no longer refers to objects the fixture will destroy.
// The queue family, facts and device name are plain data and stay as they were.
void TestVulkan::give_back(zorvik::gpu::VulkanRenderer::Impl& impl) const {
    impl.window = nullptr;
    impl.instance = VK_NULL_HANDLE;
    impl.surface = VK_NULL_HANDLE;
    impl.physical_device = VK_NULL_HANDLE;
    impl.device = VK_NULL_HANDLE;
    impl.queue = VK_NULL_HANDLE;
}

// Both attachments are loaded and stored, so earlier contents survive the pass. Initial and final
// layouts are equal, so the pass does no layout change: images must already be in the attachment
// layouts when it begins. The fixture owns the returned pass and destroys it with the device, so
// callers must not.
VkRenderPass TestVulkan::make_main_pass(VkFormat color, VkFormat depth) {
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = color;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Depth takes over the sample count and the load and store operations from colour; only format
    // and layouts differ. Stencil contents are not preserved.
    attachments[1] = attachments[0];
    attachments[1].format = depth;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color_ref;
    subpass.pDepthStencilAttachment = &depth_ref;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    check(vkCreateRenderPass(device, &info, nullptr, &pass), "vkCreateRenderPass");
    passes_.push_back(pass);
    return pass;
}

// `bits` is a mask like VkMemoryRequirements::memoryTypeBits, where bit i allows type i. With bits
// 0b110, where type 1 is only device-local and type 2 is visible and coherent, the result is 2.
// Coherent memory spares tests explicit flushes and invalidates.
std::uint32_t TestVulkan::host_memory_type(std::uint32_t bits) const {
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physical_device, &memory);
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    throw std::runtime_error("no host-visible coherent memory");
}

// Returns the lowest allowed type without looking at its properties: 0b1100 gives 2. A mask of 0
// throws.
std::uint32_t TestVulkan::device_memory_type(std::uint32_t bits) const {
    for (std::uint32_t i = 0; i < 32; ++i) {
        if (bits & (1u << i)) return i;
    }
    throw std::runtime_error("no memory type");
}

// Returns a copy made under the lock, so the callback can go on appending while a test inspects
// the result.
std::vector<std::string> TestVulkan::validation_messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

}  // namespace vosk::testing
