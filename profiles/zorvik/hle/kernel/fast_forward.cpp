/*
 * Decides from the bound input, the settings and the running services whether the game runs
 * faster, and prints each stretch of it. note_bind gathers the guards, lets Switch::update decide,
 * then opens or closes a span by comparing the state before and after. active() and speed() only
 * read the shared state that note_bind left.
 */
#include "profiles/zorvik/hle/kernel/fast_forward.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "profiles/zorvik/hle/kernel/real_clock.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "runtime/types.h"

namespace zorvik::fast_forward {

namespace {

using kestle::u32;
using kestle::u64;

constexpr u32 slowest = 2;
constexpr u32 fastest = 8;

// The span fields hold the clocks at the start of the current stretch. They and speed keep old
// values once it ends, so they count only while control is active.
struct State {
    Switch control;
    RealTime span_real{};
    u64 span_virtual = 0;
    u64 span_vblanks = 0;
    u32 speed = 0;
};

State& state() {
    static State s;
    return s;
}

// Measures from the span's start to now: 4000 ms of game time in 1000 ms real prints 4.00x.
void report_off(Reason reason) {
    const State& s = state();
    const Kernel& k = kernel();
    const double game = static_cast<double>(k.now_us() - s.span_virtual) / 1000.0;
    const double real = std::chrono::duration<double, std::milli>(real_now() - s.span_real).count();
    std::printf("[fast-forward] off (%s): %.0f ms of game time, %llu vblanks, in %.0f ms real (%.2fx)\n",
                reason_name(reason), game, static_cast<unsigned long long>(k.vblank_count() - s.span_vblanks), real,
                real > 0.0 ? game / real : 0.0);
    std::fflush(stdout);
}

}  // namespace

const char* reason_name(Reason reason) {
    switch (reason) {
        case Reason::none: return "none";
        case Reason::released: return "released";
        case Reason::off: return "off";
        case Reason::unavailable: return "unavailable";
        case Reason::ad_hoc: return "ad hoc";
        case Reason::menu: return "menu";
    }
    return "?";
}

// The checks run from strongest to weakest, and the first that applies sets the reason.
bool Switch::update(bool down, Mode mode, const Guards& guards) {
    const bool pressed = down && !last_pressed_;
    // Stored before any early return, so an input held through a refusal does not count as a new
    // press afterwards.
    last_pressed_ = down;
    if (mode == Mode::off || !guards.pacing) {
        toggled_ = false;
        active_ = false;
        reason_ = mode == Mode::off ? Reason::off : Reason::unavailable;
        return false;
    }
    if (guards.ad_hoc) {
        if (pressed) {
            refused_press_ = true;
        }
        reason_ = Reason::ad_hoc;
        // Dropping the toggle means a fresh press is needed after ad hoc play; in hold mode an
        // input still down resumes by itself.
        toggled_ = false;
        active_ = false;
        return false;
    }
    bool on;
    if (mode == Mode::toggle) {
        if (pressed) {
            toggled_ = !toggled_;
        }
        on = toggled_;
    } else {
        // Cleared so that a later change to toggle mode starts from off.
        toggled_ = false;
        on = down;
    }
    if (!on) {
        active_ = false;
        reason_ = Reason::released;
        return false;
    }
    // Unlike the refusals above, this keeps toggled_, so fast-forward resumes when the menu
    // closes.
    if (guards.menu) {
        active_ = false;
        reason_ = Reason::menu;
        return false;
    }
    active_ = true;
    reason_ = Reason::none;
    return true;
}

bool Switch::take_refused_press() {
    const bool refused = refused_press_;
    refused_press_ = false;
    return refused;
}

void note_bind(bool down) {
    State& s = state();
    // Read before update, which overwrites it.
    const bool was = s.control.active();
    const PacingSettings settings = pacing_settings();
    Guards guards;
    guards.pacing = !kernel_detail::no_render() && !settings.unthrottled;
    guards.ad_hoc = ad_hoc_running();
    guards.menu = menu_running();

    const bool on = s.control.update(down, settings.fast_forward, guards);
    if (s.control.take_refused_press()) {
        log_once("fast-forward-adhoc", "[fast-forward] single player only: the bind does nothing during ad hoc play");
    }
    // A setting of 1 becomes 2, and 20 becomes 8.
    const u32 target = std::clamp(settings.fast_forward_speed, slowest, fastest);

    if (on) {
        if (was && s.speed == target) {
            return;
        }
        // The speed setting changed while active: the old span is closed first, so each printed
        // ratio covers a single speed.
        if (was) {
            report_off(Reason::none);
        }
        const Kernel& k = kernel();
        s.span_real = real_now();
        s.span_virtual = k.now_us();
        s.span_vblanks = k.vblank_count();
        s.speed = target;
        std::printf("[fast-forward] on, %ux\n", s.speed);
        std::fflush(stdout);
    } else if (was) {
        report_off(s.control.reason());
    }
}

bool active() { return state().control.active(); }

double speed() {
    const State& s = state();
    return s.control.active() ? static_cast<double>(s.speed) : 1.0;
}

}  // namespace zorvik::fast_forward
