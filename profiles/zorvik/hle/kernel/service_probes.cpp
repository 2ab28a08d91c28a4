/*
 * Keeps one process-wide table of function pointers and wraps it in calls that work before
 * anything is installed, since each tests its pointer for null first.
 */
#include "profiles/zorvik/hle/kernel/service_probes.h"

namespace zorvik {

ServiceProbes& service_probes() {
    static ServiceProbes probes;
    return probes;
}

// The settings are fetched anew at each call, so a change takes effect at the next read.
PacingSettings pacing_settings() {
    const ServiceProbes& p = service_probes();
    return p.pacing_settings != nullptr ? p.pacing_settings() : PacingSettings{};
}

AudioSettings audio_settings() {
    const ServiceProbes& p = service_probes();
    return p.audio_settings != nullptr ? p.audio_settings() : AudioSettings{};
}

bool movie_running() {
    const ServiceProbes& p = service_probes();
    return p.mpeg_active != nullptr && p.mpeg_active();
}

// Each probe may be missing on its own; the session is asked about only when networking has not
// already answered yes.
bool ad_hoc_running() {
    const ServiceProbes& p = service_probes();
    return (p.adhoc_networking_on != nullptr && p.adhoc_networking_on()) ||
           (p.adhoc_session_active != nullptr && p.adhoc_session_active());
}

bool menu_running() {
    const ServiceProbes& p = service_probes();
    return p.menu_over_game != nullptr && p.menu_over_game();
}

void count_pacing_time(std::chrono::nanoseconds duration) {
    const ServiceProbes& p = service_probes();
    if (p.add_pacing_time != nullptr) {
        p.add_pacing_time(duration);
    }
}

}  // namespace zorvik
