#include "profiles/zorvik/startup/startup_services.h"

#include "profiles/zorvik/cloud/sync_job.h"
#include "profiles/zorvik/hle/profile_installation.h"
#include "profiles/zorvik/hle/service_probes.h"
#include "profiles/zorvik/install/supported_release.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/startup/adhoc_server_mode.h"

namespace zorvik::startup {

namespace {

// The kernel sits below the settings library, so the pacing reads the live
// record through this probe rather than by name.
PacingSettings live_pacing_settings() {
    const settings::Settings& s = settings::current();
    return PacingSettings{s.unthrottled, s.fast_loading, s.fast_forward, s.fast_forward_speed};
}

void install_profile_with_settings(kestle::Runtime& runtime, const kestle::Elf32Image& image,
                                   const ProfilePaths& paths) {
    service_probes().pacing_settings = live_pacing_settings;
    zorvik::install_profile(runtime, image, paths);
}

}  // namespace

StartupServices linked_services() {
    StartupServices services;
    services.install_profile = install_profile_with_settings;
    services.run_adhoc_server = run_adhoc_server_unavailable;
    services.cloud_configure = cloud::configure;
    services.cloud_finish = cloud::finish;
    services.cloud_pause_session = cloud::pause_session;
    // The start-up cloud screen is not built yet: the game starts without the
    // check, and saves during play still upload (never download) through
    // save_committed.
    services.run_cloud_startup = [] { return true; };
    services.adhoc_shutdown = [] {};
    services.prepare_motion_map = [](kestle::Runtime&, kestle::RecompiledFunction) {};
    services.prepare_call_trace = [](kestle::Runtime&) {};
    services.prepare_always_map = [](kestle::Runtime&) {};
    services.expected_executable_digest = std::string(install::expected_executable_digest);
    return services;
}

}  // namespace zorvik::startup
