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
#include <functional>
#include <vector>

#include "profiles/zorvik/gpu/descriptor_pools.h"
#include "profiles/zorvik/gpu/device_facts.h"
#include "profiles/zorvik/gpu/render_target.h"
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
    // Passes by their cleared bits (bit 0 colour, bit 1 depth); [0] is main_pass.
    std::array<VkRenderPass, 4> cleared_passes{};
    std::map<std::uint32_t, Target> targets;
    std::uint64_t target_uses = 0;  // last use serial handed out
    bool pass_open = false;
    std::uint32_t pass_target = 0;
    std::uint32_t last_pass_target = 0;
    std::uint64_t frame_counter = 0;
    std::uint64_t render_passes = 0;
    std::uint64_t cleared_render_passes = 0;
    // GPU time (empty pool: none).
    VkQueryPool timestamp_pool = VK_NULL_HANDLE;
    VkQueryPool present_timestamp_pool = VK_NULL_HANDLE;
    double timestamp_period = 0.0;
    std::uint64_t timestamp_mask = 0;
    std::uint32_t next_query = 0;
    bool segment_open = false;
    std::array<FrameSlot, 2> frame_slots{};
    std::uint32_t frames_in_flight = 2;
    std::uint32_t slot = 0;
    Writeback writeback;
    double last_gpu_ms = -1.0;  // the last frame's GPU time, negative before any
    std::array<VkCommandBuffer, 2> between_buffers{};  // in-between presents
    std::array<VkFence, 2> between_fences{};

    // Descriptor sets, samplers, the big buffers and textures.
    DescriptorPools texture_sets;
    DescriptorPools lighting_sets;
    VkDescriptorSet lighting_set = VK_NULL_HANDLE;
    VkSampler linear_sampler = VK_NULL_HANDLE;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    VkSampler framebuffer_nearest_sampler = VK_NULL_HANDLE;
    VkSampler framebuffer_linear_sampler = VK_NULL_HANDLE;
    MappedBuffer ring_buffer;
    MappedBuffer index_buffer;
    MappedBuffer check_buffer;
    Texture white_texture;
    std::uint64_t texture_counter = 0;
    std::string last_descriptor_problem;
    std::uint64_t descriptor_failures = 0;
    std::string selftest_line;  // the last "[gpu-selftest] ..." result line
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

    // Frame presentation (presentation.cpp).
    std::uint32_t shown_address = 0;
    std::uint32_t previous_shown_address = 0;
    std::uint32_t shown_target = 0;  // 0: nothing on screen
    bool surface_suboptimal = false;
    bool image_pre_acquired = false;
    std::uint32_t pre_acquired_image = 0;
    bool frame_held = false;
    VkImage held_image = VK_NULL_HANDLE;
    bool fast_forward = false;
    std::int64_t last_fast_forward_present = 0;  // steady-clock ns
    std::uint32_t frame_rate = 0;  // settings::FrameRate

    // Window captures (frame_reads.cpp).
    std::filesystem::path capture_path;  // empty: no capture pending
    MappedBuffer capture_buffer;
    VkExtent2D capture_extent{};
    std::filesystem::path capture_stem;
    std::uint32_t captures_left = 0;
    std::uint32_t capture_index = 0;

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

    // Render targets, passes and one-off commands (render_targets.cpp).
    std::uint32_t find_memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags properties) const;
    bool create_image(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                      VkImage& image, VkDeviceMemory& memory, VkImageView& view, VkImageAspectFlags aspect,
                      std::string& error);
    VkImageAspectFlags depth_aspect() const;
    bool create_render_passes(std::string& error);
    void destroy_render_passes();
    bool create_target(Target& target, std::string& error);
    void destroy_target(Target& target);
    Target* target_for(std::uint32_t address, std::string& error);
    void destroy_targets();
    void transition(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                    VkImageAspectFlags aspect) const;
    // Runs one-off recording and waits for the queue; false with `error` set
    // when any step failed (the work is then not done).
    bool run_commands(const std::function<void(VkCommandBuffer)>& record, std::string& error);
    void initialize_layouts(VkCommandBuffer cb, Target& target);
    bool begin_pass(std::uint32_t address, std::uint32_t cleared);
    void end_pass();
    bool create_ui_framebuffers(std::string& error);

    // Textures (textures.cpp).
    Texture create_texture_image(std::uint32_t width, std::uint32_t height);
    Texture create_texture(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels);
    bool attach_descriptor(Texture& texture);
    void destroy_texture(Texture& texture);
    bool make_mapped_buffer(VkDeviceSize size, VkBufferUsageFlags usage, MappedBuffer& buffer, std::string& error);
    void destroy_mapped_buffer(MappedBuffer& buffer);
    bool upload_pixels(VkImage image, std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels,
                       std::string& error);

    // Start-up self-test, compatibility mode and GPU problems (self_test.cpp).
    bool self_test(std::string& message);
    void run_start_up_self_test();
    void turn_on_compat(const std::string& reason);
    void report_descriptor_failure(const std::string& error);

    // Status and diagnostics (renderer_status.cpp).
    void apply_compat_request();
    void breadcrumb(VkCommandBuffer cb, const std::string& label);
    static bool picture_beside_cutout();
    static void check_interface_call(VkResult result);

    // Initialisation (renderer_init.cpp).
    bool initialize(const RendererConfig& config, std::string& error);

    // Frame start and submission (frames.cpp).
    void begin_frame();
    bool submit_frame(std::string& error);
    // Records the shown target scaled to 480 x 272 into the current slot's
    // write-back buffer; collected when the slot comes round (or on demand).
    bool record_writeback(const Target& target, std::uint32_t address, std::uint32_t stride, std::uint32_t format,
                          std::string& error);
    // Reads a colour image in colour-attachment layout (R8G8B8A8) back to the host.
    bool read_image(VkImage image, VkExtent2D extent, std::vector<std::uint32_t>& pixels, std::string& error);

    // Write-back buffers and GPU timing (writeback.cpp).
    bool create_writeback(std::string& error);
    void destroy_writeback();
    void collect_writeback(std::uint32_t slot_index, bool wait);
    void begin_gpu_segment(VkCommandBuffer cb);
    void end_gpu_segment(VkCommandBuffer cb);
    void collect_gpu_time(std::uint32_t slot_index);
    std::uint32_t gpu_timer_base() const { return slot * 32; }

    // Frame presentation (presentation.cpp).
    bool submit_and_present(VkCommandBuffer cb, VkFence fence, VkImage picture, bool game_picture, bool ends_frame);
    bool submit_and_present(VkImage picture, bool game_picture);
    void recreate_swapchain();
    VkRect2D game_blit_rect() const;
    void update_picture_rect();
    void update_content_rect();
    void update_display_info();
    double wanted_rate() const;
    bool shows(std::uint32_t address) const;
    void wait_fence(VkFence fence, const char* reason) const;
    // Records the pending window capture's copy of a swapchain image.
    void record_capture(VkCommandBuffer cb, VkImage image);

    // Frame reads and window captures (frame_reads.cpp).
    std::vector<std::uint32_t> read_image(VkImage image);
    void write_capture(VkFence fence);
    void drop_capture_buffer();

    // Draw groups (owned by draw submission).
    void flush_group();

    // The parts of shutdown that exist so far, in order.
    void release();
};

}  // namespace zorvik::gpu
