#include "profiles/zorvik/gpu/renderer.h"

#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Switches under which the CPU must see every vertex (traces, checks).
bool gpu_decode_blocked() {
    static const bool blocked = [] {
        const char* decode = std::getenv("ZORVIK_GPU_DECODE");
        if (decode && std::strcmp(decode, "0") == 0 && !std::getenv("ZORVIK_CHECK_GPU_DECODE")) return true;
        for (const char* name : {"ZORVIK_NO_DIRECT_VERTICES", "ZORVIK_CHECK_DIRECT_VERTICES", "ZORVIK_TRACE_GE",
                                 "ZORVIK_TRACE_3D", "ZORVIK_TRACE_SPRITES", "ZORVIK_TRACE_LIGHTING",
                                 "ZORVIK_TRACE_FB_TEXTURES"}) {
            if (std::getenv(name)) return true;
        }
        return false;
    }();
    return blocked || perf::alternate_off(perf::NewPath::direct) || perf::alternate_off(perf::NewPath::gpudecode);
}

}  // namespace

VulkanRenderer::VulkanRenderer() : impl_(std::make_unique<Impl>()) {}

VulkanRenderer::~VulkanRenderer() {
    try {
        shutdown();
    } catch (...) {
    }
}

bool VulkanRenderer::available() const { return impl_ && impl_->initialized; }

bool VulkanRenderer::gpu_decode() const { return available() && impl_->gpu_decode_possible && !gpu_decode_blocked(); }

bool VulkanRenderer::check_gpu_decode() const { return impl_ && impl_->check_gpu_decode; }

void VulkanRenderer::submit(const DrawCall& draw, const kestle::GuestMemory& memory) {
    if (!available()) return;
    impl_->submit(draw, memory);
}

void VulkanRenderer::begin_frame() {
    if (impl_) impl_->begin_frame();
}


void VulkanRenderer::shutdown() {
    if (!impl_) return;
    Impl& r = *impl_;
    r.close_gamepads();
    r.release();
    if (r.device) vkDestroyDevice(r.device, nullptr);
    if (r.instance) {
        if (r.surface) vkDestroySurfaceKHR(r.instance, r.surface, nullptr);
        vkDestroyInstance(r.instance, nullptr);
    }
    if (r.window) SDL_DestroyWindow(r.window);
    *impl_ = Impl();
}

VulkanRenderer::Impl::~Impl() {
    // A prewarm thread still running would end the process with the
    // std::thread; stopping it here keeps an abandoned Impl safe.
    if (prewarm && prewarm->thread.joinable()) stop_prewarm();
}

// Everything the device made, users before what they use: the interface,
// textures, the overlay and transfer buffers, the prewarm thread (before the
// pipelines it makes), pipelines, rings and samplers, descriptor pools and
// layouts, targets, and last the passes, synchronisation, commands and the
// swapchain. The device, surface, instance and window go in shutdown().
void VulkanRenderer::Impl::release() {
    if (device) vkDeviceWaitIdle(device);
    if (!device) {
        stop_prewarm();
        return;
    }
    // The interface's backend, the swapchain's views and the interface pass.
    shutdown_ui();
    destroy_swapchain_views();

    // Textures. GPU self-test objects of timed-out tests go now that the
    // device is idle; the menu upscaler goes before the copies' images.
    release_self_test_leftovers();
    upscaler.reset();
    destroy_cached_textures();
    drop_ui_copies();
    // The residents and the requests point into the pack: they go first.
    replacements.shutdown();
    texture_pack.reset();
    texture_dumper.reset();
    destroy_texture(white_texture);

    // The overlay, the frame upload and write-back, the breadcrumb markers.
    destroy_overlay();
    destroy_upload();
    destroy_writeback();
    drop_capture_buffer();
    if (breadcrumbs.marker_buffer) {
        MappedBuffer markers{breadcrumbs.marker_buffer, breadcrumbs.marker_memory, breadcrumbs.markers, 256, 0};
        destroy_mapped_buffer(markers);
        breadcrumbs.marker_buffer = VK_NULL_HANDLE;
        breadcrumbs.marker_memory = VK_NULL_HANDLE;
        breadcrumbs.markers = nullptr;
        breadcrumbs.write_marker = nullptr;
    }

    // The prewarm thread, then the pipeline files and the pipelines.
    stop_prewarm();
    if (taken_from_prewarm) {
        log_line("[render] " + std::to_string(taken_from_prewarm) + " pipelines came from the background prewarm");
    }
    report_pipelines(true);
    if (pipeline_cache) vkDestroyPipelineCache(device, pipeline_cache, nullptr);
    pipeline_cache = VK_NULL_HANDLE;
    destroy_pipelines();

    // Rings and samplers.
    destroy_mapped_buffer(ring_buffer);
    destroy_mapped_buffer(index_buffer);
    for (VkSampler* s : {&linear_sampler, &nearest_sampler, &framebuffer_nearest_sampler, &framebuffer_linear_sampler}) {
        if (*s) vkDestroySampler(device, *s, nullptr);
        *s = VK_NULL_HANDLE;
    }

    // Descriptor pools (their sets go with them), layouts and shaders.
    log_line("[render] " + texture_sets.summary());
    texture_sets.destroy();
    lighting_sets.destroy();
    lighting_set = VK_NULL_HANDLE;
    destroy_pipeline_objects();
    destroy_mapped_buffer(check_buffer);

    // Render targets, the held picture and interpolation's targets.
    destroy_targets();
    frame_held = false;
    held_image = VK_NULL_HANDLE;
    destroy_target(held_target);
    destroy_interpolation_targets();

    // In-between present fences, passes, synchronisation, commands, swapchain.
    for (VkFence& f : between_fences) {
        if (f) vkDestroyFence(device, f, nullptr);
        f = VK_NULL_HANDLE;
    }
    destroy_render_passes();
    for (VkSemaphore& s : acquire_semaphores) {
        if (s) vkDestroySemaphore(device, s, nullptr);
        s = VK_NULL_HANDLE;
    }
    for (FrameSlot& s : frame_slots) {
        if (s.fence) vkDestroyFence(device, s.fence, nullptr);
        s.fence = VK_NULL_HANDLE;
    }
    for (VkQueryPool* q : {&timestamp_pool, &present_timestamp_pool}) {
        if (*q) vkDestroyQueryPool(device, *q, nullptr);
        *q = VK_NULL_HANDLE;
    }
    destroy_upload_buffer();
    upload_commands = VK_NULL_HANDLE;  // goes with the command pool
    frame_fence = VK_NULL_HANDLE;
    command_buffer = VK_NULL_HANDLE;
    // The command buffers go with their pool.
    if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
    command_pool = VK_NULL_HANDLE;
    destroy_swapchain();
}

}  // namespace zorvik::gpu
