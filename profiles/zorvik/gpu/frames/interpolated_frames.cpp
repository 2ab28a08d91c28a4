// Frame interpolation once per game frame: whether a frame records for
// replay, keeping its picture and pairing its draws with the frame before at
// the flip, the frame-rate setting and its test cycle, and the statistics
// reported once a second.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// "frames" and "presents" add the per-flip and per-present lines.
const char* interpolation_trace_value() {
    // Null when the variable is unset. Any value turns on the summary printed each second, while
    // the lines per flip need one of the two words tested below.
    static const char* value = std::getenv("ZORVIK_TRACE_INTERPOLATION");
    return value;
}

bool trace_flips() {
    // The lambda runs on the first call only, so later calls cost no string comparison.
    static const bool on = [] {
        const char* v = interpolation_trace_value();
        return v && (std::strcmp(v, "frames") == 0 || std::strcmp(v, "presents") == 0);
    }();
    return on;
}

}  // namespace

// Microseconds from present_clock_now when one is installed, otherwise from the steady clock. The
// starting point is arbitrary, so only differences between two readings mean anything.
std::int64_t VulkanRenderer::Impl::now_us() const {
    if (present_clock_now) return present_clock_now();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every condition must hold. Missing settings count as throttled. The governor's rate is a
// floating-point number, and the 30.5 limit makes a rate that has dropped to about 30 count as no
// interpolation.
bool VulkanRenderer::Impl::interpolation_wanted() const {
    const bool unthrottled = settings_record ? settings_record->unthrottled : false;
    return frame_rate != settings::FrameRate::rate_30 && !unthrottled && !frame_held && !fast_forward && !still &&
           rate_governor.rate() > 30.5;
}

// Starts a fresh record when recording is switched on or the current record is not yet recording.
// If it was already wanted and under way, the draws collected so far stay. Since each flip leaves
// current_record cleared, the next call after it starts the new frame's record and stamps it with
// the texture counter of that moment.
void VulkanRenderer::Impl::decide_recording() {
    const bool was = recording_wanted;
    recording_wanted = interpolation_wanted();
    if (recording_wanted && !(was && current_record.recorded)) {
        current_record.clear();
        current_record.recorded = true;
        current_record.texture_stamp = texture_counter;
    }
}

// Runs at the flip, while command_buffer is still being recorded. The image must be in the colour
// attachment layout and is returned to it. The order matters: the record is closed and rotated
// first, then the picture is copied, and only then are the two finished frames paired.
void VulkanRenderer::Impl::finish_interpolated_frame(VkImage image, std::uint32_t frame_buffer, std::int64_t moment) {
    perf::SplitScope timed(perf::Split::interp);
    // 1-2. Close the record and rotate the three (swaps keep their storage).
    current_record.recorded = current_record.recorded && recording_wanted;
    // Has to happen at the flip, since only now is it known which frame buffer is presented, and
    // before the swaps, while current_record still means this frame.
    interpolation::mark_eligible(current_record.summaries, frame_buffer);
    current_record.frame_buffer = frame_buffer;
    current_record.moment = moment;
    current_record.valid = true;
    // With A older, B newer and C current, the first swap gives B, A, C and the second B, C, A.
    // The oldest record A is then emptied for the next frame.
    std::swap(older_record, newer_record);
    std::swap(newer_record, current_record);
    current_record.clear();
    // 3. The next recorded frame writes where neither finished frame lives.
    next_region = (region + 1) % 3;

    // 4-5. The picture, copied into the other of the two frame images.
    Target& into = interpolation_targets[target_index ^ 1];
    if (!into.color_image) {
        std::string error;
        if (!create_target(into, error)) {
            std::printf("[render] frame interpolation has no room for its pictures: %s\n", error.c_str());
            std::fflush(stdout);
            destroy_target(into);
            older_picture = false;
            newer_picture = false;
            return;
        }
    }
    // Flipped only once the target exists, so a failed creation leaves the index alone. From here
    // target_index is this frame's picture, and the previous one becomes the older, with its flag
    // handed on in the next line.
    target_index ^= 1;
    older_picture = newer_picture;
    VkCommandBuffer cb = command_buffer;
    initialize_layouts(cb, into);
    transition(cb, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cb, into.color_image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.extent = {target_extent.width, target_extent.height, 1};
    vkCmdCopyImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, into.color_image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    perf::count_target_copy();
    transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cb, into.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    // The copy is only recorded so far, so the picture is there for GPU work that runs after
    // command_buffer.
    newer_picture = true;

    // 6-7. Pair the two frames' draws and keep the camera's motion.
    if (older_record.valid && older_record.recorded && newer_record.recorded) {
        // match returns a reference that lasts until its next call; the assignment copies the
        // result, so it stays usable between flips.
        matching = matcher.match(older_record.summaries, newer_record.summaries, cut_thresholds);
    } else {
        // With no pair to judge, the next match must start from the base limits rather than
        // continue a motion from before the gap.
        matcher.forget_motion();
        matching = interpolation::Matching{};
        matching.cut = older_record.valid ? "not recorded" : "no frame before";
    }
    // Without a camera estimate the motion returns to its default, so nothing of the previous
    // pair's motion lingers.
    camera_motion = matching.camera_valid ? interpolation::rigid_motion(matching.camera) : interpolation::RigidMotion{};

    // 8. Statistics.
    ++stats.frames;
    // Counts the newer frame's eligible draws, the base of the matched percentage in the report.
    stats.draws += matching.newer_eligible;
    stats.matched += matching.matched;
    if (matching.continued) ++stats.continued;
    stats.rejected += matching.rejected;
    stats.rejected_shared += matching.rejected_shared;
    stats.repaired += matching.repaired;
    stats.own_motion_kept = std::max(stats.own_motion_kept, matching.kept_up_to);
    if (matching.camera_valid) {
        stats.max_camera_angle = std::max(stats.max_camera_angle, matching.camera_angle);
        stats.max_camera_distance = std::max(stats.max_camera_distance, matching.camera_distance);
    }
    // The map is keyed by string, so equal reasons share one count even if their pointers differ.
    if (matching.cut) ++stats.cuts[matching.cut];

    // 9. Trace.
    const bool flips = trace_flips();
    if (flips) {
        // Moments are in microseconds: a difference of 33400 prints as 33.4 ms. The first flip has
        // no predecessor and prints 0.
        const double since = older_record.valid ? double(moment - older_record.moment) / 1000.0 : 0.0;
        std::printf("[interp] flip %llu at moment %lld us (%+.1f ms after the one before), %.1f ms after it\n",
                    static_cast<unsigned long long>(frames_presented), static_cast<long long>(moment), since,
                    double(now_us() - moment) / 1000.0);
        std::fflush(stdout);
    }
    // Without the trace of every flip, only notable frames are printed: a cut with eligible draws
    // in the newer frame, or at least 50 rejected pairs. A cut on a screen without such draws
    // stays silent.
    if (flips || (trace_interpolation && ((matching.cut && matching.newer_eligible > 0) || matching.rejected >= 50))) {
        std::printf(
            "[interp] frame %llu: eligible %u/%u matched %u camera %.2f deg %.2f units, rejected %u (%u shared, up "
            "to %.0f units, kept up to %.0f)%s%s%s\n",
            static_cast<unsigned long long>(frames_presented), matching.older_eligible, matching.newer_eligible,
            matching.matched, matching.camera_angle, matching.camera_distance, matching.rejected,
            matching.rejected_shared, matching.rejected_up_to, matching.kept_up_to,
            matching.continued ? " (continued)" : "", matching.cut ? " cut: " : "", matching.cut ? matching.cut : "");
        std::fflush(stdout);
    }
}

void VulkanRenderer::Impl::destroy_interpolation_targets() {
    // destroy_target returns a target's sampling sets to their pools.
    for (Target& t : interpolation_targets) destroy_target(t);
    for (Target& t : blend_targets) destroy_target(t);
    // The flags fall with the images, so neither picture counts as present until a flip has copied
    // into a new one.
    older_picture = false;
    newer_picture = false;
}

// Forgets all frame history but keeps the images, whose flags alone are dropped. After a reset in
// mid-frame, the first flip is cut with "no frame before", the second with "not recorded", because
// the interrupted frame has no complete record, and the third can pair again.
void VulkanRenderer::Impl::reset_interpolation() {
    current_record.clear();
    newer_record.clear();
    older_record.clear();
    // A frame open now has lost its first draws: it is not replayed, and
    // recording starts afresh with the next frame.
    older_picture = false;
    newer_picture = false;
    clock.reset();
    matcher.forget_motion();
    matching = interpolation::Matching{};
    camera_motion = interpolation::RigidMotion{};
    interpolating = false;
}

// Setting the same rate again returns early, so it does not throw away the frame history.
void VulkanRenderer::Impl::change_frame_rate(settings::FrameRate rate) {
    if (rate == frame_rate) return;
    // Stored before wanted_rate() is asked, because that call is not handed the new rate.
    frame_rate = rate;
    if (rate != settings::FrameRate::rate_30) {
        rate_governor.set_requested(wanted_rate());
        reset_interpolation();
        perf::counters().note_frame_rate(rate_governor.rate(), rate_governor.requested());
    } else {
        rate_governor.set_requested(30.0);
        reset_interpolation();
        // Zeros are noted here instead of the governor's 30, which sets plain 30 apart from an
        // interpolated rate.
        perf::counters().note_frame_rate(0.0, 0.0);
    }
}

// Steps through the rates listed in the environment, one per interval. The list is parsed on the
// first call, and an empty list makes later calls return at once.
void VulkanRenderer::Impl::cycle_frame_rate() {
    if (!frame_rate_cycle_read) {
        frame_rate_cycle_read = true;
        frame_rate_cycle = pacing::parse_frame_rate_cycle(std::getenv("ZORVIK_FRAME_RATE_CYCLE"));
    }
    if (frame_rate_cycle.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    // The due time means nothing before the first step, so a zero counter switches at once.
    if (frame_rate_cycle_next != 0 && now < frame_rate_cycle_due) return;
    static const std::uint32_t seconds =
        pacing::frame_rate_cycle_seconds(std::getenv("ZORVIK_FRAME_RATE_CYCLE_SECONDS"));
    // The counter keeps growing and the remainder wraps it: with three rates the steps use 0, 1,
    // 2, 0.
    const settings::FrameRate rate = frame_rate_cycle[frame_rate_cycle_next % frame_rate_cycle.size()];
    ++frame_rate_cycle_next;
    // Counted from now and not from the old due time, so a late call moves the schedule instead of
    // causing a burst of switches.
    frame_rate_cycle_due = now + std::chrono::seconds(seconds);
    change_frame_rate(rate);
    std::printf("[interp] cycle: frame rate %s\n", pacing::frame_rate_name(rate));
    std::fflush(stdout);
}

// Does nothing until a second has passed since the last report. Then it updates the averages,
// prints if tracing is on, feeds the governor and starts new statistics. The governor part runs
// with or without tracing.
void VulkanRenderer::Impl::report_interpolation() {
    const auto now = present_clock_now ? std::chrono::steady_clock::time_point(std::chrono::microseconds(now_us()))
                                       : std::chrono::steady_clock::now();
    if (now - stats.since < std::chrono::seconds(1)) return;
    const InterpolationStats& s = stats;
    // The average is a member, so a second without blends keeps the last known cost. For example,
    // 60 blends taking 120000000 ns give 2 ms each.
    if (s.blended) average_blended_ms = double(s.blended_ns) / s.blended / 1e6;
    // The counters are unsigned, so the comparison prevents a wrap to a huge number.
    const std::uint32_t plain = s.presents > s.blended ? s.presents - s.blended : 0;
    if (plain) average_plain_ms = double(s.plain_ns) / plain / 1e6;
    // Zero frames would divide by zero, so fewer than two count as one.
    const double frames_divisor = s.frames < 2 ? 1.0 : double(s.frames);

    if (interpolation_trace_value()) {
        std::string cuts;
        for (const auto& [text, count] : s.cuts) {
            if (!cuts.empty()) cuts += ", ";
            cuts += text + " " + std::to_string(count);
        }
        if (cuts.empty()) cuts = "none";
        const double per_blend = s.blended ? double(s.blended) : 1.0;
        std::printf(
            "[interp] %.0f of %.0f fps, %u frames: matched %.1f%% of %.0f draws per frame; camera up to %.2f deg "
            "%.2f units, %u continued; cuts %s; presents %u, %u blended (%.2f ms each, %.2f recording %.0f draw "
            "calls, gpu %.2f ms), %u plain (%.2f ms each), %u skipped, late up to %.1f ms; delay %.1f ms (code %.1f "
            "ms)\n",
            rate_governor.rate(), rate_governor.requested(), s.frames,
            s.draws ? double(s.matched) * 100.0 / double(s.draws) : 0.0, double(s.draws) / frames_divisor,
            s.max_camera_angle, s.max_camera_distance, s.continued, cuts.c_str(), s.presents, s.blended,
            s.blended ? average_blended_ms : 0.0, double(s.recording_ns) / per_blend / 1e6,
            double(s.replayed_draws) / per_blend, s.gpu_samples ? s.gpu_ms / s.gpu_samples : 0.0, plain,
            plain ? average_plain_ms : 0.0, s.skipped, double(s.max_late_ns) / 1e6, double(clock.delay_us()) / 1000.0,
            double(clock.work_us()) / 1000.0);
        // Plain presents with a known cause; the line below prints the rest as other. With 20
        // plain and 15 named, 5 remain.
        const std::uint32_t named = s.plain_newest + s.plain_older + s.plain_cut + s.plain_textures;
        std::printf(
            "[interp] plain: %u at the newest frame, %u at the older, %u not blended (cut), %u textures dropped, %u "
            "other; not made: %u display busy, %u over budget\n",
            s.plain_newest, s.plain_older, s.plain_cut, s.plain_textures, plain > named ? plain - named : 0,
            s.display_busy, s.over_budget);
        std::printf(
            "[interp] guards: %u instances of a mesh paired with a nearer one than drawing order's; %u pairs moved "
            "too far on their own (%u with the same mesh drawn more than once), own motion kept up to %.1f units; "
            "%.0f draw calls a blend followed the camera only; %.0f texture offsets a blend held (flipbook steps)\n",
            s.repaired, s.rejected, s.rejected_shared, s.own_motion_kept, double(s.camera_only) / per_blend,
            double(s.offsets_held) / per_blend);
        std::fflush(stdout);
    }

    std::uint64_t serial = 0;
    double speed = 1.0, spare_ms = 0.0;
    // The performance counters close their seconds independently of this report. Comparing serials
    // lets each of their seconds reach the governor at most once, and a report that finds no new
    // one leaves the rate alone.
    if (perf::counters().last_second(serial, speed, spare_ms) && serial != governed_second) {
        governed_second = serial;
        pacing::Second second;
        second.speed = speed;
        second.spare_ms = spare_ms;
        second.blended_ms = average_blended_ms;
        second.plain_ms = average_plain_ms;
        // Cost per game frame, not per present: 30 frames with 30 blends of 2 ms and 30 plain
        // presents of 1 ms give 90 / 30 = 3 ms.
        second.present_ms = double(s.blended_ns + s.plain_ns) / frames_divisor / 1e6;
        second.presents = s.presents;
        second.dropped = s.over_budget + s.skipped;
        second.busy = s.display_busy;
        // Taken before update, which may change the rate, so that the message can show both
        // values.
        const double old_rate = rate_governor.rate();
        if (rate_governor.update(second)) {
            std::printf("[interp] frame rate %.0f -> %.0f: %s (speed %.0f%%, spare %.1f ms a frame, %.2f ms a blended "
                        "present)\n",
                        old_rate, rate_governor.rate(), rate_governor.reason(), speed * 100.0, spare_ms,
                        average_blended_ms);
            std::fflush(stdout);
        }
        perf::counters().note_frame_rate(rate_governor.rate(), rate_governor.requested());
    }
    stats = InterpolationStats{};
    // The fresh statistics take their start from the steady clock; overwriting it with now keeps
    // both ends of the next comparison on the same clock when present_clock_now is installed.
    stats.since = now;
}

// Gives the rate the governor currently runs at, which can differ from the one requested. With no
// implementation or at the 30 setting it is a fixed 30.
double VulkanRenderer::frame_rate_now() const {
    if (!impl_ || impl_->frame_rate == settings::FrameRate::rate_30) return 30.0;
    return impl_->rate_governor.rate();
}

// Lighter than reset_interpolation: the records, pictures and matcher state survive, and only the
// clock and the interpolating flag start over.
void VulkanRenderer::pause_interpolation() {
    if (!impl_) return;
    impl_->clock.reset();
    impl_->interpolating = false;
}

}  // namespace zorvik::gpu
