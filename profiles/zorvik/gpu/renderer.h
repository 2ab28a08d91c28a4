// The one object through which the rest of the system draws. A thin facade
// over VulkanRenderer::Impl (renderer_impl.h), which owns every Vulkan
// object, the window, the caches and the renderer's worker threads.
#pragma once

#include <memory>
#include <string>

namespace zorvik::gpu {

struct RendererConfig {
    std::string title = "Project Vosk";
};

class VulkanRenderer {
public:
    struct Impl;

    VulkanRenderer();
    ~VulkanRenderer();  // shutdown(), exceptions swallowed
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

    bool available() const;
    // Waits for the GPU, stops the prewarm thread, saves the pipeline files,
    // destroys every Vulkan object and returns every member to its default.
    // Safe on a renderer that was never initialised.
    void shutdown();

    // Vertex decoding choices for the GE state's raw-vertex flags.
    bool gpu_decode() const;
    bool check_gpu_decode() const;

    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::gpu
