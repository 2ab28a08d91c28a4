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
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <functional>
#include <vector>

#include "profiles/zorvik/gpu/decode_pool.h"
#include "profiles/zorvik/gpu/pipelines/descriptor_pools.h"
#include "profiles/zorvik/gpu/device_facts.h"
#include "profiles/zorvik/gpu/draw_state.h"
#include "profiles/zorvik/gpu/render_target.h"
#include "profiles/zorvik/gpu/gpu_decode_check.h"
#include "profiles/zorvik/gpu/overlay_placement.h"
#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"
#include "runtime/guest_memory.h"
#include "profiles/zorvik/gpu/frames/draw_matcher.h"
#include "profiles/zorvik/gpu/frames/frame_record.h"
#include "profiles/zorvik/gpu/frames/present_choice.h"
#include "profiles/zorvik/gpu/frames/present_clock.h"
#include "profiles/zorvik/gpu/frames/rate_governor.h"
#include "profiles/zorvik/gpu/texture_packs/replacement_textures.h"
#include "profiles/zorvik/gpu/ui_upscale/glyph_page.h"
#include "profiles/zorvik/gpu/ui_upscale/upscaler.h"
#include "profiles/zorvik/gpu/texture_packs/texture_dumper.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_location.h"
#include "profiles/zorvik/settings/settings.h"
#include <unordered_map>
#include "profiles/zorvik/gpu/texture_cache_rules.h"
// Host events and the pad.
#include "profiles/zorvik/gpu/host_controls.h"
#include "profiles/zorvik/input/lead_in.h"
#include "profiles/zorvik/input/resolver.h"
// Touch controls.
#include "profiles/zorvik/input/action_controls.h"
#include "profiles/zorvik/input/touch_controls.h"
// Window geometry, renderer settings and shutdown.
#include "profiles/zorvik/gpu/camera_reading.h"

struct ImDrawData;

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

// The open draw group: back-to-back draws of one state, recorded as one
// indexed draw by flush_group.
struct DrawGroup {
    bool open = false;
    std::uint64_t vertex_offset = 0;  // first vertex in the vertex ring
    std::uint64_t vertex_end = 0;
    std::uint64_t index_offset = 0;  // in the index ring
    std::uint32_t index_count = 0;
    std::uint32_t draw_count = 0;
    bool raw = false;
    std::uint32_t stride = 40;
    bool skinned = false;
    // A run of expanded draws: one plain draw of index_count vertices from
    // vertex_offset, with no indices.
    bool plain = false;
};

// A draw made ready by submit for recording: its state, where its vertices
// and indices went, and how it reaches the GPU.
enum class VertexPath : std::uint8_t { raw, direct, expanded };
struct PreparedDraw {
    DrawState state;
    VertexPath path = VertexPath::expanded;
    bool merging = false;
    std::uint64_t vertex_offset = 0;
    std::uint64_t vertex_end = 0;
    std::uint64_t index_offset = 0;  // in the vertex ring, when not merging
    std::uint64_t end = 0;           // where the ring head goes after the draw
    std::uint32_t vertex_count = 0;  // expanded vertices, or the draw's vertices
    std::uint32_t index_count = 0;
    std::uint32_t stride = 40;
    std::uint32_t key_src_factor = 0;
    Squeeze squeeze;
    std::int32_t cpu_vertex_start = -1;  // first CPU vertex kept for replay, or -1
};

// A texture whose pixels the decode workers are still making.
struct PendingTexture {
    std::shared_ptr<DecodeJob> job;
    VkImage image = VK_NULL_HANDLE;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The image a processor-drawn frame is copied through, with one staging
// buffer per frame slot.
struct FrameUpload {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<MappedBuffer, 2> staging{};
};

struct VulkanRenderer::Impl {
    using PipelineKey = zorvik::gpu::PipelineKey;
    using DrawState = zorvik::gpu::DrawState;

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
    std::uint64_t target_stamps = 0;  // last generation handed to a target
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
    VkShaderModule unlit_vertex_shader = VK_NULL_HANDLE;
    VkShaderModule through_vertex_shader = VK_NULL_HANDLE;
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
    VkShaderModule untextured_fragment_shader = VK_NULL_HANDLE;
    VkShaderModule untextured_plain_fragment_shader = VK_NULL_HANDLE;
    VkShaderModule clear_fragment_shader = VK_NULL_HANDLE;
    std::unique_ptr<GpuHealth> health = std::make_unique<GpuHealth>();
    std::uint64_t present_failures = 0;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout texture_set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout lighting_set_layout = VK_NULL_HANDLE;
    std::uint64_t uniform_alignment = 256;
    VkDeviceSize raw_binding_range = 0;  // bytes of the vertex ring set 1 binding 3 covers

    // Pipelines and the pipeline cache.
    std::map<PipelineKey, VkPipeline> pipelines;
    // Pipelines of cut-down shaders (clears, unlit and through-mode draws,
    // untextured ones of those); a draw of another kind may build the same
    // key. Not kept in the key file, whose format holds keys alone: each is
    // made on first use.
    std::map<std::pair<ShaderChoice, PipelineKey>, VkPipeline> choice_pipelines;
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
    ShaderChoice last_choice{};
    VkPipeline last_pipeline = VK_NULL_HANDLE;

    // Texture cache and decode workers (texture_cache.cpp, texture_upload.cpp).
    using TextureKeyInput = zorvik::gpu::TextureKeyInput;
    using ListTexture = zorvik::gpu::ListTexture;
    std::map<std::uint64_t, Texture> textures;
    std::map<TextureKeyInput, ListTexture> list_textures;
    TextureKeyInput last_key_input{};
    ListTexture* last_list_texture = nullptr;
    std::uint64_t texture_generation = 0;  // grows with every eviction or drop
    std::uint64_t eviction_mark = 0;       // largest stamp evicted so far
    std::unique_ptr<TexturePack> texture_pack;
    std::unique_ptr<DecodePool> decode_pool;
    std::vector<PendingTexture> pending_textures;
    std::vector<std::uint32_t> decode_pixels;  // reused by synchronous decodes
    MappedBuffer upload_staging;               // kept for synchronous uploads
    VkCommandBuffer upload_commands = VK_NULL_HANDLE;  // kept for synchronous uploads
    bool upload_begun = false;             // the slot's upload command buffer, this frame
    std::uint32_t uploads_this_frame = 0;

    // Frame write-back, read-back and frame upload (frame_writeback.cpp, frame_upload.cpp).
    FrameUpload frame_upload;
    std::uint32_t uploaded_frame = 0;  // address of this frame's processor-drawn frame
    std::vector<std::uint32_t> readback_pixels;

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

    // Window captures (frame_reads.cpp).
    std::filesystem::path capture_path;  // empty: no capture pending
    MappedBuffer capture_buffer;
    VkExtent2D capture_extent{};
    std::filesystem::path capture_stem;
    std::uint32_t captures_left = 0;
    std::uint32_t capture_index = 0;

    // Draw submission, draw state and groups, per-draw uploads
    // (draw_submission.cpp, draw_recording.cpp, draw_uploads.cpp).
    DrawGroup group;
    DrawState last_state;
    bool last_state_valid = false;
    VkPipeline bound_pipeline = VK_NULL_HANDLE;
    std::array<std::uint32_t, 3> bound_offsets{};
    bool offsets_bound = false;
    std::array<std::uint32_t, 3> draw_offsets{};  // set 1 offsets of the blocks written last
    // Matrix caches of the frame.
    Matrix4 cached_world{};
    Matrix4 cached_view{};
    Matrix4 cached_world_view{};
    bool world_view_valid = false;
    Matrix4 cached_projection{};
    Matrix4 cached_transform{};
    bool transform_valid = false;
    // Uniform block caches of the frame.
    std::uint64_t environment_serial = 0;
    bool environment_valid = false;
    std::uint64_t material_serial = 0;
    bool material_valid = false;
    ObjectBlock material_block;  // the four material vectors of material_serial
    ObjectBlock last_object;
    bool object_valid = false;
    RawBlock last_raw;
    std::uint32_t raw_length = 0;
    bool raw_valid = false;
    // Scratch lists, kept with their capacity.
    std::vector<GpuVertex> expanded;
    std::vector<GpuVertex> check_expanded;
    std::vector<std::uint16_t> scratch_indices;
    std::vector<Vertex> wide_vertices;
    // Counters.
    std::uint64_t frame_draws = 0;
    std::uint32_t poll_counter = 0;
    std::uint64_t draws_3d = 0;
    std::uint64_t draws_2d = 0;
    std::map<std::uint32_t, std::uint32_t> framebuffer_draws;
    std::uint64_t direct_checks = 0;
    std::uint64_t direct_mismatches = 0;
    std::uint64_t grouped_draws = 0;
    std::uint64_t recorded_draws = 0;
    std::uint64_t traced_3d_draws = 0;
    std::uint64_t traced_clears = 0;
    // Camera finding and the 3D trace's frame tallies (read and cleared by present).
    std::vector<std::pair<Matrix4, std::uint64_t>> frame_views;  // view matrix, vertices drawn under it
    std::uint64_t transformed_vertices = 0;
    std::uint64_t onscreen_vertices = 0;
    std::uint64_t behind_vertices = 0;
    std::array<float, 3> ndc_min{1e30f, 1e30f, 1e30f};
    std::array<float, 3> ndc_max{-1e30f, -1e30f, -1e30f};
    float camera_previous_yaw = 0.0f;

    // Host events and the pad (event_pump.cpp, host_controls.cpp, gamepads.cpp,
    // pad_sampling.cpp).
    struct OpenGamepad {
        std::uint32_t id = 0;  // SDL joystick id
        SDL_Gamepad* pad = nullptr;
    };
    std::vector<OpenGamepad> gamepads;  // in opening order
    SDL_Gamepad* gamepad = nullptr;      // the one that drives the game
    std::uint32_t gamepad_id = 0;        // 0: none drives
    bool gamepads_scanned = false;
    std::function<bool(const SDL_Event&)> event_hook;
    bool game_input = true;
    bool free_camera = false;
    bool pointer_free = false;
    bool scripted_input = false;
    std::array<bool, 512> script_keys{};
    bool pointer_captured = false;
    std::uint32_t mouse_buttons = 0;
    MouseMotion mouse_motion;
    MouseMotion touch_motion;
    bool touch_active = false;
    bool pad_resync = false;
    FreeCameraControls free_camera_controls;
    struct FreeCameraEdges {
        bool toggle = false, photo = false, back = false, faster = false, slower = false;
    } free_camera_edges;
    bool screenshot_held = false;
    bool screenshot_requested = false;
    bool frame_step = false;
    bool hide_hud_held = false;
    bool hide_hud_toggle = false;
    bool lock_on_keys_held = false;
    bool lock_on_pad_held = false;
    bool lock_on_pad_spoiled = false;
    bool lock_on_press = false;
    input::Resolver key_resolver;
    input::Resolver pad_resolver;
    input::PadState key_state;
    input::PadState pad_state;
    std::uint32_t lead_request = 0;
    input::LeadIn lead_in;
    std::uint32_t suppressed_buttons = 0;
    PadState pad;
    bool counted_read = false;
    // Milliseconds for the chord resolvers; empty: SDL's tick count.
    std::function<std::uint64_t()> pad_clock;

    // Touch controls (touch_routing.cpp): both schemes, placed inside the
    // game picture, and what the virtual pad's geometry was last made from.
    input::touch::Controls touch_controls;
    input::touch::ActionControls action_controls;
    input::touch::Insets touch_insets;
    struct TouchGeometry {
        bool made = false;
        int width = 0;
        int height = 0;
        VkRect2D picture{};
        VkExtent2D drawable{};
        float size = 0.0f;
        bool dpad = false;
    } touch_geometry;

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
    // `clear`: for clear-mode draws, with the clear fragment shader.
    VkPipeline create_pipeline(const PipelineKey& key, ShaderChoice choice = {});
    VkShaderModule vertex_module(const PipelineKey& key, VertexShading shading) const;
    VkPipeline find_pipeline(const PipelineKey& key, ShaderChoice choice = {});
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
    // `clears`: the colour and depth a cleared pass starts with.
    bool begin_pass(std::uint32_t address, std::uint32_t cleared, const std::array<VkClearValue, 2>& clears = {});
    void end_pass();
    bool create_ui_framebuffers(std::string& error);

    // Textures (textures.cpp).
    Texture create_texture_image(std::uint32_t width, std::uint32_t height);
    Texture create_texture(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels);
    bool attach_descriptor(Texture& texture);
    void destroy_texture(Texture& texture);
    bool make_mapped_buffer(VkDeviceSize size, VkBufferUsageFlags usage, MappedBuffer& buffer, std::string& error);
    void destroy_mapped_buffer(MappedBuffer& buffer);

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
    // The whole mapped range of a write-back buffer, when its memory is not coherent.
    void invalidate_writeback(VkDeviceMemory memory);
    void begin_gpu_segment(VkCommandBuffer cb);
    void end_gpu_segment(VkCommandBuffer cb);
    void collect_gpu_time(std::uint32_t slot_index);
    std::uint32_t gpu_timer_base() const { return slot * 32; }

    // Draw submission (draw_submission.cpp).
    void submit(const DrawCall& draw, const kestle::GuestMemory& memory);
    void reset_draw_frame();
    bool expand_vertices(const DrawCall& draw, bool material_color, std::vector<GpuVertex>& out);
    void report_space_exhausted(const char* kind);
    // The GE, sprite and 3D trace lines of a draw (draw_traces.cpp).
    void trace_draw(const DrawCall& draw, std::uint32_t index_count, bool trace_ge, bool trace_3d, bool sprite_trace);
    // At the frame end: the 3D tally, the camera search, the direct-vertex
    // check count; empties the frame's view list and tallies.
    void trace_frame(std::uint32_t frame_buffer_address);

    // Draw state and groups (draw_recording.cpp).
    void record_state(const DrawState& state);
    static bool same_state(const DrawState& a, const DrawState& b) { return zorvik::gpu::same_state(a, b); }
    void flush_group();
    void forget_bindings();
    void note_target_use(const kestle::GuestMemory& memory, std::uint32_t address, const DrawCall& draw);
    // Opens the pass, keeps the target's bookkeeping and records the draw or
    // merges it into the open group; false when no pass could be opened.
    bool record_draw(const DrawCall& draw, const kestle::GuestMemory& memory, PreparedDraw& prepared);

    // Per-draw uploads (draw_uploads.cpp).
    bool write_uniform(const void* data, std::uint32_t size, std::uint32_t& offset);
    bool create_staging_buffer(VkDeviceSize size, VkBuffer& buffer, VkDeviceMemory& memory, void*& mapped);
    bool stage_upload(const void* data, std::uint64_t size, VkBuffer& buffer, std::uint64_t& offset);
    static bool reuse_buffers();
    void release_frame_uploads(std::uint32_t slot_index);
    void destroy_upload_buffer();

    // Ring regions, command contexts and the rest of the frame start (frame_regions.cpp).
    // The vertex ring holds 3 regions of 256 MiB, the index ring 3 of 16 MiB;
    // a frame writes only inside the region it entered.
    static constexpr VkDeviceSize vertex_region_bytes = 0x10000000;
    static constexpr VkDeviceSize index_region_bytes = 0x1000000;
    std::uint32_t region = 0;
    VkDeviceSize ring_head = 0;
    VkDeviceSize ring_end = vertex_region_bytes;
    VkDeviceSize index_head = 0;
    VkDeviceSize index_end = index_region_bytes;
    std::array<std::uint32_t, 2> present_region_masks{};  // regions each in-between present reads
    bool recording_wanted = false;                        // the open frame records for replay
    std::uint32_t next_region = 0;                        // region of the next recorded frame
    void enter_region(std::uint32_t next);
    std::uint32_t command_index(VkCommandBuffer cb) const;
    // Waits for a fence; the time counts as waiting for the GPU.
    void wait_counted(VkFence fence, const char* where);
    static bool async_uploads();
    static bool background_decode();
    // Compares the slot's GPU-decoded vertices with the CPU decoder's (gpu_decode_compare.cpp).
    void compare_gpu_decode(std::uint32_t slot_index);

    // Sampling render targets, the copy step of a target resize and the
    // texture sampler switch (framebuffer_sampling.cpp).
    VkDescriptorSet framebuffer_descriptor(Target& target, bool opaque);
    VkSampler framebuffer_sampler() const;
    std::uint64_t target_copies = 0;
    // Records the copy of an old target's picture onto its remade one.
    void copy_target_picture(VkCommandBuffer cb, Target& from, VkExtent2D from_extent, Target& to);
    // Rewrites binding 0 of a texture's set with the sampler of the current
    // sharp setting.
    void rewrite_texture_sampler(Texture& texture);
    // Rewrites every texture set for a changed sharp setting, when one is pending.
    void apply_sharp_textures();
    bool sharp_pending = false;

    // Texture pack switches (texture_pack_switch.cpp).
    const settings::Settings* settings_record = nullptr;  // the record initialisation read
    std::unique_ptr<TextureDumper> texture_dumper;
    ReplacementTextures replacements;
    bool replacements_ready = false;
    bool texture_pack_enabled = false;
    bool texture_pack_applied = true;  // the state last put into effect; starts unlike enabled
    bool texture_pack_held = false;
    bool texture_pack_reload = false;
    TexturePackLocation texture_pack_place;
    std::string texture_pack_status;
    std::uint64_t replaced_draws = 0;
    void apply_texture_pack();

    // Interface copies of game textures (texture_pack_switch.cpp drops them).
    std::unordered_map<std::uint64_t, Texture> ui_copies;
    std::unordered_map<std::uint64_t, std::uint64_t> ui_copy_sizes;
    std::uint64_t ui_copy_bytes = 0;
    void drop_ui_copies();

    // Performance overlay resources (overlay_resources.cpp).
    static constexpr std::uint32_t overlay_width = overlay_picture_width;
    static constexpr std::uint32_t overlay_height = overlay_picture_height;
    bool overlay_shown = false;
    bool overlay_ready = false;
    VkImage overlay_image = VK_NULL_HANDLE;
    VkDeviceMemory overlay_memory = VK_NULL_HANDLE;
    std::vector<std::uint32_t> overlay_pixels;
    std::array<MappedBuffer, 4> overlay_staging{};  // one per command context
    bool create_overlay(std::string& error);
    void destroy_overlay();
    // Paints the overlay and blits it into the corner of a swapchain image
    // in transfer-destination layout.
    void record_overlay(VkCommandBuffer cb, VkImage image);

    // The interface's Vulkan backend (interface_backend.cpp).
    bool ui_ready = false;
    std::uint32_t ui_min_images = 0;  // the minimum image count the backend was told
    bool initialize_ui(std::string& error);
    // Tells the backend a rebuilt swapchain's minimum image count.
    void follow_ui_image_count();
    // Draws the interface's draw data, once, over the swapchain image (in
    // TRANSFER_DST layout before and after).
    void record_interface(VkCommandBuffer cb, std::uint32_t image_index);
    void shutdown_ui();

    // The render-target size the picture rectangle asks for (renderer_init.cpp).
    VkExtent2D wanted_target_extent() const;

    // Interpolation choices read at initialisation.
    bool trace_interpolation = false;
    interpolation::CutThresholds cut_thresholds;
    settings::FrameRate frame_rate = settings::FrameRate::rate_30;
    pacing::RateGovernor rate_governor;

    // Texture cache and decode workers (texture_cache.cpp, texture_upload.cpp).
    Texture& texture_for(const kestle::GuestMemory& memory, const DrawCall& call);
    VkDescriptorSet texture_descriptor(const kestle::GuestMemory& memory, const DrawCall& call);
    void upload_texture(VkImage image, std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels);
    void finish_pending_textures();
    // Nearest or linear, as the sharp-textures setting says.
    VkSampler texture_sampler() const;
    void evict_texture();
    void destroy_cached_textures();

    // Frame write-back, read-back and frame upload (frame_writeback.cpp, frame_upload.cpp).
    bool record_writeback(std::uint32_t address);
    void store_frame(kestle::GuestMemory& memory, const WritebackFrame& frame, const std::uint32_t* pixels);
    void snapshot_guest_words(const kestle::GuestMemory& memory, std::uint32_t address, Target& target);
    bool create_upload(std::uint32_t width, std::uint32_t height, std::string& error);
    void destroy_upload();

    // The command buffers of a submit in order, texture uploads first (held_frames.cpp).
    std::uint32_t frame_batch(VkCommandBuffer cb, std::array<VkCommandBuffer, 2>& batch);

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


    // Host events and the pad (event_pump.cpp, host_controls.cpp, gamepads.cpp,
    // pad_sampling.cpp).
    const settings::Settings& live_settings() const;
    PadOptions pad_options() const;
    void scan_gamepads();
    void close_gamepads();
    // A pad added, removed, or pressed (it may take over).
    void open_gamepad(std::uint32_t id);
    void close_gamepad(std::uint32_t id);
    void follow_gamepad(std::uint32_t id);
    // A pressed pad takes over unless ZORVIK_PAD_FOLLOW is "0" (read once).
    static bool follow_pads();
    void use_gamepad(std::uint32_t id, SDL_Gamepad* pad, const char* note);
    static bool scripted_pad(SDL_Gamepad* pad);
    void update_pointer(bool focused);
    bool key_down(int scancode, bool keyboard) const;
    void sample_free_camera(bool keyboard);
    void sample_host_binds(bool keyboard);
    void sample_hide_hud(bool keyboard);
    void sample_lock_on(bool keyboard);
    void handle_touch(const SDL_Event& event);
    void resolve_bindings(bool keyboard);
    void sample_pad(bool keyboard);
    void trace_chord_events(const char* device, const input::Resolver& resolver) const;
    static void stick_to_bytes(const PadOptions& options, float x, float y, std::uint8_t& out_x,
                               std::uint8_t& out_y);
    // Touch controls (touch_routing.cpp).
    void update_touch_layout();
    void release_touch();

    // The parts of shutdown that exist so far, in order.
    void release();

    // Window geometry, renderer settings and shutdown (window_geometry.cpp,
    // renderer_settings.cpp).
    ImDrawData* ui_draw_data = nullptr;  // painted over the next present
    CameraReading camera_reading;        // filled by present while the camera search is on
    // Remakes the targets once the wanted extent has settled (after presents
    // and setting changes).
    void follow_window();
    // Remakes every render target at the extent, keeping its picture.
    void resize_targets(VkExtent2D extent);
    // The interface scale for the target height, 1..4.
    std::uint32_t ui_scale() const;

    // GPU self-test leftovers, menu texture copies and the framebuffer
    // texture trace (self_test.cpp, ui_copies.cpp, framebuffer_texture_trace.cpp).
    // Objects of self-tests whose fence wait timed out: the GPU may still use
    // them, so they go only once the device is idle (release()).
    std::vector<std::function<void()>> self_test_leftovers;
    std::uint64_t self_test_timeout_ns = 5000000000ull;
    void release_self_test_leftovers();
    std::unique_ptr<ui::Upscaler> upscaler;
    VkDescriptorSet ui_copy(const kestle::GuestMemory& memory, const DrawCall& call, const Texture& texture);
    void trace_framebuffer_texture(const DrawCall& call);

    // Frame interpolation: the frame records, the two newest pictures, their
    // matching, the present timeline and the replay of in-between pictures
    // (interpolated_frames.cpp, replay_recording.cpp, paced_presents.cpp,
    // replay.cpp, held_frames.cpp).
    bool interpolating = false;  // in-between presents are pending
    FrameRecord current_record;
    FrameRecord newer_record;
    FrameRecord older_record;
    interpolation::Matcher matcher;
    interpolation::Matching matching;
    interpolation::RigidMotion camera_motion;
    pacing::PresentClock clock;
    InterpolationStats stats;
    std::array<Target, 2> interpolation_targets{};
    std::uint32_t target_index = 0;
    bool older_picture = false;
    bool newer_picture = false;
    std::array<Target, 2> blend_targets{};  // one per in-between present slot
    std::uint32_t between_slot = 1;         // the slot of the last in-between present
    std::array<bool, 2> between_timed{};    // a slot's two timestamps are pending
    pacing::PresentBudget present_budget;
    bool still = false;  // a still picture is shown: no interpolation
    std::vector<settings::FrameRate> frame_rate_cycle;
    bool frame_rate_cycle_read = false;
    std::size_t frame_rate_cycle_next = 0;
    std::chrono::steady_clock::time_point frame_rate_cycle_due{};
    double average_blended_ms = 0.0;
    double average_plain_ms = 0.0;
    std::uint64_t governed_second = 0;  // the last performance second given to the governor
    Target held_target;                  // the picture kept by hold_frame
    // Steady-clock microseconds; tests replace it to run the present timeline.
    std::function<std::int64_t()> present_clock_now;
    std::int64_t now_us() const;
    bool interpolation_wanted() const;
    // Starts or stops the replay record of the frame that begins.
    void decide_recording();
    void finish_interpolated_frame(VkImage image, std::uint32_t frame_buffer, std::int64_t moment);
    void destroy_interpolation_targets();
    void reset_interpolation();
    void report_interpolation();
    // Applies a frame-rate setting the way the settings page does.
    void change_frame_rate(settings::FrameRate rate);
    // The developer frame-rate cycle (ZORVIK_FRAME_RATE_CYCLE), at each frame.
    void cycle_frame_rate();
    void record_draw_for_replay(const DrawCall& draw, bool lit, std::int32_t cpu_vertex_start, const DrawState& state,
                                std::uint64_t vertex_offset, VkBuffer index_buffer, std::uint64_t index_offset,
                                std::uint32_t count, std::uint32_t vertices, bool merged, bool gpu_decode);
    bool poll_presents(std::int64_t now_ns, bool count_render_time, bool unbudgeted);
    bool present_between(const pacing::PresentClock::Present& present, bool count_render_time);
    // Records the older frame drawn again at t into the slot's blend target;
    // returns the vertex-ring regions it reads.
    std::uint32_t replay(VkCommandBuffer cb, std::uint32_t slot_index, float t);
    // Whether the two newest frames may be blended (pairing and textures).
    bool pair_blendable() const;
    bool textures_kept() const;
    void check_replay();
};

// Host events and the pad: the gamepad code test (769..802) of the pad
// bindings and the lock-on bind.
bool gamepad_code_down(SDL_Gamepad* pad, std::uint16_t code, const PadOptions& options);

}  // namespace zorvik::gpu
