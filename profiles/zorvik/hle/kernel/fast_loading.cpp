/*
 * Treats recent disc reads without recent sound as loading, and reports how much real time each
 * such stretch saved. Reads, sound and buttons are noted as they happen, while update() combines
 * them with the settings and guards. Detector holds the decision and takes the time as an
 * argument; the functions around it supply the kernel's virtual clock and keep the span. Only
 * update() starts a stretch, but sound can end one at once through note_audio.
 */
#include "profiles/zorvik/hle/kernel/fast_loading.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "profiles/zorvik/hle/kernel/real_clock.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "runtime/types.h"

namespace zorvik::fast_loading {

namespace {

using kestle::u64;

// Virtual time after the last disc read during which the game counts as loading.
constexpr u64 reads_window_us = 500000;
// Sound this recent means the game is playing, not loading.
constexpr u64 sound_window_us = 250000;

struct State {
    Detector detector;
    bool buttons_held = false;
    RealTime span_real{};
    u64 span_virtual = 0;
    double saved_total_ms = 0.0;
};

State& state() {
    static State s;
    return s;
}

void start_span() {
    State& s = state();
    s.span_real = real_now();
    s.span_virtual = kernel().now_us();
}

// Call it after the detector has turned inactive, since it prints the detector's current reason.
// 8000 ms of game time in 500 ms real adds 7500 ms to the total; a span slower than real time adds
// 0.
void report_span() {
    State& s = state();
    const double real = std::chrono::duration<double, std::milli>(real_now() - s.span_real).count();
    const double game = static_cast<double>(kernel().now_us() - s.span_virtual) / 1000.0;
    const double saved = game - real > 0.0 ? game - real : 0.0;
    s.saved_total_ms += saved;
    std::printf("[load] fast %.0f ms of game time in %.0f ms real, %.0f ms saved (%s; %.1f s saved so far)\n", game,
                real, saved, reason_name(s.detector.reason()), s.saved_total_ms / 1000.0);
    std::fflush(stdout);
}

}  // namespace

const char* reason_name(Reason reason) {
    switch (reason) {
        case Reason::none: return "none";
        case Reason::off: return "off";
        case Reason::reads_stopped: return "reads stopped";
        case Reason::sound: return "sound";
        case Reason::button_held: return "button held";
        case Reason::movie: return "movie";
        case Reason::ad_hoc: return "ad hoc";
        case Reason::menu: return "menu";
    }
    return "?";
}

void Detector::disc_read(u64 now) {
    // The flag keeps the initial time of 0 from passing for a read at the start of the run.
    disc_read_seen_ = true;
    last_disc_read_us_ = now;
}

bool Detector::audio(u64 now, int peak) {
    // Silence leaves the last sound time alone, so silent buffers do not hold off fast loading.
    if (peak < 1) {
        return active_;
    }
    sound_seen_ = true;
    last_sound_us_ = now;
    if (active_) {
        active_ = false;
        reason_ = Reason::sound;
    }
    return false;
}

// Guards come before the timing tests, and the first one set, in this order, becomes the reported
// reason.
bool Detector::update(u64 now, const Guards& guards) {
    Reason refused = Reason::none;
    if (!guards.enabled) {
        refused = Reason::off;
    } else if (guards.ad_hoc) {
        refused = Reason::ad_hoc;
    } else if (guards.movie) {
        refused = Reason::movie;
    } else if (guards.menu) {
        refused = Reason::menu;
    } else if (guards.button_held) {
        refused = Reason::button_held;
    }
    if (refused != Reason::none) {
        reason_ = refused;
        active_ = false;
        return false;
    }
    // A read at 1000000 us counts up to and including 1500000. The subtraction is unsigned, so now
    // must not lie before the noted time.
    if (disc_read_seen_ && now - last_disc_read_us_ <= reads_window_us) {
        // Sound at 1000000 us blocks up to 1249999; at 1250000 fast loading may start if reads are
        // still recent.
        if (sound_seen_ && now - last_sound_us_ < sound_window_us) {
            reason_ = Reason::sound;
            active_ = false;
            return false;
        }
        reason_ = Reason::none;
        active_ = true;
        return true;
    }
    reason_ = Reason::reads_stopped;
    active_ = false;
    return false;
}

bool active() { return state().detector.active(); }

void note_disc_read() { state().detector.disc_read(kernel().now_us()); }

bool note_audio(int peak) {
    State& s = state();
    const bool was = s.detector.active();
    const bool drop = s.detector.audio(kernel().now_us(), peak);
    // A span ended by sound has to be reported here, because the next update() would already find
    // the detector inactive and print nothing.
    if (was && !s.detector.active()) {
        report_span();
    }
    return drop;
}

// Only stored; it takes effect at the next update().
void note_buttons(bool any_held) { state().buttons_held = any_held; }

void update() {
    State& s = state();
    const bool was = s.detector.active();
    const PacingSettings settings = pacing_settings();
    Guards guards;
    guards.enabled = settings.fast_loading && !settings.unthrottled && !kernel_detail::no_render();
    guards.button_held = s.buttons_held;
    guards.movie = movie_running();
    guards.ad_hoc = ad_hoc_running();
    guards.menu = menu_running();
    if (s.detector.update(kernel().now_us(), guards)) {
        if (!was) {
            start_span();
        }
    } else if (was) {
        report_span();
    }
}

}  // namespace zorvik::fast_loading
