/*
 * Records the display lists of each frame while the free camera flies, and in photo mode draws the
 * last recorded frame repeatedly while the game waits in its flip. keep_display_list() fills the
 * current record, turn_over_frame_lists() makes it the last one, and hold_photo_frame() replays
 * that until the mode ends, the run stops or a step is granted. A step returns to the game with
 * the hold only half undone, and the next call picks it up through the shared HoldState. Camera,
 * menu, HUD and clock are reached through optional callbacks.
 */
#include "profiles/zorvik/hle/media/photo_mode.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/media/audio_sink.h"
#include "profiles/zorvik/hle/media/ge_module.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "runtime/error.h"
#include "runtime/runtime.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

// One sixtieth of a second: the hold redraws at most this often.
constexpr std::chrono::nanoseconds redraw_period{16'667'000};
// A sleep is at most a day long; a longer wait sleeps again.
constexpr std::chrono::milliseconds longest_sleep{86'400'000};

// Outlives a single hold_photo_frame() call, because a frame step leaves the function and comes
// back at the next flip. The repeat state has to survive too, or a held key would count as a new
// press after each step.
struct HoldState {
    bool step_pending = false;
    std::uint64_t step_start = 0;  // VBlank count when the step was granted
    FrameStepRepeat repeat;
};

HoldState& hold_state() {
    static HoldState state;
    return state;
}

// The one source of time here, so an installed clock governs both the redraw pace and the key
// repeat.
Clock::time_point now() {
    const PhotoModeServices& s = photo_mode_services();
    return s.now ? s.now() : Clock::now();
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count());
}

void sleep_until(Clock::time_point moment) {
    const PhotoModeServices& s = photo_mode_services();
    // Reads the clock again after each sleep, since a sleep may end early, be cut to the longest
    // allowed, or run against an installed clock that moves differently.
    for (Clock::time_point t = now(); t < moment; t = now()) {
        // Whole milliseconds, rounded up.
        const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(moment - t), longest_sleep);
        if (s.sleep_for) {
            s.sleep_for(wait);
        } else {
            std::this_thread::sleep_for(wait);
        }
    }
}

void set_still(gpu::VulkanRenderer& renderer, bool still) {
    if (const auto& f = photo_mode_services().set_still) {
        f(renderer, still);
    } else {
        renderer.set_still(still);
    }
}

}  // namespace

PhotoModeServices& photo_mode_services() {
    static PhotoModeServices services;
    return services;
}

// A callback that is not installed counts as no.
bool free_camera_flying() {
    const auto& f = photo_mode_services().free_camera_active;
    return f && f();
}

bool photo_mode_on() {
    const auto& f = photo_mode_services().photo_mode;
    return f && f();
}

// True when a step is due. A press at 1000 ms steps at once and sets the next for 1400; while
// held, steps follow at 1400, 1500, 1600. Releasing the control forgets the schedule, so the next
// press steps at once.
bool FrameStepRepeat::update(bool held, std::uint64_t now) {
    if (!held) {
        down_ = false;
        return false;
    }
    if (!down_) {
        down_ = true;
        next_ms_ = now + 400;
        return true;
    }
    if (now < next_ms_) return false;
    // Every 100 ms from then on; a late check does not bunch steps up.
    next_ms_ += 100;
    // If the check at 1750 ms finds a step due since 1500, the following one would be 1600,
    // already past; it is set to 1850 and only one step is given.
    if (next_ms_ <= now) next_ms_ = now + 100;
    return true;
}

void keep_display_list(const gpu::GeState& live, std::uint32_t start, std::uint32_t stall) {
    if (!free_camera_flying()) return;
    FrameStepLists& current = media_state().frame_lists;
    // Only the first list of a frame saves the state. The later lists run on from what the earlier
    // ones left, so one starting state is enough to replay them all in order.
    if (!current.saved_state) current.saved_state = live;
    current.lists.emplace_back(start, stall);
}

void turn_over_frame_lists() {
    MediaState& media = media_state();
    media.last_frame_lists = std::move(media.frame_lists);
    // Reset explicitly, because a moved-from record may still look filled, and keep_display_list()
    // would then keep an old starting state.
    media.frame_lists = FrameStepLists{};
}

bool frame_step_pending() { return hold_state().step_pending; }

void replay_frame(kestle::GuestMemory& memory, gpu::VulkanRenderer& renderer) {
    const FrameStepLists& last = media_state().last_frame_lists;
    // No saved state means that no list was kept during the last frame.
    if (!last.saved_state) return;
    // A copy, so that each replay starts from the same state and neither the record nor the game's
    // live GE state is changed.
    gpu::GeState ge = *last.saved_state;
    // The copy carries the sinks of the live state; they are replaced so that draws and block
    // transfers go to the renderer and memory given here.
    ge.set_draw_sink([&renderer, &memory](const gpu::DrawCall& draw) { renderer.submit(draw, memory); });
    ge.set_transfer_sink([&memory](const gpu::BlockTransfer& transfer) { run_block_transfer(memory, transfer); });
    // The game's GE callbacks already ran for this frame.
    ge.set_signal_sink({});
    const auto& view_hook = photo_mode_services().free_camera_view_hook;
    for (const auto& [start, stall] : last.lists) {
        renderer.begin_display_list();
        ge.set_raw_vertices(renderer.gpu_decode(), renderer.check_gpu_decode());
        ge.set_view_hook(view_hook ? view_hook(memory) : gpu::GeState::ViewHook{});
        bool finished = false;
        try {
            ge.execute(memory, start, stall, finished);
        } catch (const kestle::Error& error) {
            // An error ends only its own list; the remaining lists are still drawn. It is logged
            // once, as the same frame may fail at every redraw.
            const std::string message = error.what();
            log_once("ge-replay-error", "[freecam] display list aborted in the photo mode: " +
                                            (message.empty() ? std::string("Unknown exception") : message));
        }
    }
}

// Undoes everything a hold or a granted step has set: picture, sound, step and repeat state.
// Timing is restarted last, so that the time spent held is not counted as the game's own.
void leave_photo_hold(gpu::VulkanRenderer& renderer) {
    HoldState& h = hold_state();
    h.step_pending = false;
    h.step_start = 0;
    h.repeat.reset();
    set_still(renderer, false);
    audio::AudioSink::instance().set_paused(false);
    kernel().resync_real_time();
    perf::counters().restart_measurement();
}

bool hold_photo_frame(kestle::Runtime& runtime, gpu::VulkanRenderer& renderer, std::uint32_t frame_address) {
    const PhotoModeServices& s = photo_mode_services();
    HoldState& h = hold_state();
    Kernel& k = kernel();
    if (!media_state().last_frame_lists.saved_state) {
        // The free camera was not flying during the last frame.
        log_once("freecam-no-frame", "[freecam] no frame to hold for the photo mode");
        if (s.free_camera_leave) s.free_camera_leave();
        renderer.set_free_camera(false);
        // The camera was left while the game ran its step, so the still picture and the paused
        // sound of that step have to be undone here.
        if (h.step_pending) leave_photo_hold(renderer);
        return true;
    }
    // Coming back from a step, the picture is still held and the sound still paused, so only a
    // fresh hold sets them below. The log shows the step's length: vblank 100 to 102 prints (2).
    if (h.step_pending) {
        // The game has just finished its one frame.
        h.step_pending = false;
        const std::uint64_t end = k.vblank_count();
        std::cout << "[freecam] frame step: vblank " << h.step_start << " to " << end << " ("
                  << (end - h.step_start) << ")\n"
                  << std::flush;
    } else {
        set_still(renderer, true);
        renderer.set_fast_forward(false);
        audio::AudioSink::instance().set_paused(true);
    }

    while (photo_mode_on()) {
        // A stop signal ends the hold with its own reason, not as a closed
        // window.
        if (runtime.stop_if_signalled()) break;
        // The window was closed. This is the only path that returns false, and the hold is undone
        // first.
        if (!renderer.pump_events()) {
            leave_photo_hold(renderer);
            return false;
        }
        // Taken before the work of the round, so drawing time counts towards the redraw period and
        // does not add to it.
        const Clock::time_point loop_start = now();
        if (s.update_free_camera) s.update_free_camera(runtime, renderer);
        if (renderer.take_screenshot_request() && s.take_screenshot) s.take_screenshot();
        if (renderer.take_hide_hud_toggle() && s.toggle_hud) s.toggle_hud();
        if (s.menu_requested && s.menu_requested() && s.run_menu && !s.run_menu()) {
            // The user's own end of the run, as closing the window is.
            runtime.end_normally("quit from the menu");
            break;
        }
        // The mode is asked again because the camera update or the menu may have ended it during
        // this round; then no step is granted and the loop ends.
        if (h.repeat.update(renderer.frame_step_held(), now_ms()) && photo_mode_on()) {
            // The picture stays still and the sound paused while the game
            // runs one frame; its next flip comes back here.
            h.step_pending = true;
            h.step_start = k.vblank_count();
            k.resync_real_time();
            perf::counters().restart_measurement();
            // Leaves without leave_photo_hold() on purpose: step_pending stays set and tells the
            // next call that the hold goes on.
            return true;
        }
        replay_frame(runtime.memory(), renderer);
        if (s.draw_over_game) s.draw_over_game();
        // Follows the replay and whatever was drawn over it, and comes before the present.
        renderer.write_back_frame(runtime.memory());
        renderer.present(frame_address, std::nullopt);
        if (s.free_camera_frame_end) s.free_camera_frame_end(runtime);
        sleep_until(loop_start + redraw_period);
    }
    // Reached when the mode ends, on a stop signal and on quitting from the menu. The result is
    // true for all three, so none of them is taken for a closed window.
    leave_photo_hold(renderer);
    return true;
}

}  // namespace zorvik
