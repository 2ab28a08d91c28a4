// In-between presents on the present timeline: issued from the kernel's idle
// waits (sleeping until each is due) and polls, each showing the newer
// frame, the older one, or the older one drawn again blended toward the
// newer. Polled presents keep to half a game frame per game frame.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool trace_presents() {
    // The environment is read on the first call and the answer kept, so later changes to the
    // variable have no effect.
    static const bool on = [] {
        const char* v = std::getenv("ZORVIK_TRACE_INTERPOLATION");
        return v && std::strcmp(v, "presents") == 0;
    }();
    return on;
}

// Developer aid: extra milliseconds spent after each blended present.
std::int64_t extra_ns() {
    static const std::int64_t ns = [] {
        const char* v = std::getenv("ZORVIK_INTERPOLATION_EXTRA_MS");
        if (!v) return std::int64_t{0};
        // Text that atoi cannot read counts as 0, and the clamp limits the wait to 50 ms.
        return std::int64_t{std::clamp(std::atoi(v), 0, 50)} * 1'000'000;
    }();
    return ns;
}

constexpr std::uint64_t acquire_limit_ns = 3'000'000;

}  // namespace

// Issues the presents that fall due up to the deadline, one per pass, asking the clock again each
// time. It returns once the next one lies past the deadline and does not wait out the remaining
// time.
void VulkanRenderer::present_until(std::chrono::steady_clock::time_point deadline) {
    if (!available()) return;
    Impl& r = *impl_;
    const std::int64_t deadline_us =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline.time_since_epoch()).count();
    while (r.interpolating) {
        std::optional<std::int64_t> due = r.clock.next_due();
        if (!due || *due > deadline_us) return;
        std::int64_t now = r.now_us();
        if (*due > now && !r.present_clock_now) {
            const auto start = std::chrono::steady_clock::now();
            while ((now = r.now_us()) < *due) {
                // Rounds up to whole milliseconds, so 1001 us becomes 2 ms and a remainder under 1
                // ms does not turn into a busy loop. The cap of one day keeps the value within
                // Uint32.
                const std::int64_t ms = std::min<std::int64_t>((*due - now + 999) / 1000, 86'400'000);
                SDL_Delay(static_cast<Uint32>(ms));
            }
            const auto slept = std::chrono::steady_clock::now() - start;
            perf::counters().add_pacing_time(static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(slept).count()));
        }
        // The state is read afresh after the sleep. When present_clock_now is set no sleep takes
        // place, and a present that is not yet due ends the loop here.
        if (!r.interpolating || !r.clock.next_due() || r.now_us() < *r.clock.next_due()) return;
        const std::optional<pacing::PresentClock::Present> present = r.clock.take(r.now_us());
        if (!present) return;
        // take has already moved the clock on, so a present that fails here is dropped and not
        // tried again.
        if (!r.present_between(*present, true)) return;
    }
}

void VulkanRenderer::present_due() {
    if (!available() || !impl_->interpolating) return;
    impl_->poll_presents(impl_->now_us() * 1000, true, false);
}

// Issues at most one present and never sleeps. Returns true when a picture was handed on for
// display; unbudgeted calls neither check the budget nor add to it.
bool VulkanRenderer::Impl::poll_presents(std::int64_t now_ns, bool count_render_time, bool unbudgeted) {
    if (!interpolating) return false;
    const std::int64_t now = now_ns / 1000;
    const std::optional<std::int64_t> due = clock.next_due();
    if (!due || *due > now) return false;
    if (!unbudgeted && present_budget.exhausted(clock.frame_us())) {
        // The present is still taken off the clock, otherwise it would stay due and be found again
        // by the next poll.
        clock.take(now);
        ++stats.over_budget;
        return false;
    }
    const std::optional<pacing::PresentClock::Present> present = clock.take(now);
    if (!present) return false;
    const std::int64_t start = steady_ns();
    const bool shown = present_between(*present, count_render_time);
    // The time is charged even if nothing was shown, since waiting for a slot or an image costs
    // the game just as much. The budget is tested before a present, so the last one may run over
    // it.
    if (!unbudgeted) present_budget.add(steady_ns() - start);
    return shown;
}

bool VulkanRenderer::Impl::pair_blendable() const {
    return matching.cut == nullptr && older_record.valid && older_record.recorded && newer_record.recorded;
}

// An eviction mark equal to the older frame's stamp still counts as kept; a higher one rules out
// drawing that frame again.
bool VulkanRenderer::Impl::textures_kept() const { return eviction_mark <= older_record.texture_stamp; }

// Shows one present using one of two alternating slots, each with its own command buffer, fence,
// acquire semaphore, query pair and blend target. Returns false, with nothing submitted, when
// there is no swapchain or no image could be acquired.
bool VulkanRenderer::Impl::present_between(const pacing::PresentClock::Present& present, bool count_render_time) {
    perf::SplitScope timed(perf::Split::present);
    const std::int64_t start = steady_ns();
    // 1. Lateness.
    stats.skipped += static_cast<std::uint32_t>(std::max(0, present.skipped));
    // Lateness is measured against the moment shifted by the clock's delay, because presents run
    // behind the timeline on purpose. An early present counts as 0.
    const std::int64_t late_us = std::max<std::int64_t>(0, now_us() - clock.delay_us() - present.moment);
    stats.max_late_ns = std::max(stats.max_late_ns, late_us * 1000);

    // 2-3. The slot, once its last present finished, and that present's GPU time.
    between_slot ^= 1;
    const std::uint32_t s = between_slot;
    VkCommandBuffer cb = between_buffers[s];
    // The slot's command buffer, queries and blend target may still be in use by the GPU until
    // this fence signals, so nothing of the slot is touched before it.
    wait_counted(between_fences[s], "the wait for a present slot");
    if (between_timed[s] && present_timestamp_pool) {
        std::uint64_t values[4] = {};
        vkGetQueryPoolResults(device, present_timestamp_pool, s * 2, 2, sizeof values, values,
                              2 * sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
        // The results come as value, availability, value, availability. No wait flag is passed, so
        // a sample with an unavailable half is dropped.
        if (values[1] && values[3]) {
            // The mask keeps the difference right when the counter wraps: with a mask of 255,
            // going from 250 to 3 gives (3 - 250) & 255 = 9.
            const double ms = double((values[2] - values[0]) & timestamp_mask) * timestamp_period / 1e6;
            stats.gpu_ms += ms;
            ++stats.gpu_samples;
        }
        between_timed[s] = false;
    }

    // 4-5. The swapchain and an image, waiting at most 3 ms for one.
    check_swapchain();
    if (surface_suboptimal && swapchain) swapchain_stale = true;
    surface_suboptimal = false;
    if (swapchain_stale || !swapchain) recreate_swapchain();
    if (!swapchain) return false;
    std::uint32_t image_index = 0;
    const VkResult acquired = vkAcquireNextImageKHR(device, swapchain, acquire_limit_ns, acquire_semaphores[2 + s],
                                                    VK_NULL_HANDLE, &image_index);
    // A timeout lands here too and counts as a busy display. The slot's fence has not been reset
    // yet, so leaving now keeps it signalled and the next wait on this slot can finish.
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        if (acquired == VK_ERROR_OUT_OF_DATE_KHR) swapchain_stale = true;
        ++stats.display_busy;
        if (count_render_time) perf::counters().add_render_time(static_cast<std::uint64_t>(steady_ns() - start));
        return false;
    }
    if (acquired == VK_SUBOPTIMAL_KHR) surface_suboptimal = true;
    // The acquired image is passed on through these members, as the call to submit_and_present
    // does not carry its index.
    image_pre_acquired = true;
    pre_acquired_image = image_index;

    // 6. The slot's commands.
    vkResetFences(device, 1, &between_fences[s]);
    present_region_masks[s] = 0;
    vkResetCommandBuffer(cb, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);

    // 7. The picture.
    VkImage picture = interpolation_targets[target_index].color_image;
    const char* shown = "newer";
    bool blended = false;
    const pacing::PictureChoice choice =
        pacing::choose_picture(present.blend, older_picture, pair_blendable(), textures_kept());
    switch (choice) {
        case pacing::PictureChoice::newest: ++stats.plain_newest; break;
        case pacing::PictureChoice::older: ++stats.plain_older; break;
        case pacing::PictureChoice::older_cut: ++stats.plain_cut; break;
        case pacing::PictureChoice::older_textures: ++stats.plain_textures; break;
        case pacing::PictureChoice::blend: break;
    }
    // Blending starts from the older picture as well, so if the blend target cannot be created the
    // present falls back to that picture.
    if (choice != pacing::PictureChoice::newest) {
        picture = interpolation_targets[target_index ^ 1].color_image;
        shown = "older";
    }
    if (choice == pacing::PictureChoice::blend) {
        Target& into = blend_targets[s];
        std::string error;
        // The slot's target is created at its first blend and then reused. After a failure it is
        // destroyed, so a later blend tries again from an empty target.
        if (!into.color_image && !create_target(into, error)) {
            if (!error.empty()) {
                std::printf("[render] frame interpolation has no room to blend: %s\n", error.c_str());
                std::fflush(stdout);
            }
            destroy_target(into);
        } else {
            if (present_timestamp_pool) {
                // Queries must be reset before they are written again. The pair brackets the
                // replay, and between_timed tells the next use of this slot that there is a result
                // to read.
                vkCmdResetQueryPool(cb, present_timestamp_pool, s * 2, 2);
                vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, present_timestamp_pool, s * 2);
            }
            const std::int64_t recording = steady_ns();
            present_region_masks[s] = replay(cb, s, present.blend);
            stats.recording_ns += steady_ns() - recording;
            if (present_timestamp_pool) {
                vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, present_timestamp_pool, s * 2 + 1);
                between_timed[s] = true;
            }
            picture = into.color_image;
            shown = "blended";
            blended = true;
        }
    }

    // 8. To the window.
    submit_and_present(cb, between_fences[s], picture, true, false);
    const std::int64_t submitted = steady_ns();
    if (blended && extra_ns() > 0) {
        // Spins instead of sleeping, and the time is part of what is measured below, so it also
        // weighs on the poll budget.
        while (steady_ns() - submitted < extra_ns()) {
        }
    }
    const std::int64_t took = steady_ns() - start;
    if (trace_presents()) {
        std::printf("[interp] present at moment %+.1f ms, t %.3f, %s, late %.1f ms, skipped %u, %.2f ms\n",
                    double(present.moment - newer_record.moment) / 1000.0, double(present.blend), shown,
                    double(late_us) / 1000.0, static_cast<unsigned>(std::max(0, present.skipped)), double(took) / 1e6);
        std::fflush(stdout);
    }
    ++stats.presents;
    if (blended) {
        ++stats.blended;
        stats.blended_ns += took;
    } else {
        stats.plain_ns += took;
    }
    if (count_render_time) perf::counters().add_render_time(static_cast<std::uint64_t>(took));
    perf::counters().count_present();
    return true;
}

}  // namespace zorvik::gpu
