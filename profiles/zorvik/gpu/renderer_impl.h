// VulkanRenderer::Impl: the renderer's state, members in declaration order.
//
// Member names are fixed for every renderer file. Groups whose types belong
// to later work are listed here by name so that they land under these names:
//   interface copies: ui_copies, upscaler, ui_copy_sizes, ui_copy_bytes
//   interface overlay: ui_ready, ui_draw_data, event_hook
//   window input: game_input, the two input::Resolver, touch controls, pad_options
//   capture, perf overlay, CPU frame upload, write-back (WritebackFrame)
//   targets (std::map<u32, Target>), held_target, cleared_passes[4], main_pass
//   texture_sets, lighting_sets (DescriptorPools), lighting_set_layout, lighting_set
//   frame records, Matcher, CutThresholds, PresentClock, RateGovernor, InterpolationStats
//   textures, list_textures, white_texture, texture_pack, texture_dumper, replacements,
//   decode_pool, pending_textures, gamepad, gamepads
// The members below are those the device, swapchain, shader and pipeline
// code works today.
#pragma once

#include <SDL3/SDL.h>
#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/gpu/device_facts.h"
#include "profiles/zorvik/gpu/gpu_decode_check.h"
#include "profiles/zorvik/gpu/pipeline_key.h"
#include "profiles/zorvik/gpu/renderer.h"

namespace zorvik::gpu {

// GPU breadcrumbs: numbered markers the GPU writes as it passes them.
struct Breadcrumbs {
    bool enabled = false;  // VK_AMD_buffer_marker was enabled
    VkBuffer marker_buffer = VK_NULL_HANDLE;  // 256 bytes
    VkDeviceMemory marker_memory = VK_NULL_HANDLE;
    std::uint32_t* markers = nullptr;  // [0] last reached, [1] last finished
    PFN_vkCmdWriteBufferMarkerAMD write_marker = nullptr;
    std::uint32_t recorded = 0;
    std::array<std::string, 1024> labels;  // label of breadcrumb n at n % 1024

    const std::string& label(std::uint32_t n) const { return labels[n % labels.size()]; }
};

// Shared with the prewarm thread: atomics, and two texts under mutex.
struct GpuHealth {
    std::atomic<bool> plain{false};
    std::atomic<std::uint32_t> refused{0};
    std::atomic<std::uint32_t> made{0};
    std::atomic<bool> compat_requested{false};
    std::string request_reason;
    std::atomic<bool> started{false};
    std::mutex mutex;
    std::string problem;
};

struct Prewarm {
    std::thread thread;
    std::mutex mutex;
    std::map<PipelineKey, VkPipeline> pipelines;  // made by the thread, not yet used
    std::atomic<bool> stop{false};
};

struct VulkanRenderer::Impl {
    using PipelineKey = zorvik::gpu::PipelineKey;

    // Window and device.
    std::string title = "Project Vosk";
    SDL_Window* window = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat swapchain_format = VK_FORMAT_B8G8R8A8_UNORM;
    VkExtent2D swapchain_extent{};
    VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
    VkRect2D content_rect{};
    VkRect2D picture_rect{};
    std::array<std::int32_t, 4> insets{};  // left, top, right, bottom
    std::vector<VkImage> swapchain_images;

    // Commands.
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkFence frame_fence = VK_NULL_HANDLE;
    std::array<VkSemaphore, 4> acquire_semaphores{};
    std::vector<VkSemaphore> present_semaphores;  // one per swapchain image; only grows

    Breadcrumbs breadcrumbs;

    // Swapchain choice and settings mirror.
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    VkSurfaceFormatKHR surface_format{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    VkImageUsageFlags swapchain_usage = 0;
    std::vector<VkPresentModeKHR> present_modes;
    std::vector<VkImageView> swapchain_views;
    std::uint32_t swapchain_min_images = 2;
    bool swapchain_stale = false;
    bool window_resized = false;
    std::uint32_t wanted_present_mode = 0;  // settings::PresentMode: 0 vsync, 1 mailbox, 2 immediate
    std::uint32_t aspect = 0;
    std::uint32_t internal_scale = 2;
    VkExtent2D pending_extent{};
    std::uint32_t pending_frames = 0;
    bool resize_now = false;
    std::array<std::uint32_t, 2> shown_framebuffers{};
    bool sharp_screen = false;
    bool sharp_textures = false;
    std::string device_name;
    float display_refresh_hz = 0.0f;

    // Interface overlay (its render pass and framebuffers hang on the swapchain).
    VkRenderPass ui_render_pass = VK_NULL_HANDLE;
    std::vector<VkFramebuffer> ui_framebuffers;

    // Passes, shaders and device choices.
    VkRenderPass main_pass = VK_NULL_HANDLE;  // made with the render targets
    VkExtent2D target_extent{};
    VkShaderModule vertex_shader = VK_NULL_HANDLE;
    VkShaderModule decode_vertex_shader = VK_NULL_HANDLE;
    bool gpu_decode_possible = false;
    bool check_gpu_decode = false;
    CheckTally check_tally;
    VkShaderModule specialized_fragment_shader = VK_NULL_HANDLE;
    DeviceFacts facts;
    bool compat = false;
    bool compat_auto = false;
    bool robust_buffers = false;
    std::string compat_reason_text;
    VkShaderModule plain_fragment_shader = VK_NULL_HANDLE;
    std::unique_ptr<GpuHealth> health = std::make_unique<GpuHealth>();
    std::uint64_t present_failures = 0;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout texture_set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout lighting_set_layout = VK_NULL_HANDLE;
    std::uint64_t uniform_alignment = 256;
    VkDeviceSize raw_binding_range = 0;  // bytes of the vertex ring set 1 binding 3 covers

    // Pipelines and the pipeline cache.
    std::map<PipelineKey, VkPipeline> pipelines;
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    std::filesystem::path data_folder;  // the user data folder, set by initialisation
    std::filesystem::path pipeline_cache_path;
    bool cache_dirty = false;
    std::chrono::steady_clock::time_point last_new_pipeline{};
    std::uint32_t new_pipelines = 0;       // since the last report
    double new_pipeline_ms = 0.0;          // their creation time
    std::uint32_t pipelines_created = 0;   // in the run
    double pipeline_stall_ms = 0.0;        // running total of on-demand creation
    std::unique_ptr<Prewarm> prewarm = std::make_unique<Prewarm>();
    bool prewarm_started = false;  // the prewarm map may hold pipelines
    std::uint32_t taken_from_prewarm = 0;
    bool keys_dirty = false;
    std::filesystem::path keys_path;  // empty until prewarming is set up
    PipelineKey last_key{};
    VkPipeline last_pipeline = VK_NULL_HANDLE;

    // Frames.
    bool frame_open = false;
    bool quit_requested = false;
    bool initialized = false;
    std::uint64_t frames_presented = 0;
    std::uint64_t draws_submitted = 0;
    std::string last_error;

    Impl() = default;
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Member by member; what the left side owned goes with it.
    Impl& operator=(Impl&& other) noexcept = default;

    // Swapchain and device loss (swapchain.cpp).
    bool create_swapchain(std::string& error);
    void destroy_swapchain_views();
    void destroy_swapchain();
    void check_swapchain();
    void choose_depth_format();
    [[noreturn]] void device_lost(const char* where) const;
    void note_present_failure(const char* call, VkResult result);

    // Shader modules and the pipeline layout they share (pipeline_objects.cpp).
    bool create_pipeline_objects(std::string& error);
    void destroy_pipeline_objects();

    // Pipelines and the pipeline files (pipelines.cpp, pipeline_files.cpp).
    VkPipeline create_pipeline(const PipelineKey& key);
    VkPipeline find_pipeline(const PipelineKey& key);
    void load_pipeline_cache();
    void prewarm_pipelines();
    void run_prewarm(std::vector<PipelineKey> keys);
    void stop_prewarm();
    void report_pipelines(bool now);
    void save_pipeline_cache();
    void save_pipeline_keys();
    void destroy_pipelines();
    void set_problem(const std::string& text) const;

    // The parts of shutdown that exist so far, in order.
    void release();
};

}  // namespace zorvik::gpu
