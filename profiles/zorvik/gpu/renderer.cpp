#include "profiles/zorvik/gpu/renderer.h"

#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/gpu/perf_counters.h"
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
    r.release();
    if (r.device) vkDestroyDevice(r.device, nullptr);
    if (r.instance) {
        if (r.surface) vkDestroySurfaceKHR(r.instance, r.surface, nullptr);
        vkDestroyInstance(r.instance, nullptr);
    }
    // Host events and the pad.
    r.close_gamepads();
    if (r.window) SDL_DestroyWindow(r.window);
    *impl_ = Impl();
}

VulkanRenderer::Impl::~Impl() {
    // A prewarm thread still running would end the process with the
    // std::thread; stopping it here keeps an abandoned Impl safe.
    if (prewarm && prewarm->thread.joinable()) stop_prewarm();
}

void VulkanRenderer::Impl::release() {
    if (device) vkDeviceWaitIdle(device);
    stop_prewarm();
    if (!device) return;
    if (taken_from_prewarm) {
        log_line("[render] " + std::to_string(taken_from_prewarm) + " pipelines came from the background prewarm");
    }
    report_pipelines(true);
    destroy_pipelines();
    if (pipeline_cache) vkDestroyPipelineCache(device, pipeline_cache, nullptr);
    pipeline_cache = VK_NULL_HANDLE;
    // GPU self-test: the objects of timed-out tests, now that the device is idle.
    release_self_test_leftovers();
    // Menu texture copies: the upscaler goes before the copies' images.
    upscaler.reset();
    shutdown_ui();
    destroy_overlay();
    texture_dumper.reset();
    // The residents and the requests point into the pack: they go first.
    replacements.shutdown();
    texture_pack.reset();
    destroy_cached_textures();
    drop_ui_copies();
    destroy_targets();
    destroy_writeback();
    destroy_upload_buffer();
    destroy_upload();
    upload_commands = VK_NULL_HANDLE;  // goes with the command pool
    drop_capture_buffer();
    destroy_texture(white_texture);
    texture_sets.destroy();
    lighting_sets.destroy();
    lighting_set = VK_NULL_HANDLE;
    for (VkSampler* s : {&linear_sampler, &nearest_sampler, &framebuffer_nearest_sampler, &framebuffer_linear_sampler}) {
        if (*s) vkDestroySampler(device, *s, nullptr);
        *s = VK_NULL_HANDLE;
    }
    destroy_mapped_buffer(ring_buffer);
    destroy_mapped_buffer(index_buffer);
    destroy_mapped_buffer(check_buffer);
    if (breadcrumbs.marker_buffer) {
        MappedBuffer markers{breadcrumbs.marker_buffer, breadcrumbs.marker_memory, breadcrumbs.markers, 256, 0};
        destroy_mapped_buffer(markers);
        breadcrumbs.marker_buffer = VK_NULL_HANDLE;
        breadcrumbs.marker_memory = VK_NULL_HANDLE;
        breadcrumbs.markers = nullptr;
        breadcrumbs.write_marker = nullptr;
    }
    for (VkQueryPool* q : {&timestamp_pool, &present_timestamp_pool}) {
        if (*q) vkDestroyQueryPool(device, *q, nullptr);
        *q = VK_NULL_HANDLE;
    }
    for (FrameSlot& s : frame_slots) {
        if (s.fence) vkDestroyFence(device, s.fence, nullptr);
        s.fence = VK_NULL_HANDLE;
    }
    for (VkFence& f : between_fences) {
        if (f) vkDestroyFence(device, f, nullptr);
        f = VK_NULL_HANDLE;
    }
    frame_fence = VK_NULL_HANDLE;
    command_buffer = VK_NULL_HANDLE;
    // The command buffers go with their pool.
    if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
    command_pool = VK_NULL_HANDLE;
    for (VkSemaphore& s : acquire_semaphores) {
        if (s) vkDestroySemaphore(device, s, nullptr);
        s = VK_NULL_HANDLE;
    }
    destroy_render_passes();
    destroy_pipeline_objects();
    destroy_swapchain();
}

}  // namespace zorvik::gpu
