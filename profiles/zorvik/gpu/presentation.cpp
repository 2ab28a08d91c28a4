// The end of every game frame: the frame's submission and its way to the
// window (acquire, blit with the chosen aspect, present), and the health of
// the swapchain behind it.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "profiles/zorvik/gpu/blit_rect.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/swapchain_choice.h"
#include "profiles/zorvik/settings/option_lists.h"

namespace zorvik::gpu {
namespace {

// Closes a game frame and puts its picture in the window. A call to present() ends the open render
// pass, picks the picture to show and takes one of three ways: an interpolated frame is submitted
// and left to the present timeline, a frame skipped under fast forward is submitted only, and
// other frames go through submit_and_present. That function acquires a swapchain image, blits or
// clears it, draws the overlay and interface, submits and presents. Swapchain trouble is only
// noted in flags there, and the next present rebuilds before it acquires. present_ui shares the
// same path for presents that are not game frames.
std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Under fast forward one frame in this many nanoseconds reaches the window.
constexpr std::int64_t fast_forward_present_ns = 33'000'000;

// The image must already be in the transfer destination layout and no render pass may be open,
// since Vulkan allows this clear only outside one.
void clear_image(VkCommandBuffer cb, VkImage image, float r, float g, float b) {
    VkClearColorValue colour{};
    colour.float32[0] = r;
    colour.float32[1] = g;
    colour.float32[2] = b;
    colour.float32[3] = 1.0f;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
}

}  // namespace

// Returns true only when this call itself got an image accepted by the presentation queue. False
// therefore does not mean the frame was lost: the interpolated and fast-forward ways submit it and
// still return false.
bool VulkanRenderer::present(std::uint32_t frame_buffer_address,
                             std::optional<std::chrono::steady_clock::time_point> flip_time) {
    if (!available()) return false;
    Impl& r = *impl_;
    // A game frame without a single draw still needs an open command buffer, because the
    // write-back and the copy to the window are recorded into it.
    if (!r.frame_open) r.begin_frame();
    if (!r.frame_open) return false;
    // Barriers, blits and image copies are not allowed inside a render pass, so pending draws and
    // the pass must be finished before anything below is recorded.
    r.flush_group();
    r.end_pass();
    r.trace_frame(frame_buffer_address);

    if (!std::getenv("ZORVIK_NO_FB_TEXTURES")) {
        const auto found = r.targets.find(frame_buffer_address);
        // A target whose images have not left the undefined layout holds no picture yet, so there
        // is nothing to write back to guest memory.
        if (found != r.targets.end() && found->second.layouts_ready) {
            std::string error;
            r.record_writeback(found->second, frame_buffer_address, found->second.stride, found->second.format, error);
        }
    }

    // The picture: the target of the shown address, else the one drawn last.
    VkImage picture = VK_NULL_HANDLE;
    r.shown_target = 0;
    // The shown address comes first. If it is 0, unknown or not drawn yet, the target of the last
    // render pass stands in; if that fails too, picture stays null and shown_target stays 0.
    for (const std::uint32_t address : {frame_buffer_address, r.last_pass_target}) {
        const auto it = r.targets.find(address);
        if (address != 0 && it != r.targets.end() && it->second.layouts_ready) {
            picture = it->second.color_image;
            r.shown_target = address;
            break;
        }
    }
    // A held frame replaces only the image. The address found above stays in shown_target, so
    // present_ui keeps looking up the live target.
    if (r.frame_held && r.held_image) picture = r.held_image;
    // Keeps the last two different addresses for shows(). Flips to A, B and B again leave B as
    // shown and A as previous, because a repeated address changes nothing.
    if (frame_buffer_address != r.shown_address) {
        r.previous_shown_address = r.shown_address;
        r.shown_address = frame_buffer_address;
    }

    // Frame interpolation: the frame is kept with its picture and the
    // presents until the next flip come from the present timeline.
    r.cycle_frame_rate();
    if (r.frame_rate != settings::FrameRate::rate_30) {
        const double requested = r.wanted_rate();
        // Half a hertz of tolerance keeps small differences from resetting the governor: 59.94
        // against 60 is ignored, 60 against 90 is passed on.
        if (std::abs(requested - r.rate_governor.requested()) > 0.5) {
            r.rate_governor.set_requested(requested);
            perf::counters().note_frame_rate(r.rate_governor.rate(), r.rate_governor.requested());
        }
        if (r.interpolation_wanted() && picture) {
            const std::int64_t now_us = r.now_us();
            // The caller's flip time is preferred to the time of this call, which also contains
            // the work done since the flip. Without one, now stands in for it.
            const std::int64_t flip_us =
                flip_time ? std::chrono::duration_cast<std::chrono::microseconds>(flip_time->time_since_epoch()).count()
                          : now_us;
            // This must come before the submit, while the frame's command buffer is still open.
            r.finish_interpolated_frame(picture, r.shown_target, flip_us);
            std::string error;
            if (!r.submit_frame(error)) log_line("[render] the frame's submit failed: " + error);
            ++r.frames_presented;
            r.clock.set_presents_per_frame(pacing::presents_per_frame(r.rate_governor.rate()));
            r.clock.flip(flip_us, r.now_us());
            r.interpolating = r.newer_picture;
            static const bool check = std::getenv("ZORVIK_CHECK_REPLAY") != nullptr;
            // With the check switched on, one frame in 150 is tested.
            if (check && r.frames_presented % 150 == 0) r.check_replay();
            r.report_interpolation();
            r.present_budget.reset();
            // The microseconds are multiplied by 1000 because poll_presents is given nanoseconds.
            r.poll_presents(r.now_us() * 1000, false, false);
            r.follow_window();
            return false;
        }
    }
    // Reached when interpolation was on for an earlier frame but this one is shown directly. The
    // kept state has to go, or later presents would blend with a frame from before the switch.
    if (r.interpolating || r.newer_record.valid) r.reset_interpolation();
    // A frame shown directly is never replayed: the next one records afresh.
    r.current_record.clear();

    if (r.fast_forward) {
        const std::int64_t now = steady_ns();
        // Example with a game frame every 10 ms: after a present at 0, the frames at 10, 20 and 30
        // ms are only submitted, and the one at 40 ms reaches the window. Skipped frames still
        // have to be submitted, since later frames build on what they drew.
        if (now - r.last_fast_forward_present < fast_forward_present_ns) {
            std::string error;
            if (!r.submit_frame(error)) log_line("[render] the frame's submit failed: " + error);
            ++r.frames_presented;
            return false;
        }
        r.last_fast_forward_present = now;
    }

    perf::SplitScope split(perf::Split::present);
    const bool shown = r.submit_and_present(picture, true);
    ++r.frames_presented;
    if (r.frame_rate != settings::FrameRate::rate_30) r.report_interpolation();
    r.follow_window();
    return shown;
}

// Shows the interface between game frames, over the last shown game picture or over a plain
// background. It does not count as a game frame: frames_presented and the shown addresses stay as
// they are.
void VulkanRenderer::present_ui(bool show_game) {
    if (!available()) return;
    Impl& r = *impl_;
    if (!r.frame_open) r.begin_frame();
    if (!r.frame_open) return;
    r.flush_group();
    r.end_pass();
    VkImage picture = VK_NULL_HANDLE;
    if (show_game) {
        // The target is looked up again by address instead of keeping its image handle, because
        // the target may have been destroyed since the last game frame.
        const auto it = r.targets.find(r.shown_target);
        if (r.shown_target != 0 && it != r.targets.end() && it->second.layouts_ready) picture = it->second.color_image;
    }
    r.submit_and_present(picture, false);
    r.follow_window();
}

// Modes without a case of their own count as supported; Vulkan guarantees FIFO on every surface
// that can present.
bool VulkanRenderer::supports_present_mode(settings::PresentMode mode) const {
    if (!impl_) return false;
    const auto offered = [&](VkPresentModeKHR wanted) {
        return std::find(impl_->present_modes.begin(), impl_->present_modes.end(), wanted) !=
               impl_->present_modes.end();
    };
    switch (mode) {
        case settings::PresentMode::mailbox: return offered(VK_PRESENT_MODE_MAILBOX_KHR);
        case settings::PresentMode::immediate: return offered(VK_PRESENT_MODE_IMMEDIATE_KHR);
        default: return true;
    }
}

// Switching on resets the time of the last present to 0, so the first fast-forward frame is not
// held back by a present from an earlier fast-forward stretch. Setting the same state again
// changes nothing and keeps the running interval.
void VulkanRenderer::set_fast_forward(bool on) {
    if (!impl_ || impl_->fast_forward == on) return;
    impl_->fast_forward = on;
    impl_->last_fast_forward_present = 0;
}

std::uint64_t VulkanRenderer::frames_presented() const { return impl_ ? impl_->frames_presented : 0; }

std::uint64_t VulkanRenderer::draws_submitted() const { return impl_ ? impl_->draws_submitted : 0; }

// The present that closes a game frame: it uses the frame's own command buffer and fence, and
// ends_frame is true.
bool VulkanRenderer::Impl::submit_and_present(VkImage picture, bool game_picture) {
    return submit_and_present(command_buffer, frame_fence, picture, game_picture, true);
}

// Needs cb in the recording state with no render pass open, and ends and submits it whether or not
// an image could be acquired. The fence is signalled by that submit. With ends_frame false the
// game frame stays open and its counters are left alone, so presents can happen between frames.
// Returns true only when the present itself was accepted.
bool VulkanRenderer::Impl::submit_and_present(VkCommandBuffer cb, VkFence fence, VkImage picture, bool game_picture,
                                              bool ends_frame) {
    // 1. Swapchain health.
    if (!image_pre_acquired) {
        check_swapchain();
        // A suboptimal image can still be shown, so the flag set by an earlier acquire or present
        // leads to a rebuild only here, before a new image is taken.
        if (surface_suboptimal && swapchain) swapchain_stale = true;
        surface_suboptimal = false;
        if (swapchain_stale || !swapchain) recreate_swapchain();
    }
    // 2-3. Something to show: a picture, a menu-only present, or an interface.
    const bool something_to_show = picture != VK_NULL_HANDLE || !game_picture || ui_draw_data != nullptr;
    if (ends_frame) {
        end_gpu_segment(cb);
        // Remembers how many timestamp queries this slot wrote, so that reading them back later
        // stops at that count.
        frame_slots[slot].queries_written = next_query;
    }

    // 4. Acquire.
    std::uint32_t semaphore_index = slot;
    for (std::uint32_t i = 0; i < between_buffers.size(); ++i) {
        if (!ends_frame && cb == between_buffers[i]) semaphore_index = 2 + i;
    }
    VkSemaphore acquired_semaphore = acquire_semaphores[semaphore_index];
    bool acquired = false;
    std::uint32_t image_index = 0;
    if (image_pre_acquired) {
        image_pre_acquired = false;
        acquired = true;
        image_index = pre_acquired_image;
    } else if (something_to_show && swapchain) {
        const VkResult result =
            vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired_semaphore, VK_NULL_HANDLE, &image_index);
        if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
            acquired = true;
            if (result == VK_SUBOPTIMAL_KHR) surface_suboptimal = true;
        } else if (result == VK_ERROR_OUT_OF_DATE_KHR) {
            swapchain_stale = true;
        } else if (result != VK_ERROR_SURFACE_LOST_KHR) {
            note_present_failure("vkAcquireNextImageKHR", result);
        }
    }
    if (acquired && image_index >= swapchain_images.size()) acquired = false;

    // 5-10. The copy to the window.
    breadcrumb(cb, ends_frame ? "the frame's copy to the window" : "a present's copy to the window");
    bool capturing = false;
    if (acquired) {
        const VkImage image = swapchain_images[image_index];
        // Coming from the undefined layout discards the image's old contents, so every pixel the
        // blit does not cover has to be cleared.
        transition(cb, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        if (picture) {
            transition(cb, picture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_IMAGE_ASPECT_COLOR_BIT);
            const VkRect2D rect = game_blit_rect();
            if (blit_leaves_bars(picture_rect, rect, swapchain_extent, aspect)) clear_image(cb, image, 0, 0, 0);
            VkImageBlit blit{};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            // The whole target is stretched onto the rectangle. Offsets are corners, not sizes: a
            // rectangle at (240, 0) of 1440 x 1080 ends at (1680, 1080).
            blit.srcOffsets[1] = {std::int32_t(target_extent.width), std::int32_t(target_extent.height), 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.dstOffsets[0] = {rect.offset.x, rect.offset.y, 0};
            blit.dstOffsets[1] = {rect.offset.x + std::int32_t(rect.extent.width),
                                  rect.offset.y + std::int32_t(rect.extent.height), 1};
            vkCmdBlitImage(cb, picture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                           sharp_screen ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
            // The render passes expect the colour image in the attachment layout, and so does the
            // next present of the same picture, so it has to go back.
            transition(cb, picture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       VK_IMAGE_ASPECT_COLOR_BIT);
        } else {
            clear_image(cb, image, 0.075f, 0.055f, 0.045f);
        }
        // 7. The performance overlay over game pictures, before the capture
        // copy so that window captures show it too.
        if (game_picture && overlay_shown) {
            // Measures the processor time spent recording the overlay, not the time the GPU takes
            // to draw it.
            const std::int64_t started = steady_ns();
            record_overlay(cb, image);
            perf::counters().add_overlay_time(static_cast<std::uint64_t>(steady_ns() - started));
        }
        // 8. The interface over everything, so that captures show it too.
        record_interface(cb, image_index);
        // The copy reads from the swapchain image, which is allowed only if the swapchain was
        // created with transfer source usage. Without it no capture is made.
        if (!capture_path.empty() && (swapchain_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
            record_capture(cb, image);
            capturing = capture_buffer.buffer != VK_NULL_HANDLE;
        }
        // The old layout named here must be the one the image is really in: a capture that got its
        // buffer leaves it as a transfer source, otherwise it is still a transfer destination.
        transition(cb, image, capturing ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT);
    }
    // Draw data is handed over for one present; the next interface frame
    // rebuilds it.
    ui_draw_data = nullptr;

    // 11. Submit. The frame stays open until its batch is made, so that the
    // textures still decoding upload through the frame's own upload buffer.
    if (ends_frame) ++frame_counter;
    bool submitted = vkEndCommandBuffer(cb) == VK_SUCCESS;
    // Chosen by image, not by frame slot. No fence tells when a present has finished with its
    // semaphore, but acquiring the same image again shows that its earlier present is over.
    VkSemaphore finished = acquired ? present_semaphores[image_index] : VK_NULL_HANDLE;
    if (submitted) {
        // Only the stages that write the window image wait for the acquire; earlier work of the
        // frame may start before the image is ready.
        const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
        // The frame's texture uploads go ahead of it.
        std::array<VkCommandBuffer, 2> batch{};
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = frame_batch(cb, batch);
        submit.pCommandBuffers = batch.data();
        if (acquired) {
            submit.waitSemaphoreCount = 1;
            submit.pWaitSemaphores = &acquired_semaphore;
            submit.pWaitDstStageMask = &wait_stage;
            submit.signalSemaphoreCount = 1;
            submit.pSignalSemaphores = &finished;
        }
        const VkResult result = vkQueueSubmit(queue, 1, &submit, fence);
        if (result == VK_ERROR_DEVICE_LOST) device_lost("a frame's submit");
        submitted = result == VK_SUCCESS;
        if (!submitted) log_line(std::string("[render] the frame's submit failed: ") + vk_result_name(result));
    }
    // Cleared even when the submit failed, so the next present or draw begins a new frame instead
    // of recording into an ended buffer.
    if (ends_frame) frame_open = false;
    if (!submitted) {
        // Nothing will signal the fence or wait on the acquired image's
        // semaphore: start both afresh so the next frame neither hangs nor
        // reuses a signalled semaphore.
        vkDeviceWaitIdle(device);
        VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        VkFence fresh = VK_NULL_HANDLE;
        // The new fence is created signalled, so a wait on it returns at once. Each holder of the
        // old handle is switched over before that handle is destroyed; if creation fails, the old
        // fence stays in place.
        if (vkCreateFence(device, &info, nullptr, &fresh) == VK_SUCCESS) {
            for (FrameSlot& s : frame_slots) {
                if (s.fence == fence) s.fence = fresh;
            }
            for (VkFence& f : between_fences) {
                if (f == fence) f = fresh;
            }
            if (frame_fence == fence) frame_fence = fresh;
            vkDestroyFence(device, fence, nullptr);
        }
        if (acquired) {
            VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
            VkSemaphore semaphore = VK_NULL_HANDLE;
            if (vkCreateSemaphore(device, &semaphore_info, nullptr, &semaphore) == VK_SUCCESS) {
                vkDestroySemaphore(device, acquire_semaphores[semaphore_index], nullptr);
                acquire_semaphores[semaphore_index] = semaphore;
            }
            // The acquired image is never presented; the swapchain is remade.
            swapchain_stale = true;
        }
        // The copy was never executed, so the buffer holds no picture to write.
        if (capturing) drop_capture_buffer();
        return false;
    }

    // 12. Present.
    bool presented = false;
    if (acquired) {
        VkPresentInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        info.waitSemaphoreCount = 1;
        // The present waits for the submit's semaphore, so the window never shows a half-drawn
        // image.
        info.pWaitSemaphores = &finished;
        info.swapchainCount = 1;
        info.pSwapchains = &swapchain;
        info.pImageIndices = &image_index;
        const VkResult result = vkQueuePresentKHR(queue, &info);
        if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
            presented = true;
            if (result == VK_SUBOPTIMAL_KHR) surface_suboptimal = true;
        } else if (result == VK_ERROR_OUT_OF_DATE_KHR) {
            swapchain_stale = true;
        } else if (result != VK_ERROR_SURFACE_LOST_KHR) {
            note_present_failure("vkQueuePresentKHR", result);
        }
    }

    // 13. A capture copy is written once its submit finished.
    if (capturing) write_capture(fence);
    return presented;
}

// The order matters: the GPU must be idle before the old views go, and the interface framebuffers
// and rectangles are derived from the new images and extent. On an early return they are not
// rebuilt.
void VulkanRenderer::Impl::recreate_swapchain() {
    int width = 0, height = 0;
    if (window) SDL_GetWindowSizeInPixels(window, &width, &height);
    // Vulkan does not allow a swapchain of zero size, so nothing is touched until the window has
    // pixels again.
    if (width < 1 || height < 1) return;  // minimised: stays stale until restored
    vkDeviceWaitIdle(device);
    destroy_swapchain_views();
    std::string error;
    if (!create_swapchain(error)) {
        log_line("[render] cannot recreate the swapchain: " + error);
        return;
    }
    follow_ui_image_count();
    if (ui_render_pass && !create_ui_framebuffers(error)) {
        log_line("[render] cannot recreate the interface framebuffers: " + error);
    }
    update_content_rect();
}

VkRect2D VulkanRenderer::Impl::game_blit_rect() const { return gpu::game_blit_rect(picture_rect, aspect); }

void VulkanRenderer::Impl::update_picture_rect() { picture_rect = content_rect; }

// The content area is the whole swapchain image with no insets, so it has to be recomputed
// whenever the extent changes.
void VulkanRenderer::Impl::update_content_rect() {
    content_rect = {{0, 0}, swapchain_extent};
    insets = {};
    update_picture_rect();
}

void VulkanRenderer::Impl::update_display_info() {
    // 0 means the refresh rate is unknown; wanted_rate() treats values below 1 that way.
    display_refresh_hz = 0.0f;
    if (window) {
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
        if (mode) display_refresh_hz = mode->refresh_rate;
    }
    perf::counters().note_swapchain(present_mode_name(present_mode), swapchain_extent.width, swapchain_extent.height,
                                    display_refresh_hz);
}

// Turns the frame rate option into presents per second, between 30 and, under FIFO, the display's
// refresh rate. Option 3 on a 60 Hz display gives min(90, 60) = 60 with FIFO, but 90 in other
// modes. The floor is applied last: a 24 Hz display gives min(60, 24) = 24 and then 30.
double VulkanRenderer::Impl::wanted_rate() const {
    double rate = 30.0;
    switch (static_cast<std::int32_t>(frame_rate)) {
        case 1: rate = 45.0; break;
        case 2: rate = 60.0; break;
        case 3: rate = 90.0; break;
        case 4: rate = 120.0; break;
        // This option follows the display, or takes 60 when the refresh rate is unknown.
        case 5: rate = display_refresh_hz >= 1.0f ? double(display_refresh_hz) : 60.0; break;
        default: break;
    }
    if (present_mode == VK_PRESENT_MODE_FIFO_KHR && display_refresh_hz >= 1.0f) {
        rate = std::min(rate, double(display_refresh_hz));
    }
    return std::max(rate, 30.0);
}

// Two addresses count because a game that flips between two buffers has both in use. Address 0
// stands for no buffer and never matches.
bool VulkanRenderer::Impl::shows(std::uint32_t address) const {
    return address != 0 && (address == shown_address || address == previous_shown_address);
}

// Blocks without a time limit, so the fence must belong to work already submitted or be signalled.
void VulkanRenderer::Impl::wait_fence(VkFence fence, const char* reason) const {
    if (vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST) device_lost(reason);
}

}  // namespace zorvik::gpu
