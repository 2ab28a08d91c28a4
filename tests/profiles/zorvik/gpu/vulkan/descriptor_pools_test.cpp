// Descriptor pools on a real driver: lavapipe with the validation layers on,
// where a validation error fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/pipelines/descriptor_pools.h"

namespace zorvik::gpu {
namespace {

using kestle::u32;

constexpr const char* lavapipe_icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// The user pointer is the fixture's list of messages. The callback only collects, because it runs
// inside whichever Vulkan call set it off; TearDown turns the list into test failures. Information
// and verbose messages fall through.
VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    if (severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)) {
        // A message without text still leaves an entry, so it still fails the test.
        static_cast<std::vector<std::string>*>(user)->push_back(data && data->pMessage ? data->pMessage : "?");
    }
    // VK_FALSE lets the call that raised the message carry on; VK_TRUE would ask the layer to
    // abort it.
    return VK_FALSE;
}

// Uses Vulkan's two-call pattern: the first call with a null array yields the count, the second
// fills a list of that length. With no layers installed the loop has nothing to visit and the
// answer is false.
bool has_layer(const char* name) {
    u32 count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) return true;
    }
    return false;
}

// One instance and device for a test, torn down in order.
class Lavapipe : public ::testing::Test {
protected:
    // A failed ASSERT leaves this method early and skips the test body, but googletest still calls
    // TearDown. That is why the handles start as null and TearDown checks them before use.
    void SetUp() override {
        // The last argument, 0, keeps a value that is already in the environment, so another
        // driver list can be chosen from outside. It has to be set before the first Vulkan call,
        // when the loader looks for drivers.
        setenv("VK_ICD_FILENAMES", lavapipe_icd, 0);
        ASSERT_TRUE(has_layer(validation_layer)) << "the validation layers are installed by the setup script";
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkDebugUtilsMessengerCreateInfoEXT messenger_info{};
        messenger_info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
        messenger_info.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
        messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                     VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
        messenger_info.pfnUserCallback = on_message;
        messenger_info.pUserData = &messages;
        const char* extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        // Chaining the messenger description here also covers vkCreateInstance and
        // vkDestroyInstance, during which the messenger object made below does not exist.
        info.pNext = &messenger_info;
        info.pApplicationInfo = &app;
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = &validation_layer;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = &extension;
        ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
        // The debug functions belong to an extension, so they are looked up through the instance
        // instead of being linked by name.
        const auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        ASSERT_NE(create_messenger, nullptr);
        ASSERT_EQ(create_messenger(instance, &messenger_info, nullptr, &messenger), VK_SUCCESS);

        u32 count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        ASSERT_GT(count, 0u);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance, &count, devices.data());
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue{};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        // One queue of family 0 is enough, because a device cannot be made without a queue and
        // this test submits no work.
        queue.queueFamilyIndex = 0;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        VkDeviceCreateInfo device_info{};
        device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue;
        ASSERT_EQ(vkCreateDevice(devices[0], &device_info, nullptr, &device), VK_SUCCESS);
    }

    // Children go before their parents: layouts, device, messenger, instance. The messages are
    // read last because destroying the device or the instance can still report objects left alive.
    void TearDown() override {
        for (VkDescriptorSetLayout layout : layouts) vkDestroyDescriptorSetLayout(device, layout, nullptr);
        if (device) vkDestroyDevice(device, nullptr);
        if (messenger) {
            const auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            destroy_messenger(instance, messenger, nullptr);
        }
        if (instance) vkDestroyInstance(instance, nullptr);
        for (const std::string& message : messages) ADD_FAILURE() << "validation: " << message;
    }

    // The position of an entry in sizes becomes its binding number, and its count the array
    // length. The lighting sizes below thus give binding 0 with three dynamic uniform buffers and
    // binding 1 with two storage buffers. The fixture keeps the layout and destroys it, so callers
    // must not.
    VkDescriptorSetLayout layout_of(const DescriptorPools::Options& options) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const auto& [type, count] : options.sizes) {
            VkDescriptorSetLayoutBinding binding{};
            binding.binding = static_cast<u32>(bindings.size());
            binding.descriptorType = type;
            binding.descriptorCount = count;
            binding.stageFlags = VK_SHADER_STAGE_ALL_GRAPHICS;
            bindings.push_back(binding);
        }
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = static_cast<u32>(bindings.size());
        info.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout), VK_SUCCESS);
        layouts.push_back(layout);
        return layout;
    }

    std::vector<std::string> messages;
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> layouts;
};

// Runs the texture pools to their limit, then checks the growth message, the error text and the
// reuse of freed sets. The validation layer watches throughout.
TEST_F(Lavapipe, DescriptorPoolsGrowFreeAndReleaseOnTheDriver) {
    DescriptorPools::Options textures;
    textures.name = "texture sets";
    textures.sizes = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}};
    textures.pool_sets = 4;
    textures.pool_limit = 3;
    DescriptorPools::Options lighting;
    lighting.name = "lighting set";
    lighting.sizes = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    lighting.pool_sets = 4;
    lighting.pool_limit = 4;

    std::string error;
    DescriptorPools texture_pools;
    ASSERT_TRUE(texture_pools.create(DescriptorPools::vulkan(device, layout_of(textures)), textures, error)) << error;
    DescriptorPools lighting_pools;
    ASSERT_TRUE(lighting_pools.create(DescriptorPools::vulkan(device, layout_of(lighting)), lighting, error)) << error;

    // The growth message goes to standard output, so the capture must start before the allocations
    // that fill the first pool.
    testing::internal::CaptureStdout();
    std::vector<VkDescriptorSet> sets;
    // Three pools of four sets hold exactly 12, so these must succeed and the thirteenth, after
    // the loop, must be refused.
    for (int i = 0; i < 12; ++i) {
        sets.push_back(texture_pools.allocate(error));
        ASSERT_NE(sets.back(), VK_NULL_HANDLE) << i << ": " << error;
    }
    EXPECT_EQ(texture_pools.allocate(error), VK_NULL_HANDLE);
    const std::string out = testing::internal::GetCapturedStdout();
    // The fifth allocation is the one that needs a second pool, hence 4 in use at that moment.
    EXPECT_NE(out.find("[render] texture sets: pool 2 of at most 3 made, for 4 sets (4 in use)\n"), std::string::npos)
        << out;
    EXPECT_EQ(error,
              "vkAllocateDescriptorSets for the texture sets failed with VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000): "
              "texture sets: 12 in use (peak 12) in 3 pools of at most 3, 12 sets in all");

    // Gives back the six sets at even positions. The pools are at their limit, so the six
    // allocations that follow can only succeed in the room freed here.
    for (int i = 0; i < 12; i += 2) texture_pools.free(sets[i]);
    for (int i = 0; i < 6; ++i) EXPECT_NE(texture_pools.allocate(error), VK_NULL_HANDLE) << error;
    for (int i = 0; i < 4; ++i) EXPECT_NE(lighting_pools.allocate(error), VK_NULL_HANDLE) << error;

    // Both must be destroyed while the device still exists; TearDown destroys it after the test
    // body.
    texture_pools.destroy();
    lighting_pools.destroy();
}

}  // namespace
}  // namespace zorvik::gpu
