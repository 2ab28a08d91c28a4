// A lavapipe device with the validation layer on, optionally with an SDL
// window and its surface, lent to a renderer Impl for tests of the
// renderer's Vulkan parts. Any validation message fails the test.
#pragma once

#include <SDL3/SDL.h>
#include <vulkan/vulkan.h>

#include <mutex>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace vosk::testing {

class TestVulkan {
public:
    // With a window: an SDL window of that size with a Vulkan surface (needs
    // the test X server).
    // vertex_stores enables vertexPipelineStoresAndAtomics (the GPU decoding check).
    explicit TestVulkan(bool with_window = false, int width = 960, int height = 544, bool vertex_stores = false);
    // A host-visible, coherent memory type among `bits`.
    std::uint32_t host_memory_type(std::uint32_t bits) const;
    std::uint32_t device_memory_type(std::uint32_t bits) const;
    ~TestVulkan();
    TestVulkan(const TestVulkan&) = delete;
    TestVulkan& operator=(const TestVulkan&) = delete;

    // Hands the handles to the Impl (which must not destroy them: call
    // impl.release() and then give_back()).
    void lend(zorvik::gpu::VulkanRenderer::Impl& impl) const;
    void give_back(zorvik::gpu::VulkanRenderer::Impl& impl) const;
    // A render pass like the game's: one colour attachment and a depth one.
    VkRenderPass make_main_pass(VkFormat color = VK_FORMAT_R8G8B8A8_UNORM, VkFormat depth = VK_FORMAT_D32_SFLOAT);

    std::vector<std::string> validation_messages() const;
    bool validation_enabled() const { return validation_; }

    SDL_Window* window = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;

private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

    bool sdl_ = false;
    bool validation_ = false;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    std::vector<VkRenderPass> passes_;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace vosk::testing
