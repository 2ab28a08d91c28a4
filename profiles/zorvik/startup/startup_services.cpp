#include "profiles/zorvik/startup/startup_services.h"

#include "profiles/zorvik/cloud/sync_job.h"
#include "profiles/zorvik/game/always_map.h"
#include "profiles/zorvik/game/call_trace.h"
#include "profiles/zorvik/game/wide_view.h"
#include "profiles/zorvik/game/camera_frame.h"
#include "profiles/zorvik/game/game_camera.h"
#include "profiles/zorvik/game/game_memory.h"
#include "profiles/zorvik/game/memory_probes.h"
#include "profiles/zorvik/game/motion_map.h"
#include "profiles/zorvik/game/perf_stats.h"
#include "profiles/zorvik/hle/media/atrac_module.h"
#include "profiles/zorvik/hle/media/controller_module.h"
#include "profiles/zorvik/hle/media/display_module.h"
#include "profiles/zorvik/hle/fonts/font_module.h"
#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "profiles/zorvik/hle/media/media_registration.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/hle/media/mpeg_module.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_module.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/hle/profile_installation.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "profiles/zorvik/hle/utility/utility_module.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/supported_release.h"
#include "profiles/zorvik/mods/key_quest_marking.h"
#include "profiles/zorvik/mods/mods_layer.h"
#include "profiles/zorvik/game/conveniences/convenience_frame.h"
#include "profiles/zorvik/game/conveniences/shop_and_quest_lists.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/menu/menu_frame_hook.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/over_game.h"
#include "profiles/zorvik/startup/adhoc_server_mode.h"
#include "profiles/zorvik/ui/data/setup_screens.h"

namespace zorvik::startup {

namespace {

// The kernel sits below the settings library, so the pacing reads the live
// record through this probe rather than by name.
PacingSettings live_pacing_settings() {
    const settings::Settings& s = settings::current();
    return PacingSettings{s.unthrottled, s.fast_loading, s.fast_forward, s.fast_forward_speed};
}

// The host fonts read text.font (ZORVIK_FONT applied) and text.weight at
// every load, and look for the user's fonts in the data folder.
fonts::FontSettings live_font_settings() {
    const settings::Settings& s = settings::current();
    return fonts::FontSettings{s.font, static_cast<std::int32_t>(s.weight)};
}

AudioSettings live_audio_settings() {
    const settings::Settings& s = settings::current();
    return AudioSettings{s.volume, s.mute};
}

void install_profile_with_settings(kestle::Runtime& runtime, const kestle::Elf32Image& image,
                                   const ProfilePaths& paths) {
    // The renderer and the frame hook feed the statistics from their first frame.
    perf::install_counters();
    service_probes().add_pacing_time = [](std::chrono::nanoseconds d) { perf::add_pacing_time(d); };
    service_probes().game_frame = [](kestle::Runtime& runtime) {
        game::attach(runtime);
        game::motion_map_frame(runtime, runtime.cpu());
        game::convenience_frame(runtime);
    };
    service_probes().after_present = [](kestle::Runtime& runtime) { probe::camera_frame(runtime, 0); };
    pad_shaping().motion_map_pad = game::motion_map_pad;
    pad_shaping().motion_map_buttons = game::motion_map_buttons;
    pad_shaping().motion_map_stick = [](std::uint8_t& x, std::uint8_t& y) { game::motion_map_stick(x, y); };
    // The pad read, photo mode and the frame hook reach the camera features.
    camera::install_camera_features();
    game::install_conveniences();
    service_probes().pacing_settings = live_pacing_settings;
    fonts::font_probes().settings = live_font_settings;
    fonts::font_probes().user_data_directory = install::user_data_directory;
    profile_modules().register_font = register_font;
    service_probes().audio_settings = live_audio_settings;
    profile_modules().register_media = register_media;
    profile_modules().register_atrac = register_atrac;
    profile_modules().register_mpeg = register_mpeg;
    service_probes().mpeg_active = mpeg_active;
    // Without a successful attach the program runs without a menu.
    set_renderer_created_hook([](gpu::VulkanRenderer& renderer) { ui::attach(renderer); });
    set_over_game_hook(ui::draw_over_game);
    ui::cloud_link().show_note = [](const std::string& text) { ui::show_note(text); };
    // After the camera features: the menu runs after their frame events.
    ui::install_menu_frame_hook();
    ui::install_controller_notes();
    zorvik::install_utility_module();
    zorvik::install_network_module();
    // File IO hands the disc to the mods layer while it registers.
    mods::install_mods_layer();
    game::set_key_quest_marker(game::mark_key_quest_titles);
    zorvik::install_profile(runtime, image, paths);
}

}  // namespace

StartupServices linked_services() {
    StartupServices services;
    services.install_profile = install_profile_with_settings;
    services.run_adhoc_server = run_adhoc_server;
    services.cloud_configure = cloud::configure;
    services.cloud_finish = cloud::finish;
    services.cloud_pause_session = cloud::pause_session;
    services.run_cloud_startup = ui::run_cloud_startup;
    // At exit the session the menus control ends whole: the announcement,
    // the in-game server (everyone is disconnected) and the client.
    services.adhoc_shutdown = zorvik::adhoc_shutdown;
    services.save_settings = [] {
        // A menu still open over the game remembers its tab like any other.
        ui::close_menu_over_game();
        settings::save();
    };
    services.prepare_motion_map = game::prepare_motion_map;
    services.prepare_call_trace = game::prepare_call_trace;
    services.prepare_always_map = camera::prepare_always_map;
    services.prepare_game_camera = [](kestle::Runtime& runtime) {
        camera::prepare_game_camera(runtime, runtime.function_at(camera::rotation_helper_address));
    };
    services.prepare_game_aspect = [](kestle::Runtime& runtime) { camera::prepare_game_aspect(runtime); };
    services.prepare_setup_screens = [] {
        // A window made for setup is the game's window later: the menu layer
        // attaches to it as soon as it exists.
        set_renderer_created_hook([](gpu::VulkanRenderer& renderer) { ui::attach(renderer); });
        ui::install_setup_screens(ensure_renderer);
    };
    services.expected_executable_digest = std::string(install::expected_executable_digest);
    return services;
}

}  // namespace zorvik::startup
