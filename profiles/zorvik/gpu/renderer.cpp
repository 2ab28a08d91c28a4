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

void VulkanRenderer::shutdown() {
    if (!impl_) return;
    Impl& r = *impl_;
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
    destroy_pipeline_objects();
    destroy_swapchain();
}

}  // namespace zorvik::gpu
