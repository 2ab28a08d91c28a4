// The one object through which the rest of the system draws. A thin facade
// over VulkanRenderer::Impl (renderer_impl.h), which owns every Vulkan
// object, the window, the caches and the renderer's worker threads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace zorvik::settings {
struct Settings;
}

namespace kestle {
class GuestMemory;
}

namespace zorvik::gpu {

struct DrawCall;

struct RendererConfig {
    std::string title = "Project Vosk";
    // The user data folder (pipeline files); empty: the installation's.
    std::filesystem::path data_folder;
    // The settings record to start from; null: the live record.
    const settings::Settings* settings = nullptr;
};

class VulkanRenderer {
public:
    struct Impl;

    VulkanRenderer();
    ~VulkanRenderer();  // shutdown(), exceptions swallowed
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

    bool available() const;
    // Opens the window and brings the device up; false with one line in
    // `error` when the renderer cannot be used. Called once.
    bool initialize(const RendererConfig& config, std::string& error);
    // Texts of the GPU status for the menu.
    std::string gpu_compat_status() const;
    std::string gpu_problem() const;
    std::string device_name() const;
    std::string device_summary() const;
    float display_refresh() const;
    // Waits for the GPU, stops the prewarm thread, saves the pipeline files,
    // destroys every Vulkan object and returns every member to its default.
    // Safe on a renderer that was never initialised.
    void shutdown();

    // Records one GE draw into the current frame (beginning it when none is
    // open); a draw that cannot be drawn is dropped.
    void submit(const DrawCall& draw, const kestle::GuestMemory& memory);

    // Vertex decoding choices for the GE state's raw-vertex flags.
    bool gpu_decode() const;
    bool check_gpu_decode() const;

    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::gpu
