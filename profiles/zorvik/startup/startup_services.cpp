#include "profiles/zorvik/startup/startup_services.h"

#include "profiles/zorvik/hle/profile_installation.h"
#include "profiles/zorvik/hle/service_probes.h"
#include "profiles/zorvik/install/supported_release.h"
#include "profiles/zorvik/mods/mods_layer.h"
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
    // File IO hands the disc to the mods layer while it registers.
    mods::install_mods_layer();
    zorvik::install_profile(runtime, image, paths);
}

}  // namespace

StartupServices linked_services() {
    StartupServices services;
    services.install_profile = install_profile_with_settings;
    services.run_adhoc_server = run_adhoc_server_unavailable;
    // Without cloud sync built in there is never a cloud file: configuring
    // leaves it off, no job ever runs and the start-up check lets the game go.
    services.cloud_configure = [](const std::filesystem::path&, const std::filesystem::path&, const std::string&) {};
    services.cloud_finish = [] {};
    services.cloud_pause_session = [] {};
    services.run_cloud_startup = [] { return true; };
    services.adhoc_shutdown = [] {};
    services.prepare_motion_map = [](kestle::Runtime&, kestle::RecompiledFunction) {};
    services.prepare_call_trace = [](kestle::Runtime&) {};
    services.prepare_always_map = [](kestle::Runtime&) {};
    services.expected_executable_digest = std::string(install::expected_executable_digest);
    return services;
}

}  // namespace zorvik::startup
