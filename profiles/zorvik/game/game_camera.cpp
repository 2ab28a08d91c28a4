/*
 * Turns and tilts the game's field camera by editing guest memory once per frame.
 * game_camera_frame counts the frame and runs the yaw step, which itself runs the tilt step, then
 * does the lock-on work and the upkeep of the rotation hook. A yaw turn spans two frames: one
 * writes a shifted target and picks a button to show the game, the next checks what the game did
 * with them. Yaw, tilt and hook share one CameraState, so the button from zorvik_turn_buttons
 * belongs to the latest game_camera_frame call.
 */
#include "profiles/zorvik/game/game_camera.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "profiles/zorvik/game/camera_motion.h"
#include "profiles/zorvik/game/camera_traces.h"
#include "profiles/zorvik/game/game_camera_state.h"
#include "profiles/zorvik/game/lock_on.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::camera {

namespace detail {

CameraState& camera_state() {
    static CameraState s;
    return s;
}

bool analog_active() {
    const settings::Settings& s = settings::current();
    return s.analog_camera && s.right_stick == settings::RightStick::camera;
}

// True if the hook ran in this frame or the one before: a hook_frame of 41 still counts at frame
// 42, but not at 43.
bool hook_ran_recently(const HookState& hook) {
    return hook.hook_frame != 0 && hook.hook_frame + 1 >= hook.frame;
}

// Ends the motion only. The registration, the helper and the frame counters stay, so the hook can
// start driving again later.
void clear_hook_motion(HookState& hook) {
    hook.driving = false;
    hook.aiming = false;
    hook.anchored = false;
    hook.yaw_carry = 0.0f;
    hook.pointer_x = hook.pointer_y = 0.0f;
    hook.pointer_x_idle = hook.pointer_y_idle = 0;
}

}  // namespace detail

namespace {

using detail::camera_state;

// Yaw is a 16-bit angle, so a full turn is 65536 units and 65536 / 360 = 182.04.
constexpr float units_per_degree = 182.04445f;
constexpr float degrees_per_radian = 57.29578f;
// How far the game moves the target yaw per frame for a turn button, about 6.3 degrees. If it
// differed from the game's own step, zorvik_yaw_frame would take every turn for a refused one and
// undo it.
constexpr int game_turn_step = 1150;
constexpr float lowest_pitch = -17.0f;
constexpr float highest_pitch = 65.0f;
constexpr float orbit_radius = 500.0f;
constexpr float look_at_height = 175.0f;
constexpr std::uint32_t preset_size = 32;
// Index 0 lives in slot 5 and indices 1 to 4 in the slots of their own number, so the table must
// be readable through slot 5.
constexpr std::uint32_t preset_slots = 6;
// The camera's fields from the preset index word up to its buttons.
constexpr std::uint32_t camera_span_start = preset_index_address;
constexpr std::uint32_t camera_span_size = camera_buttons_field + 2 - preset_index_address;

float load_float(const kestle::GuestMemory& memory, std::uint32_t address) {
    return std::bit_cast<float>(memory.load32(address));
}

bool camera_readable(const kestle::GuestMemory& memory) {
    return memory.contains(camera_span_start, camera_span_size);
}

bool table_readable(const kestle::GuestMemory& memory, std::uint32_t table) {
    return memory.contains(table, preset_slots * preset_size);
}

// Puts the original preset back once the analog camera is off. It writes only while the camera
// still points at the table the copies came from; otherwise the change is just forgotten, as the
// copies do not belong to another table.
void restore_tilted_preset(kestle::GuestMemory& memory) {
    detail::PitchState& p = camera_state().pitch;
    if (p.saved_valid && p.modified && camera_readable(memory) && memory.load32(preset_table_field) == p.table &&
        table_readable(memory, p.table)) {
        zorvik_write_preset(memory, zorvik_preset_address(p.table, p.saved_index), p.saved[p.saved_index]);
    }
    p.modified = false;
}

void zorvik_yaw_frame(kestle::Runtime& runtime) {
    kestle::GuestMemory& memory = runtime.memory();
    detail::YawState& y = camera_state().yaw;
    const bool readable = camera_readable(memory);
    if (y.pending && readable) {
        // The game moves the target by its own step while it sees the button;
        // anything else means it did not take that step (take our extra back)
        // or turned the other way (use the other button from now on).
        const std::uint16_t target = memory.load16(target_yaw_field);
        // The 16-bit subtraction wraps, so a step across zero still compares right: 500 - 64886
        // gives 1150.
        const int d = static_cast<std::int16_t>(static_cast<std::uint16_t>(target - y.written));
        if (d != y.expected_step) {
            // If the game left a written 214 alone and the excess was -786, this brings the target
            // back to 1000, where it stood before the turn.
            memory.store16(target_yaw_field, static_cast<std::uint16_t>(target - y.excess));
            memory.store16(filtered_yaw_field,
                           static_cast<std::uint16_t>(memory.load16(filtered_yaw_field) - y.excess / 4));
            if (d == -y.expected_step) y.sense = !y.sense;
        }
    }
    y.pending = false;
    y.previous_button = y.button;
    y.button = 0;

    float turn_x = 0.0f;
    if (!detail::analog_active()) {
        camera_state().hook.yaw_carry = 0.0f;
        y.carry = 0.0f;
        restore_tilted_preset(memory);
    } else {
        // The tilt step runs even when the camera is unreadable, because that is how it learns to
        // drop its saved presets.
        const Turn turn = take();
        zorvik_pitch_frame(memory, turn.y);
        turn_x = turn.x;
    }
    if (!readable) return;

    const std::uint16_t target = memory.load16(target_yaw_field);
    int c = 0;
    bool steered = false;
    if (settings::current().lock_on && lock_on_wanted() && zorvik_follow_camera(memory)) {
        const std::uint32_t buttons = memory.load16(camera_buttons_field);
        LockOnCamera cam;
        cam.camera = game_camera_address;
        cam.yaw = target;
        cam.x = load_float(memory, game_camera_address + 0x10);
        cam.y = load_float(memory, game_camera_address + 0x14);
        cam.z = load_float(memory, game_camera_address + 0x18);
        cam.turn = turn_x;
        // The button shown last frame is masked out, so our own LEFT or RIGHT does not pass for a
        // command from the player.
        cam.command = ((buttons & ~y.previous_button) & 0xA0) != 0;
        cam.fixed_pitch = true;
        if (const std::optional<LockOnAim> aim = lock_on_update(memory, cam)) {
            // Lock-on names an absolute yaw, so the turn is the short way there and no fraction is
            // carried. Without an aim, the gathered turn is used below.
            c = zorvik_angle_difference(aim->yaw, target);
            y.carry = 0.0f;
            steered = true;
        }
    }
    if (!steered) {
        if (turn_x == 0.0f) return;
        // A positive turn, to the right, lowers the yaw.
        const float v = y.carry - turn_x * units_per_degree;
        // Only whole units can be stored; the rest waits for the next turn. A turn of 1 degree
        // gives v = -182.04, so c is -182 and about -0.04 is carried.
        c = static_cast<int>(std::trunc(v));
        y.carry = v - static_cast<float>(c);
    }
    if (c == 0) return;
    // While sense is false, a negative c, which is a turn to the right, shows RIGHT. Once the game
    // was seen to step the other way, the buttons swap.
    y.button = ((c < 0) == y.sense) ? button_left : button_right;
    y.expected_step = c < 0 ? -game_turn_step : game_turn_step;
    y.excess = c - y.expected_step;
    // The game adds its own step afterwards, so the target is moved by the difference only. For a
    // target of 1000 and c = 364, the excess is 364 - 1150 = -786, 214 is written, and the game's
    // step ends at 1364.
    y.written = static_cast<std::uint16_t>(target + y.excess);
    memory.store16(target_yaw_field, y.written);
    y.pending = true;
}

}  // namespace

// Signed shortest way from b to a across the wrap: 100 and 65500 give 136. Exactly half a turn
// comes out as -32768.
std::int16_t zorvik_angle_difference(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

std::uint32_t zorvik_preset_address(std::uint32_t table, std::uint32_t index) {
    return table + (index == 0 ? 5 : index) * preset_size;
}

// True only if the preset in use is the one that the index and the table lead to. The pitch code
// relies on this for an index of 0 to 4.
bool zorvik_follow_camera(const kestle::GuestMemory& memory) {
    if (!camera_readable(memory)) return false;
    const std::uint32_t index = memory.load32(preset_index_address);
    const std::uint32_t table = memory.load32(preset_table_field);
    if (index > 4 || table < 0x08800000 || table > 0x09FFFEFF) return false;
    return zorvik_preset_address(table, index) == memory.load32(preset_in_use_field);
}

Preset zorvik_read_preset(const kestle::GuestMemory& memory, std::uint32_t address) {
    Preset p{};
    for (std::uint32_t i = 0; i < p.size(); ++i) p[i] = load_float(memory, address + i * 4);
    return p;
}

void zorvik_write_preset(kestle::GuestMemory& memory, std::uint32_t address, const Preset& preset) {
    for (std::uint32_t i = 0; i < preset.size(); ++i) {
        memory.store32(address + i * 4, std::bit_cast<std::uint32_t>(preset[i]));
    }
}

// Height of the eye over the look-at point against its distance, as degrees. A preset tilted to 30
// degrees has 425 and 175 as heights and 433 as distance, and atan2(250, 433) gives the 30 back.
float zorvik_preset_angle(const Preset& p) {
    return std::clamp(std::atan2(p[1] - p[4], std::max(1.0f, p[2])) * degrees_per_radian, lowest_pitch,
                      highest_pitch);
}

void zorvik_pitch_frame(kestle::GuestMemory& memory, float dy) {
    detail::PitchState& p = camera_state().pitch;
    // The copies are dropped without writing them back, since the table may hold something else by
    // now. They are read afresh when the follow camera returns.
    if (!zorvik_follow_camera(memory)) {
        p.saved_valid = false;
        p.modified = false;
        return;
    }
    const std::uint32_t table = memory.load32(preset_table_field);
    const std::uint32_t index = memory.load32(preset_index_address);
    if (!table_readable(memory, table)) return;
    // The copies must be taken before the first tilt of a table, or a tilted preset would be kept
    // as the original.
    if (!p.saved_valid || p.table != table) {
        for (std::uint32_t i = 0; i < p.saved.size(); ++i) {
            p.saved[i] = zorvik_read_preset(memory, zorvik_preset_address(table, i));
        }
        p.table = table;
        p.saved_valid = true;
        p.modified = false;
        p.saved_index = index;
        p.angle = zorvik_preset_angle(p.saved[index]);
    }
    // The game switched presets: the one left behind gets its original values back, and the tilt
    // starts over from the new one's own angle.
    if (index != p.saved_index) {
        if (p.modified) {
            zorvik_write_preset(memory, zorvik_preset_address(table, p.saved_index), p.saved[p.saved_index]);
        }
        p.modified = false;
        p.saved_index = index;
        p.angle = zorvik_preset_angle(p.saved[index]);
    }
    if (dy == 0.0f) return;
    p.angle = std::clamp(p.angle + dy * 0.5f, lowest_pitch, highest_pitch);
    const float radians = p.angle / degrees_per_radian;
    // Starts from the saved copy, so entries not set below keep the game's values and repeated
    // tilts do not add up errors.
    Preset tilted = p.saved[index];
    tilted[1] = std::sin(radians) * orbit_radius + look_at_height;
    tilted[2] = std::cos(radians) * orbit_radius;
    tilted[4] = look_at_height;
    tilted[6] = 80.0f;
    zorvik_write_preset(memory, zorvik_preset_address(table, index), tilted);
    p.modified = true;
}

void game_camera_frame(kestle::Runtime& runtime) {
    detail::CameraState& s = camera_state();
    detail::HookState& hook = s.hook;
    ++hook.frame;
    zorvik_yaw_frame(runtime);
    if (std::ostream* modes = detail::camera_modes_trace()) {
        detail::trace_flip(*modes, runtime.memory(), hook.frame, hook.camera_seen);
    }
    detail::settle_aim_anticipation(runtime.memory());
    if (!settings::current().lock_on) lock_on_release(nullptr);
    lock_on_frame(runtime.memory());
    // Registered once, and only when the analog camera is first wanted; until then the game's own
    // helper stays in place.
    if (hook.prepared && !hook.registered && detail::analog_active()) {
        runtime.register_function(rotation_helper_address, detail::camera_rotation_hook, "zorvik_camera_rotation");
        hook.registered = true;
    }
    // This must come before hook_drives is worked out, or a hook that stopped running would still
    // count as driving.
    if (!detail::hook_ran_recently(hook)) detail::clear_hook_motion(hook);
    if (!hook.registered || !detail::analog_active()) {
        hook.anchored = false;
        hook.yaw_carry = 0.0f;
    }
    const bool hook_drives = hook.registered && (detail::analog_active() || lock_on_status().locked) && hook.driving;
    if (!hook_drives) discard();
}

// Clears prepared and registered as well, so the hook is not registered again until it has been
// prepared anew. Guest memory is not touched.
void game_camera_reset() { camera_state() = detail::CameraState{}; }

float game_camera_degrees_per_second() {
    const settings::Settings& s = settings::current();
    return camera_state().hook.aiming ? s.aim_speed : s.camera_speed;
}

std::uint32_t zorvik_turn_buttons() { return camera_state().yaw.button; }

bool game_camera_driving() {
    const detail::HookState& h = camera_state().hook;
    return h.registered && (detail::analog_active() || lock_on_status().locked) && h.driving;
}

bool game_camera_aim_boost() {
    const detail::HookState& h = camera_state().hook;
    return h.registered && detail::analog_active() && h.aiming && detail::hook_ran_recently(h);
}

// Gives 0 while the hook handles the turn itself. Otherwise the two peeked motions are summed and
// must reach 0.5 either way: 0.3 and 0.3 give 1, while 0.3 and -0.1 give 0.
int game_camera_mouse_stock_turn() {
    const detail::HookState& h = camera_state().hook;
    if (h.registered) {
        const bool analog = detail::analog_active();
        if (analog && h.driving) return 0;
        if (!analog && lock_on_status().locked && h.driving) return 0;
        if (analog && h.aiming && detail::hook_ran_recently(h)) return 0;
    }
    const float x = peek(3).x + peek(2).x;
    if (x >= 0.5f) return 1;
    if (x <= -0.5f) return -1;
    return 0;
}

}  // namespace zorvik::camera
