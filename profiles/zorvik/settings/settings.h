#pragma once

// The one record of every user choice. A flat structure of plain fields that
// subsystems read and the menu writes directly; each settings.ini key maps
// onto one field (or one slot of one) through the key table.

#include <cstdint>
#include <string>
#include <vector>

#include "profiles/zorvik/input/layout.h"
#include "profiles/zorvik/input/preset.h"
#include "profiles/zorvik/input/touch_layout.h"
#include "profiles/zorvik/settings/option_lists.h"

namespace zorvik::settings {

// Selects a set of defaults.
enum class Platform : std::int32_t { desktop = 0, full_screen = 1 };

struct Settings {
    Settings();

    // Picture and timing.
    std::uint32_t internal_scale = 2;  // multiple of 480x272, 0..8; 0 automatic
    std::uint32_t window_scale = 2;    // 1..4
    bool fullscreen = false;
    PresentMode present_mode = PresentMode::vsync;
    Aspect aspect = Aspect::original;
    bool sharp_screen = false;
    bool sharp_textures = false;
    bool texture_pack = true;
    std::string texture_pack_folder;  // empty: the default place
    bool unthrottled = false;
    bool fast_loading = true;
    zorvik::fast_forward::Mode fast_forward = zorvik::fast_forward::Mode::hold;
    std::uint32_t fast_forward_speed = 3;  // 2..8 times real time
    FrameRate frame_rate = FrameRate::rate_30;
    bool frame_rate_auto = true;
    PerfDisplay performance = PerfDisplay::off;
    GpuCompat gpu_compat = GpuCompat::automatic;

    // Text.
    std::string font;          // empty: the built-in font
    std::uint32_t weight = 1;  // 0..2
    bool crisp = false;
    UiTextures ui_textures = UiTextures::off;

    // Sound.
    std::uint32_t volume = 100;  // percent
    bool mute = false;

    // Controls.
    bool confirm = false;              // true: the bottom face button ("south")
    float dead_zone = 0.15f;           // fraction of full stick travel, 0..0.9
    float trigger = 0.25f;             // trigger travel that counts as pressed, 0.05..1
    std::uint32_t chord_window = 50;   // ms, 0..200
    RightStick right_stick = RightStick::camera;
    float right_stick_zone = 0.5f;     // 0.1..1
    bool analog_camera = true;
    bool lock_on = true;
    bool lock_on_marker = true;

    // Game conveniences.
    bool monster_map = false;
    bool always_map = false;
    bool restock = false;
    bool better_shop = false;
    bool key_quest_stars = false;
    bool capture_skull = false;
    bool loadouts = false;
    bool quest_skip = false;
    bool xbox_prompts = false;

    // Camera and mouse.
    float camera_speed = 190.0f;  // deg/s, 20..720
    float aim_speed = 90.0f;      // deg/s, 10..360
    bool invert_camera_x = false;
    bool invert_camera_y = false;
    bool mouse = true;
    float mouse_sensitivity = 0.1f;  // degrees per mouse step, 0.01..0.99
    bool invert_mouse_x = false;
    bool invert_mouse_y = false;

    // Bindings and presets.
    input::Layout layout;  // the built-in default preset's layout
    input::PresetChoice preset;
    std::vector<input::UserPreset> user_presets;

    // Touch controls.
    bool touch_controls = true;
    bool touch_dpad = true;
    float touch_opacity = 0.5f;        // 0.1..1
    float touch_size = 1.0f;           // 0.6..1.6
    float touch_camera_speed = 180.0f; // degrees, 30..720
    TouchLayout touch_layout = TouchLayout::psp;
    input::touch::ActionLayout touch_actions;  // the built-in action layout
    bool touch_haptics = true;

    // Name entry.
    NameEntry name_entry = NameEntry::keyboard;
    std::string name = "Hunter";

    // Ad hoc play.
    bool adhoc = false;
    std::string server;    // host, address, or host:port when the port is not 27312
    std::string nickname;  // empty: the hunter name
    std::string mac;       // six hex groups joined by ':'; empty: made up on first use
    std::vector<std::string> recent;
    std::uint32_t host_port = 27312;    // 1024..65534
    std::uint32_t port_offset = 10000;  // 0..65535

    // Menu state.
    bool menu_pause = true;
    bool menu_pause_multiplayer = false;
    bool menu_hint_seen = false;
    std::string last_folder;
    std::string menu_tab;

    // Saves.
    bool cloud_auto = false;
    std::string cloud_file;
    bool backup_timestamp = true;
    bool backup_reminder = true;
    std::string backup_reminded;

    // Layered armor: -1 draws the real equipment.
    bool layered_armor = false;
    bool layered_all = false;
    std::int32_t layered_chest = -1;
    std::int32_t layered_arms = -1;
    std::int32_t layered_waist = -1;
    std::int32_t layered_legs = -1;
    std::int32_t layered_head = -1;

    // Free camera.
    bool free_camera = false;
    float free_camera_speed = 400.0f;  // per second, 10..20000
    bool free_camera_hide_hud = true;
};

// The default record, built once on first use.
const Settings& defaults();

// A new default record for a platform; full_screen fills the screen, widens
// the view to it and leaves the mouse off.
Settings defaults_for(Platform platform);

}  // namespace zorvik::settings
