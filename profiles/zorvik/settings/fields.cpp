/*
 * Builds the tables that tie a settings.ini key to the part of Settings it controls. A record
 * holds one closure that reads text into the field, one that writes the field as text and, for
 * some keys, an environment variable with a reader of its own. Small makers cover the common
 * shapes, build_fields lists their records in a fixed order, and build_all_fields copies that list
 * and appends the generated binding and touch keys. The closures capture member pointers, indices
 * and limits but never a Settings, so one table serves whatever record is passed in. Both tables
 * are built on first use and then shared by reference.
 */
#include "profiles/zorvik/settings/fields.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string_view>

#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/settings/values.h"

namespace zorvik::settings {
namespace {

using Parse = std::function<bool(Settings&, const std::string&)>;
using Format = std::function<std::string(const Settings&)>;
using FromEnv = std::function<void(Settings&, const char*)>;

// A string_view made straight from a null char pointer is undefined behaviour, so null becomes the
// empty view. The environment readers that look at their text go through here and see null and ""
// alike.
std::string_view value_of(const char* value) { return value ? std::string_view(value) : std::string_view(); }

// The key is kept as a pointer, so its text has to outlive the table: literals do, and the
// generated keys get their storage from keys(). Without a variable, env is null and from_env is an
// empty std::function. Calling an empty one throws, so test env first.
Field record(const char* key, Parse parse, Format format, const char* env = nullptr, FromEnv from_env = {}) {
    // The order here is that of Field's members: key, env, parse, format, from_env. It differs
    // from the order of record's own parameters, where env comes after format.
    return Field{key, env, std::move(parse), std::move(format), std::move(from_env)};
}

// Assigns in both directions: text that env_enabled does not accept turns the setting off, even if
// it was on before.
FromEnv truthy(bool Settings::*member) {
    return [member](Settings& s, const char* v) { s.*member = env_enabled(value_of(v)); };
}

// The file side can refuse text, and parse_bool's verdict is passed on as the result. A caller
// that names a variable must also pass its reader, because none is derived here.
Field boolean(const char* key, bool Settings::*member, const char* env = nullptr, FromEnv from_env = {}) {
    return record(
        key, [member](Settings& s, const std::string& t) { return parse_bool(t, s.*member); },
        [member](const Settings& s) { return std::string(s.*member ? "1" : "0"); }, env, std::move(from_env));
}

// The two sources follow different rules: the ini text goes through parse_bool, which can reject
// it, while the variable goes through env_enabled, which always decides on or off.
Field boolean_truthy(const char* key, bool Settings::*member, const char* env) {
    return boolean(key, member, env, truthy(member));
}

// The limits are captured by value in the parser, so each record carries its own range. Formatting
// does not check the range; code that sets the member directly must keep to it.
Field whole(const char* key, std::uint32_t Settings::*member, std::uint32_t min, std::uint32_t max,
            const char* env = nullptr, FromEnv from_env = {}) {
    return record(
        key, [member, min, max](Settings& s, const std::string& t) { return parse_uint(t, min, max, s.*member); },
        [member](const Settings& s) { return std::to_string(s.*member); }, env, std::move(from_env));
}

// The environment's whole-number rule: parse_uint's reading, and a value
// that does not read leaves the field.
Field whole_env(const char* key, std::uint32_t Settings::*member, std::uint32_t min, std::uint32_t max,
                const char* env) {
    // The result of parse_uint is dropped because an environment reader has no way to report a
    // refusal. The same limits go to both readers, so file and variable accept the same numbers.
    return whole(key, member, min, max, env,
                 [member, min, max](Settings& s, const char* v) { parse_uint(value_of(v), min, max, s.*member); });
}

// Takes no variable. Keys that have one go through real_env, which needs a fallback as well.
Field real(const char* key, float Settings::*member, float min, float max) {
    return record(
        key, [member, min, max](Settings& s, const std::string& t) { return parse_float(t, min, max, s.*member); },
        [member](const Settings& s) { return format_float(s.*member); });
}

// In contrast to whole_env, the result of env_float is assigned in every case, so the earlier
// value of the field does not survive. The fallback is a constant of the key, such as 0.15 for
// input.dead_zone, and not what the file held.
Field real_env(const char* key, float Settings::*member, float min, float max, const char* env, float fallback) {
    Field field = real(key, member, min, max);
    // env and from_env are set as a pair, since real() left both empty and a variable without a
    // reader could not be applied.
    field.env = env;
    field.from_env = [member, min, max, fallback](Settings& s, const char* v) {
        s.*member = env_float(value_of(v), fallback, min, max);
    };
    return field;
}

// The list is captured by reference and used long after this call returns, so it must have static
// lifetime. A temporary or local array would dangle inside the table.
template <typename E, std::size_t N>
Field named(const char* key, E Settings::*member, const std::array<Option<E>, N>& list, const char* env = nullptr,
            FromEnv from_env = {}) {
    return record(
        key, [member, &list](Settings& s, const std::string& t) { return parse_named(list, t, s.*member); },
        [member, &list](const Settings& s) { return format_named(list, s.*member); }, env, std::move(from_env));
}

// Takes any text, the empty one included, and so never refuses. A key that needs a rule replaces
// parse afterwards, as name() does.
Field text(const char* key, std::string Settings::*member, const char* env = nullptr) {
    Field field = record(
        key,
        [member](Settings& s, const std::string& t) {
            s.*member = t;
            return true;
        },
        [member](const Settings& s) { return s.*member; });
    if (env != nullptr) {
        field.env = env;
        field.from_env = [member](Settings& s, const char* v) { s.*member = std::string(value_of(v)); };
    }
    return field;
}

// The rules for text and number sit wholly in the format_look_piece and parse_look_piece pair, so
// no range is given here. With no variable attached, the environment cannot override these keys
// through the table.
Field look_piece(const char* key, std::int32_t Settings::*member) {
    return record(
        key, [member](Settings& s, const std::string& t) { return parse_look_piece(t, s.*member); },
        [member](const Settings& s) { return format_look_piece(s.*member); });
}

// The keys whose rules fit none of the shapes above.

Field internal_scale() {
    // Zero stands for "auto" in the field. whole() supplies the key and the variable, and its
    // parser and formatter are then replaced by ones that know the word. "auto" is stored as 0 and
    // written back as "auto", "3" is stored as 3 and written as "3", and a file holding "0" is
    // saved as "auto".
    Field field = whole("video.internal_scale", &Settings::internal_scale, 0, 8, "ZORVIK_INTERNAL_SCALE",
                        [](Settings& s, const char* v) {
                            if (value_of(v) == "auto") {
                                s.internal_scale = 0;
                            } else {
                                // Text that is neither "auto" nor a number in range leaves the
                                // scale as it was. The range 0 to 8 is repeated in the file parser
                                // below and in the call to whole(), so a new limit has to go into
                                // all three.
                                parse_uint(value_of(v), 0, 8, s.internal_scale);
                            }
                        });
    field.parse = [](Settings& s, const std::string& t) {
        if (t == "auto") {
            s.internal_scale = 0;
            return true;
        }
        return parse_uint(t, 0, 8, s.internal_scale);
    };
    // Without this replacement the file would get the bare 0 from whole(). Either form loads as
    // the same value.
    field.format = [](const Settings& s) {
        return s.internal_scale == 0 ? std::string("auto") : std::to_string(s.internal_scale);
    };
    return field;
}

// video.keep_aspect is the older form of video.aspect and shares its field.
Field keep_aspect() {
    // The old key knows two states. Any aspect other than stretch is written as "1", and "1" reads
    // back as original, so the newer key is needed to keep any further value.
    return record(
        "video.keep_aspect",
        [](Settings& s, const std::string& t) {
            // Parsed into a local first, so that rejected text leaves the aspect alone.
            bool keep = true;
            if (!parse_bool(t, keep)) return false;
            s.aspect = keep ? Aspect::original : Aspect::stretch;
            return true;
        },
        [](const Settings& s) { return std::string(s.aspect == Aspect::stretch ? "0" : "1"); });
}

// The file side takes just the words "south" and "east" and refuses the rest. The variable never
// refuses: "xbox" or "south" gives true, and all other text, the empty one included, gives false.
Field confirm() {
    return record(
        "input.confirm",
        [](Settings& s, const std::string& t) {
            if (t == "south") {
                s.confirm = true;
            } else if (t == "east") {
                s.confirm = false;
            } else {
                return false;
            }
            return true;
        },
        [](const Settings& s) { return std::string(s.confirm ? "south" : "east"); }, "ZORVIK_PAD_FACE",
        [](Settings& s, const char* v) { s.confirm = value_of(v) == "xbox" || value_of(v) == "south"; });
}

// The variable accepts a number or an on/off word. "120" gives 120, text that does not read as a
// number but counts as enabled gives 50, and other text gives 0.
Field chord_window() {
    return whole("input.chord_window", &Settings::chord_window, 0, 200, "ZORVIK_CHORD_WINDOW",
                 [](Settings& s, const char* v) {
                     // The number has to be tried first: "1" then means a window of 1, where the
                     // on/off rule would turn it into 50.
                     if (!parse_uint(value_of(v), 0, 200, s.chord_window)) {
                         s.chord_window = env_enabled(value_of(v)) ? 50 : 0;
                     }
                 });
}

// Stores the choice alone and copies no layout. Until settle_controls or choose_preset has run,
// the chosen preset and the active bindings may disagree.
Field preset() {
    return record(
        "input.preset",
        [](Settings& s, const std::string& t) {
            // The choice is parsed into an optional so that bad text cannot leave s.preset half
            // changed.
            std::optional<input::PresetChoice> choice = input::parse_choice(t);
            if (!choice) return false;
            s.preset = std::move(*choice);
            return true;
        },
        [](const Settings& s) { return input::format(s.preset); }, "ZORVIK_CONTROL_PRESET",
        [](Settings& s, const char* v) {
            // The variable is tried as a bare built-in id, then in the form the ini key uses, and
            // last as the plain name of a user preset. Since ids come first, a user preset named
            // like a built-in one is not reached by its bare name.
            const std::string_view value = value_of(v);
            if (const std::optional<input::Preset> built_in = input::preset_from_id(value)) {
                s.preset = input::PresetChoice{*built_in, true, {}};
            } else if (std::optional<input::PresetChoice> choice = input::parse_choice(value)) {
                s.preset = std::move(*choice);
            } else {
                // The name is taken without checking that such a preset exists. The built-in value
                // in front is a filler, because the false flag marks this as a user preset.
                s.preset = input::PresetChoice{input::Preset::default_, false, std::string(value)};
            }
        });
}

// The flag is part of the active layout and not a setting of its own, so choosing a preset, which
// copies a whole layout, replaces it too.
Field move_stick() {
    return record(
        "input.move_stick",
        [](Settings& s, const std::string& t) {
            if (t == "left") {
                s.layout.move_with_right_stick = false;
            } else if (t == "right") {
                s.layout.move_with_right_stick = true;
            } else {
                return false;
            }
            return true;
        },
        [](const Settings& s) { return std::string(s.layout.move_with_right_stick ? "right" : "left"); });
}

// Names from the list select that value; anything else leaves the field and
// says what the variable takes.
template <typename E, std::size_t N>
Field named_or_complain(const char* key, E Settings::*member, const std::array<Option<E>, N>& list,
                        const char* env, const char* complaint) {
    // Both the list and the complaint text are held without being copied, so both need static
    // lifetime. The message names the accepted words by hand and has to follow the list when that
    // changes.
    return named(key, member, list, env, [member, &list, complaint](Settings& s, const char* v) {
        if (!parse_named(list, value_of(v), s.*member)) std::cerr << complaint << '\n';
    });
}

// The file parser is replaced so that an empty value is refused and the name held before stays.
Field name() {
    Field field = text("input.name", &Settings::name, "ZORVIK_OSK_TEXT");
    field.parse = [](Settings& s, const std::string& t) {
        if (t.empty()) return false;
        s.name = t;
        return true;
    };
    return field;
}

// One key holds a comma-separated list. Empty pieces are dropped: "a,,b" gives "a" at position 0,
// nothing at 2 and "b" at 3, so the list is a, b.
Field recent() {
    return record(
        "network.recent",
        [](Settings& s, const std::string& t) {
            // Clearing first makes a second read replace the list instead of doubling it. An empty
            // value therefore yields an empty list.
            s.recent.clear();
            std::size_t start = 0;
            while (start <= t.size()) {
                std::size_t comma = t.find(',', start);
                if (comma == std::string::npos) comma = t.size();
                if (comma > start) s.recent.push_back(t.substr(start, comma - start));
                // Moves past the comma. In the last round comma equals the text's size, so start
                // becomes size + 1 and the loop ends.
                start = comma + 1;
            }
            return true;
        },
        [](const Settings& s) {
            // There is no escaping, so an entry must not contain a comma, or the next load would
            // split it in two.
            std::string joined;
            for (std::size_t i = 0; i < s.recent.size(); ++i) {
                if (i != 0) joined += ',';
                joined += s.recent[i];
            }
            return joined;
        });
}

// The numbers in the group comments below are positions in this table, counted from 1. Inserting a
// record shifts those after it.
std::vector<Field> build_fields() {
    using S = Settings;
    std::vector<Field> table;
    // One slot for each record pushed below. The number affects reallocation alone, so a stale one
    // would not change the result.
    table.reserve(88);

    // video. (1-18, 21), text. (19, 20, 22) and audio. (23, 24)
    table.push_back(internal_scale());
    table.push_back(whole("video.window_scale", &S::window_scale, 1, 4));
    table.push_back(boolean("video.fullscreen", &S::fullscreen));
    table.push_back(named("video.present_mode", &S::present_mode, present_mode_names));
    // Shares its field with the next record. If a file holds both keys and they are applied in
    // table order, video.aspect comes second and wins.
    table.push_back(keep_aspect());
    table.push_back(named("video.aspect", &S::aspect, aspect_names));
    table.push_back(boolean("video.sharp_screen", &S::sharp_screen));
    table.push_back(boolean("video.sharp_textures", &S::sharp_textures));
    table.push_back(boolean_truthy("video.texture_pack", &S::texture_pack, "ZORVIK_TEXTURE_PACK"));
    table.push_back(text("video.texture_pack_folder", &S::texture_pack_folder));
    // Asking for an unthrottled run is the whole meaning of the variable.
    table.push_back(boolean("video.unthrottled", &S::unthrottled, "ZORVIK_UNTHROTTLED",
                            [](Settings& s, const char*) { s.unthrottled = true; }));
    table.push_back(boolean_truthy("video.fast_loading", &S::fast_loading, "ZORVIK_FAST_LOADING"));
    table.push_back(named("video.fast_forward", &S::fast_forward, fast_forward_names, "ZORVIK_FAST_FORWARD",
                          [](Settings& s, const char* v) {
                              // The mode names go first because the on/off rule knows just hold
                              // and off: "toggle" can be had by name only.
                              if (!parse_named(fast_forward_names, value_of(v), s.fast_forward)) {
                                  s.fast_forward = env_enabled(value_of(v)) ? zorvik::fast_forward::Mode::hold
                                                                            : zorvik::fast_forward::Mode::off;
                              }
                          }));
    table.push_back(whole_env("video.fast_forward_speed", &S::fast_forward_speed, 2, 8, "ZORVIK_FAST_FORWARD_SPEED"));
    table.push_back(named("video.frame_rate", &S::frame_rate, frame_rate_names, "ZORVIK_FRAME_RATE",
                          [](Settings& s, const char* v) {
                              // An unknown rate selects 30 instead of leaving the field, so a
                              // mistyped variable overrides the rate from the file.
                              if (!parse_named(frame_rate_names, value_of(v), s.frame_rate)) {
                                  s.frame_rate = FrameRate::rate_30;
                              }
                          }));
    table.push_back(boolean_truthy("video.frame_rate_auto", &S::frame_rate_auto, "ZORVIK_FRAME_RATE_AUTO"));
    table.push_back(named("video.performance", &S::performance, perf_display_names, "ZORVIK_PERF",
                          [](Settings& s, const char* v) {
                              const std::string_view value = value_of(v);
                              // "log" has to be tested before the on/off rule, which could only
                              // answer overlay_log or off. The variable does not consult
                              // perf_display_names, so the names from that list belong to the
                              // file.
                              if (value == "log") {
                                  s.performance = PerfDisplay::log;
                              } else if (!value.empty() && env_enabled(value)) {
                                  s.performance = PerfDisplay::overlay_log;
                              } else {
                                  s.performance = PerfDisplay::off;
                              }
                          }));
    table.push_back(named("video.gpu_compat", &S::gpu_compat, gpu_compat_names, "ZORVIK_GPU_COMPAT",
                          [](Settings& s, const char* v) {
                              const std::string_view value = value_of(v);
                              // Names first, then a fixed set of yes and no words. Text matching
                              // neither leaves the setting alone, so the file's choice stands.
                              if (parse_named(gpu_compat_names, value, s.gpu_compat)) return;
                              if (value == "1" || value == "true" || value == "yes") {
                                  s.gpu_compat = GpuCompat::on;
                              } else if (value == "0" || value == "false" || value == "no") {
                                  s.gpu_compat = GpuCompat::off;
                              }
                          }));
    table.push_back(text("text.font", &S::font, "ZORVIK_FONT"));
    table.push_back(boolean_truthy("text.crisp", &S::crisp, "ZORVIK_CRISP_TEXT"));
    table.push_back(named("video.ui_textures", &S::ui_textures, ui_textures_names, "ZORVIK_UI_TEXTURES",
                          [](Settings& s, const char* v) {
                              // An unknown name turns the textures off, where video.gpu_compat
                              // would keep its earlier value.
                              if (!parse_named(ui_textures_names, value_of(v), s.ui_textures)) {
                                  s.ui_textures = UiTextures::off;
                              }
                          }));
    table.push_back(whole("text.weight", &S::weight, 0, 2));
    table.push_back(whole("audio.volume", &S::volume, 0, 100));
    table.push_back(boolean("audio.mute", &S::mute));

    // input. (25-35)
    table.push_back(confirm());
    // The last number is the fallback for the variable alone. The ini parser never sees it and
    // works with the limits 0 and 0.9.
    table.push_back(real_env("input.dead_zone", &S::dead_zone, 0.0f, 0.9f, "ZORVIK_PAD_DEADZONE", 0.15f));
    table.push_back(real_env("input.trigger", &S::trigger, 0.05f, 1.0f, "ZORVIK_PAD_TRIGGER", 0.25f));
    table.push_back(chord_window());
    table.push_back(preset());
    table.push_back(move_stick());
    table.push_back(named("input.right_stick", &S::right_stick, right_stick_names, "ZORVIK_PAD_RSTICK_DPAD",
                          [](Settings& s, const char* v) {
                              // The variable is a yes/no switch and picks between dpad and camera,
                              // so any further name in the list is reached through the file.
                              s.right_stick = env_enabled(value_of(v)) ? RightStick::dpad : RightStick::camera;
                          }));
    table.push_back(
        real_env("input.right_stick_zone", &S::right_stick_zone, 0.1f, 1.0f, "ZORVIK_PAD_RSTICK_ZONE", 0.5f));
    table.push_back(boolean_truthy("input.analog_camera", &S::analog_camera, "ZORVIK_ANALOG_CAMERA"));
    table.push_back(boolean_truthy("input.lock_on", &S::lock_on, "ZORVIK_LOCK_ON"));
    table.push_back(boolean("input.lock_on_marker", &S::lock_on_marker));

    // game. (36-44)
    table.push_back(boolean("game.monster_map", &S::monster_map));
    table.push_back(boolean("game.always_map", &S::always_map));
    table.push_back(boolean("game.restock", &S::restock));
    table.push_back(boolean("game.better_shop", &S::better_shop));
    table.push_back(boolean("game.key_quest_stars", &S::key_quest_stars));
    table.push_back(boolean("game.capture_skull", &S::capture_skull));
    table.push_back(boolean("game.loadouts", &S::loadouts));
    table.push_back(boolean("game.quest_skip", &S::quest_skip));
    table.push_back(boolean("game.xbox_prompts", &S::xbox_prompts));

    // input. (45-61)
    table.push_back(real_env("input.camera_speed", &S::camera_speed, 20.0f, 720.0f, "ZORVIK_CAMERA_SPEED", 190.0f));
    table.push_back(real_env("input.aim_speed", &S::aim_speed, 10.0f, 360.0f, "ZORVIK_AIM_SPEED", 90.0f));
    table.push_back(boolean("input.invert_camera_x", &S::invert_camera_x));
    table.push_back(boolean("input.invert_camera_y", &S::invert_camera_y));
    table.push_back(boolean_truthy("input.mouse", &S::mouse, "ZORVIK_MOUSE"));
    table.push_back(real_env("input.mouse_sensitivity", &S::mouse_sensitivity, 0.01f, 0.99f,
                             "ZORVIK_MOUSE_SENSITIVITY", 0.1f));
    table.push_back(boolean("input.touch_controls", &S::touch_controls));
    table.push_back(boolean("input.touch_dpad", &S::touch_dpad));
    table.push_back(real("input.touch_opacity", &S::touch_opacity, 0.1f, 1.0f));
    table.push_back(real("input.touch_size", &S::touch_size, 0.6f, 1.6f));
    table.push_back(real("input.touch_camera_speed", &S::touch_camera_speed, 30.0f, 720.0f));
    table.push_back(named_or_complain("input.touch_layout", &S::touch_layout, touch_layout_names,
                                      "ZORVIK_TOUCH_LAYOUT", "[settings] ZORVIK_TOUCH_LAYOUT: psp or action"));
    table.push_back(boolean("input.touch_haptics", &S::touch_haptics));
    table.push_back(boolean("input.invert_mouse_x", &S::invert_mouse_x));
    table.push_back(boolean("input.invert_mouse_y", &S::invert_mouse_y));
    table.push_back(named_or_complain("input.name_entry", &S::name_entry, name_entry_names, "ZORVIK_OSK_MODE",
                                      "[settings] ZORVIK_OSK_MODE: keyboard or fixed"));
    table.push_back(name());

    // network. (62-65), ui. (66, 67), network. (68-70)
    table.push_back(boolean_truthy("network.adhoc", &S::adhoc, "ZORVIK_ADHOC"));
    table.push_back(text("network.server", &S::server, "ZORVIK_ADHOC_SERVER"));
    table.push_back(text("network.nickname", &S::nickname, "ZORVIK_ADHOC_NICKNAME"));
    table.push_back(text("network.mac", &S::mac, "ZORVIK_ADHOC_MAC"));
    table.push_back(boolean_truthy("ui.menu_pause", &S::menu_pause, "ZORVIK_MENU_PAUSE"));
    table.push_back(
        boolean_truthy("ui.menu_pause_multiplayer", &S::menu_pause_multiplayer, "ZORVIK_MENU_PAUSE_MULTIPLAYER"));
    table.push_back(recent());
    // Ports below 1024 are the system ports, which on Unix-like systems usually need extra rights
    // to bind.
    table.push_back(whole_env("network.host_port", &S::host_port, 1024, 65534, "ZORVIK_ADHOC_HOST_PORT"));
    table.push_back(whole_env("network.port_offset", &S::port_offset, 0, 65535, "ZORVIK_ADHOC_PORT_OFFSET"));

    // look. (71-77)
    table.push_back(boolean_truthy("look.layered_armor", &S::layered_armor, "ZORVIK_LAYERED_ARMOR"));
    table.push_back(boolean("look.layered_all", &S::layered_all));
    table.push_back(look_piece("look.layered_chest", &S::layered_chest));
    table.push_back(look_piece("look.layered_arms", &S::layered_arms));
    table.push_back(look_piece("look.layered_waist", &S::layered_waist));
    table.push_back(look_piece("look.layered_legs", &S::layered_legs));
    table.push_back(look_piece("look.layered_head", &S::layered_head));

    // experimental. (78-80), ui. (81), saves. (82-86), ui. (87, 88)
    table.push_back(boolean_truthy("experimental.free_camera", &S::free_camera, "ZORVIK_FREE_CAMERA"));
    table.push_back(real_env("experimental.free_camera_speed", &S::free_camera_speed, 10.0f, 20000.0f,
                             "ZORVIK_FREE_CAMERA_SPEED", 400.0f));
    table.push_back(
        boolean_truthy("experimental.free_camera_hide_hud", &S::free_camera_hide_hud, "ZORVIK_FREE_CAMERA_HIDE_HUD"));
    table.push_back(boolean("ui.menu_hint_seen", &S::menu_hint_seen));
    table.push_back(boolean("saves.cloud_auto", &S::cloud_auto));
    table.push_back(text("saves.cloud_file", &S::cloud_file));
    table.push_back(boolean("saves.backup_timestamp", &S::backup_timestamp));
    table.push_back(boolean("saves.backup_reminder", &S::backup_reminder));
    table.push_back(text("saves.backup_reminded", &S::backup_reminded));
    table.push_back(text("ui.last_folder", &S::last_folder));
    table.push_back(text("ui.menu_tab", &S::menu_tab));
    return table;
}

// Each action has two keys, one for the keyboard side and one for the pad, and each touch element
// has one. With 3 actions and 2 elements that makes 8.
constexpr std::size_t generated_count = 2 * input::action_count + input::touch::element_count;

// The generated keys' texts; the records point into this array, which lives
// as long as the table.
const std::array<std::string, generated_count>& keys() {
    // Filled once, on the first call, and never changed or moved. The pointers from c_str() depend
    // on that, since a short string may keep its characters inside the object itself.
    static const std::array<std::string, generated_count> texts = [] {
        std::array<std::string, generated_count> made;
        std::size_t n = 0;
        // The order is part of a contract with build_all_fields, which walks the array with a
        // running index of its own. With 3 actions, places 0 to 2 are input.bind., 3 to 5
        // input.pad., and the touch keys start at 6.
        for (std::size_t a = 0; a < input::action_count; ++a) {
            made[n++] = "input.bind." + std::string(input::info(static_cast<input::Action>(a)).id);
        }
        for (std::size_t a = 0; a < input::action_count; ++a) {
            made[n++] = "input.pad." + std::string(input::info(static_cast<input::Action>(a)).id);
        }
        for (std::size_t e = 0; e < input::touch::element_count; ++e) {
            made[n++] = "input.touch_action." + std::string(input::touch::info(static_cast<input::touch::Element>(e)).id);
        }
        return made;
    }();
    return texts;
}

std::vector<Field> build_all_fields() {
    // Makes a copy, so the shorter table stays as it is. Calling fields() here also ensures that
    // table is built first.
    std::vector<Field> table = fields();
    table.reserve(table.size() + generated_count);
    // Must stay a reference. A local copy would be destroyed on return and leave the generated
    // records with dangling keys.
    const auto& texts = keys();
    std::size_t n = 0;
    // These loops have to run in the same order as those in keys(), or a key would be paired with
    // another action's binding. The closures capture the index by value, because they run long
    // after the loop variable is gone.
    for (std::size_t a = 0; a < input::action_count; ++a) {
        table.push_back(record(
            texts[n++].c_str(),
            [a](Settings& s, const std::string& t) { return input::parse(t, s.layout.keys[a]); },
            [a](const Settings& s) { return input::format(s.layout.keys[a]); }));
    }
    for (std::size_t a = 0; a < input::action_count; ++a) {
        table.push_back(record(
            texts[n++].c_str(),
            [a](Settings& s, const std::string& t) { return input::parse(t, s.layout.pad[a]); },
            [a](const Settings& s) { return input::format(s.layout.pad[a]); }));
    }
    // The element is captured in place of a raw index, since touch_actions is looked up by
    // element.
    for (std::size_t e = 0; e < input::touch::element_count; ++e) {
        const auto element = static_cast<input::touch::Element>(e);
        table.push_back(record(
            texts[n++].c_str(),
            [element](Settings& s, const std::string& t) { return input::touch::parse(t, s.touch_actions.at(element)); },
            [element](const Settings& s) { return input::touch::format(s.touch_actions.at(element)); }));
    }
    return table;
}

}  // namespace

// A function-local static is initialised once, even when threads race for the first call, and does
// not depend on the start-up order of other globals. The table never changes afterwards, so
// pointers to its records stay valid.
const std::vector<Field>& fields() {
    static const std::vector<Field> table = build_fields();
    return table;
}

// Begins with the records of fields() in the same order and continues with the generated ones.
// These are separate copies, so the address of a record in one table does not match the other.
const std::vector<Field>& all_fields() {
    static const std::vector<Field> table = build_all_fields();
    return table;
}

}  // namespace zorvik::settings
