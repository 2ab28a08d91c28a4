// The renderer's settings while it runs. Each setter records the value and
// marks what must follow (a stale swapchain, a target resize, a reset of
// interpolation); the work itself happens at the next present. Without an
// implementation object every setter does nothing.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/target_extent.h"

namespace zorvik::gpu {

void VulkanRenderer::set_aspect(settings::Aspect aspect) {
    if (!impl_) return;
    impl_->aspect = static_cast<std::uint32_t>(aspect);
    // Comes after the new aspect is stored and before follow_window, because wanted_target_extent
    // depends on both the aspect and the picture rectangle.
    impl_->update_picture_rect();
    impl_->resize_now = true;
    impl_->follow_window();
}

void VulkanRenderer::set_frame_rate(settings::FrameRate rate) {
    if (impl_) impl_->change_frame_rate(rate);
}

void VulkanRenderer::set_frame_rate_auto(bool on) {
    if (!impl_) return;
    Impl& r = *impl_;
    r.rate_governor.set_automatic(on);
    // At rate_30 the counters are not told of the change; at other rates they get the governor's
    // current and requested rates.
    if (r.frame_rate != settings::FrameRate::rate_30) {
        perf::counters().note_frame_rate(r.rate_governor.rate(), r.rate_governor.requested());
    }
}

void VulkanRenderer::set_fullscreen(bool on) {
    if (!impl_ || !impl_->window) return;
    SDL_SetWindowFullscreen(impl_->window, on);
    impl_->swapchain_stale = true;
}

void VulkanRenderer::set_internal_scale(std::uint32_t scale) {
    if (!impl_) return;
    // The same cap as at start-up. Zero passes through unchanged and reaches target_extent_for as
    // the scale.
    impl_->internal_scale = std::min<std::uint32_t>(scale, 8);
    impl_->resize_now = true;
    impl_->follow_window();
}

void VulkanRenderer::set_perf_overlay(bool on) {
    if (impl_) impl_->overlay_shown = on && impl_->overlay_ready;
}

void VulkanRenderer::set_present_mode(settings::PresentMode mode) {
    if (!impl_) return;
    impl_->wanted_present_mode = static_cast<std::uint32_t>(mode);
    impl_->swapchain_stale = true;  // remade with the wanted mode at the next present
}

void VulkanRenderer::set_sharp_screen(bool on) {
    if (impl_) impl_->sharp_screen = on;
}

void VulkanRenderer::set_still(bool on) {
    // Repeating the current value returns early, so a caller may set this each frame without
    // resetting interpolation each time.
    if (!impl_ || impl_->still == on) return;
    // A still picture is never interpolated: the present timeline starts
    // again once it ends.
    if (on) impl_->reset_interpolation();
    impl_->still = on;
}

void VulkanRenderer::set_ui_draw_data(ImDrawData* data) {
    // Only the pointer is stored, so the draw data must stay valid until it has been drawn or
    // replaced.
    if (impl_) impl_->ui_draw_data = data;
}

void VulkanRenderer::set_window_scale(std::uint32_t scale) {
    if (!impl_ || !impl_->window) return;
    // The size of a full-screen window is left alone, and the request is dropped, not remembered
    // here.
    if (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN) return;
    const std::uint32_t n = window_scale_factor(scale);
    SDL_SetWindowSize(impl_->window, static_cast<int>(n * 480), static_cast<int>(n * 272));
    impl_->swapchain_stale = true;
}

std::array<std::uint32_t, 2> VulkanRenderer::target_size() const {
    if (!impl_) return {480, 272};
    return {impl_->target_extent.width, impl_->target_extent.height};
}

SDL_Window* VulkanRenderer::window() const { return impl_ ? impl_->window : nullptr; }

void VulkanRenderer::shutdown_ui() {
    if (impl_) impl_->shutdown_ui();
}

std::uint32_t VulkanRenderer::Impl::ui_scale() const {
    // Rounds to the nearest multiple of 272 lines, halves upwards: 544 gives 2 and 680, which is
    // 2.5, gives 3. The clamp keeps tiny targets at 1 and turns 2176, which is 8, into 4.
    const long scale = std::lround(static_cast<double>(target_extent.height) / 272.0);
    return static_cast<std::uint32_t>(std::clamp<long>(scale, 1, 4));
}

// Rebuilds the render targets at the new size under the same addresses and carries their pictures
// and bookkeeping over. It returns without effect while a frame is open, since that frame's
// commands may refer to images destroyed here.
void VulkanRenderer::Impl::resize_targets(VkExtent2D extent) {
    if (!initialized || frame_open) return;
    if (extent.width == target_extent.width && extent.height == target_extent.height) return;
    // Frames already submitted may still use the old images, so the GPU has to finish before
    // anything is destroyed.
    vkDeviceWaitIdle(device);
    // A held picture was made at the old size.
    frame_held = false;
    held_image = VK_NULL_HANDLE;
    destroy_target(held_target);

    // Emptying the map first makes target_for create new targets instead of finding the old ones.
    // target_extent has to hold the new size before that call, and old_extent keeps the former one
    // for the copy.
    std::map<std::uint32_t, Target> old = std::move(targets);
    targets.clear();
    const VkExtent2D old_extent = target_extent;
    target_extent = extent;
    std::vector<std::pair<std::uint32_t, Target*>> copies;  // address, old target
    for (auto& [address, from] : old) {
        std::string error;
        Target* to = target_for(address, error);
        if (!to) {
            log_line("[render] cannot resize a render target: " + error);
            // An address whose new target fails is left out of the copies; its old target is still
            // destroyed below and its picture is lost.
            continue;
        }
        to->stride = from.stride;
        to->format = from.format;
        to->last_frame = from.last_frame;
        to->generation = from.generation;
        to->use_serial = from.use_serial;
        to->guest_words = from.guest_words;
        // Targets whose layouts were not ready have no picture to copy. The stored pointers stay
        // valid because the old map is not changed until the copies are done.
        if (from.layouts_ready) copies.emplace_back(address, &from);
    }
    if (!copies.empty()) {
        std::string error;
        const bool copied = run_commands(
            [&](VkCommandBuffer cb) {
                for (auto& [address, from] : copies) copy_target_picture(cb, *from, old_extent, targets.at(address));
            },
            error);
        if (!copied) {
            // The new targets start empty; their layouts are set at first use.
            log_line("[render] cannot copy the render targets' pictures: " + error);
            for (auto& [address, from] : copies) targets.at(address).layouts_ready = false;
        }
    }
    // The copy commands must have finished by now, as they read from these images.
    for (auto& [address, from] : old) destroy_target(from);
    reset_interpolation();
    destroy_interpolation_targets();
    log_line("[render] internal resolution " + std::to_string(extent.width) + "x" + std::to_string(extent.height));
}

}  // namespace zorvik::gpu
