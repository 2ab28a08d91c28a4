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

// Host events and the pad.
#include <functional>
#include "profiles/zorvik/gpu/host_controls.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik::settings {
struct Settings;
enum class PresentMode : std::int32_t;
}

union SDL_Event;
struct SDL_Window;

namespace zorvik::input::touch {
class ActionControls;
class Controls;
}

// Window geometry, renderer settings and shutdown.
#include <array>
#include "profiles/zorvik/gpu/camera_reading.h"
struct ImDrawData;
struct SDL_Gamepad;
namespace zorvik::settings {
enum class Aspect : std::int32_t;
enum class FrameRate : std::int32_t;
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

    // Starts a game frame: rotates the frame slots and waits for the GPU work
    // that still uses the slot's resources. Nothing while a frame is open.
    void begin_frame();
    std::uint64_t draws_submitted() const;

    // The interface layer's Vulkan backend (after initialize).
    bool initialize_ui(std::string& error);
    void begin_ui_frame();

    // Texture sampling and the texture pack; a pack change takes effect at
    // the next frame start.
    void set_sharp_textures(bool sharp);
    void set_texture_pack(bool on);
    void reload_texture_pack();
    void hold_texture_pack(bool hold);
    // The pack is held closed and its folder may be replaced.
    bool texture_pack_held() const;
    std::string texture_pack_status() const;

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

    // Forgets the textures of the last display list: a new list, or a block
    // transfer, may have changed texture bytes.
    void begin_display_list();

    // Stores the last collected write-back into guest memory (per flip).
    void write_back_frame(kestle::GuestMemory& memory);
    // Makes guest memory hold the current picture of the render target that
    // covers `address` (before a block transfer reads it).
    void read_back_framebuffer(std::uint32_t address, kestle::GuestMemory& memory);
    // Shows a frame the processor drew: RGBA8 bytes, `stride` pixels per row.
    void upload_frame(std::uint32_t address, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                      std::uint32_t stride);


    // Host events and the pad (event_pump.cpp, host_controls.cpp, gamepads.cpp,
    // pad_sampling.cpp).
    bool quit_requested() const;
    void request_quit();
    // The menu layer's hook: true when it consumed the event.
    void set_event_hook(std::function<bool(const SDL_Event&)> hook);
    void set_game_input(bool on);
    void set_free_camera(bool on);
    void set_pointer_free(bool on);
    void set_scripted_input(bool on);
    void set_scripted_key(int scancode, bool down);
    FreeCameraControls take_free_camera_controls();
    bool take_hide_hud_toggle();
    bool take_screenshot_request();
    bool take_lock_on_press();
    MouseMotion take_mouse_motion();
    MouseMotion take_touch_motion();
    bool take_touch_menu();
    bool frame_step_held() const;
    // Bit 0 the driving gamepad's left-stick button, bit 1 its right one.
    std::uint32_t stick_clicks() const;
    bool touch_controls_visible() const;
    // The virtual pad, laid out for the current window first.
    const input::touch::Controls& touch_controls() const;
    // The action scheme's controls, placed for the current window first.
    const input::touch::ActionControls& action_touch_controls() const;
    // A counted read of the game's pad, then pad() gives it.
    void sample_pad();
    PadState pad() const;

    // Frame interpolation (interpolated_frames.cpp, held_frames.cpp).
    // The presented rate: 30 while interpolation is off.
    double frame_rate_now() const;
    // Keeps a copy of the shown picture on screen while the game is held.
    void hold_frame(bool hold);
    // Before a menu takes over: the present timeline restarts afterwards.
    void pause_interpolation();

    // Gamepads, window and picture geometry (gamepads.cpp, window_geometry.cpp).
    // The pad that drives the game; null without one.
    SDL_Gamepad* gamepad() const;
    // Width over height of the shown game picture: 480 / 272 unless it
    // fills the window.
    float game_aspect() const;
    // The picture's rectangle as fractions of the window: x, y, width, height.
    std::array<float, 4> game_picture() const;
    // For a filled picture, the factors that keep an interface drawn over it
    // at 480 x 272 proportions; false when no shrinking is needed.
    bool interface_fit(float& x, float& y) const;
    // The camera facts of the last presented frame.
    CameraReading camera() const;

    // Renderer settings (renderer_settings.cpp): each takes effect at the
    // next present.
    void set_aspect(settings::Aspect aspect);
    void set_frame_rate(settings::FrameRate rate);
    void set_frame_rate_auto(bool on);
    void set_fullscreen(bool on);
    // 0 follows the window; at most 8.
    void set_internal_scale(std::uint32_t scale);
    void set_perf_overlay(bool on);
    void set_present_mode(settings::PresentMode mode);
    void set_sharp_screen(bool on);
    void set_still(bool on);
    void set_ui_draw_data(ImDrawData* data);
    // The window at 1 to 4 times 480 x 272; a fullscreen window is left alone.
    void set_window_scale(std::uint32_t scale);
    // The render targets' size; 480 x 272 without a renderer.
    std::array<std::uint32_t, 2> target_size() const;
    SDL_Window* window() const;
    // Ends the interface's Vulkan backend and its render pass.
    void shutdown_ui();

    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::gpu
