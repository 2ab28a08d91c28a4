// The one object through which the rest of the system draws. A thin facade
// over VulkanRenderer::Impl (renderer_impl.h), which owns every Vulkan
// object, the window, the caches and the renderer's worker threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestle {
class GuestMemory;
}

namespace zorvik::settings {
struct Settings;
enum class PresentMode : std::int32_t;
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

    // Vertex decoding choices for the GE state's raw-vertex flags.
    bool gpu_decode() const;
    bool check_gpu_decode() const;

    // Frame presentation (presentation.cpp).
    // Ends one game frame: true when it reached the window here.
    bool present(std::uint32_t frame_buffer_address,
                 std::optional<std::chrono::steady_clock::time_point> flip_time = std::nullopt);
    // A menu-only present over the shown picture (or the empty-window colour).
    void present_ui(bool show_game);
    bool supports_present_mode(settings::PresentMode mode) const;
    void set_fast_forward(bool on);
    std::uint64_t frames_presented() const;
    std::uint64_t draws_submitted() const;

    // Frame reads and window captures (frame_reads.cpp).
    bool read_frame(std::vector<std::uint8_t>& out, std::uint32_t& width, std::uint32_t& height);
    bool capture_frame(const std::filesystem::path& path);
    void capture_window(const std::filesystem::path& path);
    bool window_capture_pending() const;

    // Kernel hooks of paced presents (paced_presents.cpp).
    void present_until(std::chrono::steady_clock::time_point deadline);
    void present_due();

    // Window events (event_pump.cpp): false once quit was requested.
    bool pump_events();

    // Draw submission, textures and write-back of the GE's frames.
    void submit(const DrawCall& draw, const kestle::GuestMemory& memory);
    void begin_display_list();
    void write_back_frame(kestle::GuestMemory& memory);
    void read_back_framebuffer(std::uint32_t address, kestle::GuestMemory& memory);
    void upload_frame(std::uint32_t address, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                      std::uint32_t stride);

    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::gpu
