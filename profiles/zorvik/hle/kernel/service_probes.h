#pragma once

// What the kernel's pacing, fast-loading and fast-forward services and the
// audio sink ask of other parts of the program: six settings fields,
// whether a movie, ad hoc play or the in-game menu is running, and where
// pacing sleeps are counted.
// Those parts build on this library, so they install their answers here at
// start-up instead of being called by name. An answer not installed is the
// quiet one: the settings record's defaults, nothing running, sleeps not
// counted.

#include <chrono>
#include <cstdint>

#include "profiles/zorvik/settings/fast_forward_mode.h"

namespace kestle {
class Runtime;
}

namespace zorvik {

// The settings the pacing reads at every use (video.unthrottled,
// video.fast_loading, video.fast_forward, video.fast_forward_speed).
struct PacingSettings {
    bool unthrottled = false;
    bool fast_loading = true;
    fast_forward::Mode fast_forward = fast_forward::Mode::hold;
    std::uint32_t fast_forward_speed = 3;
};

// The settings the audio sink reads when it starts (audio.volume in
// percent, audio.mute).
struct AudioSettings {
    std::uint32_t volume = 100;
    bool mute = false;
};

struct ServiceProbes {
    PacingSettings (*pacing_settings)() = nullptr;
    AudioSettings (*audio_settings)() = nullptr;
    bool (*mpeg_active)() = nullptr;
    bool (*adhoc_networking_on)() = nullptr;
    bool (*adhoc_session_active)() = nullptr;
    bool (*menu_over_game)() = nullptr;
    void (*add_pacing_time)(std::chrono::nanoseconds duration) = nullptr;
    // The game features' start of a flip (they read guest memory through the runtime).
    void (*game_frame)(kestle::Runtime& runtime) = nullptr;
    // The developer probes after the frame was presented (headless: at the
    // end of the flip).
    void (*after_present)(kestle::Runtime& runtime) = nullptr;
    // After the present: the camera, lock-on and aspect of the next frame.
    void (*game_frame_presented)(kestle::Runtime& runtime) = nullptr;
    // After the event pump: the free camera and the pointer's camera motion.
    void (*game_frame_events)(kestle::Runtime& runtime) = nullptr;
};

// The installed answers; members may be set one by one. Emulation thread.
ServiceProbes& service_probes();

PacingSettings pacing_settings();
AudioSettings audio_settings();
bool movie_running();
// Ad hoc networking is initialised or a session is active.
bool ad_hoc_running();
bool menu_running();
void count_pacing_time(std::chrono::nanoseconds duration);

}  // namespace zorvik
