// The PSP pad the game reads, made from the keyboard and mouse bindings, the
// driving gamepad's bindings, sticks and triggers, the touch controls and
// the input script's keys.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/input/input_code.h"
#include "profiles/zorvik/input/layout.h"
#include "profiles/zorvik/input/psp_buttons.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::gpu {
namespace {

// Presence alone counts: a variable set to "0" also switches its option on.
bool variable_set(const char* name) { return std::getenv(name) != nullptr; }

bool trace_pad() {
    static const bool on = variable_set("ZORVIK_TRACE_PAD");
    return on;
}

bool pad_at_flip() {
    static const bool on = variable_set("ZORVIK_PAD_AT_FLIP");
    return on;
}

// Read once per run. Text that does not start with a number gives 0, which leaves the automatic
// presses off.
std::uint64_t auto_confirm_period() {
    static const std::uint64_t n = [] {
        const char* text = std::getenv("ZORVIK_AUTO_CONFIRM");
        return text ? std::strtoull(text, nullptr, 10) : 0ull;
    }();
    return n;
}

float axis(SDL_Gamepad* pad, SDL_GamepadAxis which) {
    // The raw range is -32768 to 32767, so full negative deflection divides to just under -1 and
    // needs the clamp.
    return std::clamp(static_cast<float>(SDL_GetGamepadAxis(pad, which)) / 32767.0f, -1.0f, 1.0f);
}

}  // namespace

// Codes 769 to 794 are SDL's button numbers plus 769, and 801 and 802 are the left and right
// trigger. The codes between report not pressed, as does a null pad.
bool gamepad_code_down(SDL_Gamepad* pad, std::uint16_t code, const PadOptions& options) {
    if (!pad || code < 769 || code > 802) return false;
    // Confirm on the south button: the two face buttons change places for
    // every binding, so "circle" stays the confirm button.
    if (options.confirm_south && code == 769) code = 770;
    else if (options.confirm_south && code == 770) code = 769;
    if (code == 801 || code == 802) {
        const SDL_GamepadAxis trigger = code == 801 ? SDL_GAMEPAD_AXIS_LEFT_TRIGGER : SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
        // Strictly above the threshold: at 0.5, a raw value of 16383 is still up and 16384 is
        // down.
        return static_cast<float>(SDL_GetGamepadAxis(pad, trigger)) / 32767.0f > options.trigger;
    }
    if (code > 794) return false;
    return SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(code - 769));
}

const settings::Settings& VulkanRenderer::Impl::live_settings() const {
    return settings_record ? *settings_record : settings::current();
}

// Built anew from the live settings on each call, so a changed setting applies from the next
// sample.
PadOptions VulkanRenderer::Impl::pad_options() const {
    const settings::Settings& s = live_settings();
    PadOptions o;
    o.dead_zone = s.dead_zone;
    o.trigger = s.trigger;
    o.right_stick_zone = s.right_stick_zone;
    o.right_stick = static_cast<std::uint32_t>(s.right_stick);
    o.invert_camera_x = s.invert_camera_x;
    o.invert_camera_y = s.invert_camera_y;
    o.confirm_south = s.confirm;
    o.move_stick = s.layout.move_with_right_stick;
    o.trace = trace_pad();
    return o;
}

// Rescales what lies beyond the dead zone to the full range and keeps the direction. With a zone
// of 0.2, x 0.6 and y 0 give a strength of 0.5 and the bytes 191 and 128. Inside the zone the
// outputs are left untouched, so callers must set them beforehand.
void VulkanRenderer::Impl::stick_to_bytes(const PadOptions& options, float x, float y, std::uint8_t& out_x,
                                          std::uint8_t& out_y) {
    const float d = options.dead_zone;
    const float length = std::sqrt(x * x + y * y);
    // Also returns for a centred stick when the zone is 0, which keeps the division by length
    // below from dividing by zero.
    if (length <= d) return;
    const float s = std::min(1.0f, (length - d) / (1.0f - d)) / length;
    auto byte = [s](float component) {
        const int v = 128 + static_cast<int>(std::trunc(component * s * 127.0f));
        return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    };
    out_x = byte(x);
    out_y = byte(y);
}

bool VulkanRenderer::Impl::key_down(int scancode, bool keyboard) const {
    if (scancode < 1 || scancode > 511) return false;
    // Comes before the keyboard test, so scripted keys work even when the window has no input
    // focus.
    if (script_keys[static_cast<std::size_t>(scancode)]) return true;
    if (!keyboard) return false;
    int count = 0;
    const bool* keys = SDL_GetKeyboardState(&count);
    return keys && scancode < count && keys[scancode];
}

void VulkanRenderer::Impl::trace_chord_events(const char* device, const input::Resolver& resolver) const {
    // Checked first so that no text is built while tracing is off.
    if (!trace_pad()) return;
    for (const input::Resolver::Event& e : resolver.events()) {
        std::string line = "[chord] " + std::to_string(e.time) + " ms " + device + " " +
                           std::string(input::name(e.kind)) + " ";
        bool first = true;
        for (const std::uint16_t code : e.chord.held()) {
            if (!first) line += " + ";
            line += input::name(code);
            first = false;
        }
        if (e.kind == input::Resolver::EventKind::pressed || e.kind == input::Resolver::EventKind::waiting) {
            line += " (last input down " + std::to_string(e.age) + " ms before)";
        }
        log_line(line);
    }
}

// Runs the key and mouse chords and the gamepad chords through separate resolvers, leaving the
// results in key_state, pad_state and lead_request for sample_pad.
void VulkanRenderer::Impl::resolve_bindings(bool keyboard) {
    const settings::Settings& s = live_settings();
    const std::uint64_t now = pad_clock ? pad_clock() : SDL_GetTicks();
    const std::uint32_t window = s.chord_window;

    const input::Table keys = input::table(s.layout, false);
    const input::IsDown key_test = [this, keyboard](std::uint16_t code) {
        // Codes 513 to 517 test bits 1 to 5 of mouse_buttons, so 513 reads bit 1 and bit 0 is
        // unused. They count only while the pointer is captured.
        if (code >= 513 && code <= 517) return pointer_captured && (mouse_buttons >> (code - 512) & 1u) != 0;
        return key_down(code, keyboard);
    };
    key_state = key_resolver.update(keys, key_test, now, window, {});
    trace_chord_events("keys", key_resolver);
    // Assigned here and only added to for the gamepad below, so a request does not carry over from
    // the previous sample.
    lead_request = input::lead_requested(keys, key_resolver.targets());

    if (gamepad) {
        const PadOptions options = pad_options();
        const input::Table pads = input::table(s.layout, true);
        const input::IsDown pad_test = [this, &options](std::uint16_t code) {
            return gamepad_code_down(gamepad, code, options);
        };
        // Both stick buttons together, and Back with the right stick while
        // the free camera may be toggled, belong to the host.
        const std::array<input::Chord, 2> reserved{input::chord(776, 777), input::chord(773, 777)};
        // The order in the array matters: the stick-button pair is reserved in both cases, the
        // second chord only with the free camera setting on.
        const std::size_t reserved_count = s.free_camera ? 2 : 1;
        pad_state = pad_resolver.update(pads, pad_test, now, window,
                                        std::span<const input::Chord>(reserved.data(), reserved_count));
        trace_chord_events("pad", pad_resolver);
        lead_request |= input::lead_requested(pads, pad_resolver.targets());
    } else {
        // Without a gamepad its last chords and state must go, or a button held while it was
        // unplugged would stay pressed.
        pad_resolver.reset();
        pad_state = {};
    }
}

void VulkanRenderer::Impl::sample_pad(bool keyboard) {
    // Runs before the early return, so the resolvers keep following the inputs while the game gets
    // none.
    resolve_bindings(keyboard);
    // pad_resync is not touched on this path, so a pending one waits for the first sample that
    // reaches the game.
    if (!game_input || free_camera) {
        pad = PadState{};
        lead_in.reset();
        return;
    }
    const PadOptions options = pad_options();
    std::uint32_t buttons = key_state.buttons;
    std::int32_t x = key_state.stick_x;
    std::int32_t y = key_state.stick_y;
    bool fast_forward_held = key_state.fast_forward;
    std::uint8_t rx = 128;
    std::uint8_t ry = 128;

    // Mode 1 turns camera movement into direction buttons and mode 0 into the right stick's bytes,
    // where 128 is the centre. With other values camera input is dropped.
    if (options.right_stick == 1) {
        if (key_state.camera_x < 0) buttons |= input::button_left;
        if (key_state.camera_x > 0) buttons |= input::button_right;
        if (key_state.camera_y < 0) buttons |= input::button_up;
        if (key_state.camera_y > 0) buttons |= input::button_down;
    } else if (options.right_stick == 0) {
        rx = static_cast<std::uint8_t>(128 + key_state.camera_x);
        ry = static_cast<std::uint8_t>(128 + key_state.camera_y);
    }

    if (gamepad) {
        buttons |= pad_state.buttons;
        fast_forward_held = fast_forward_held || pad_state.fast_forward;
        // Stick values are summed as signed offsets from the centre, so opposite inputs cancel
        // out; 128 is added back at the end.
        x += pad_state.stick_x;
        y += pad_state.stick_y;
        const bool camera_left = options.move_stick;
        // With move_stick on, the two sticks trade roles: the left one drives the camera here and
        // the right one the movement below.
        const float camera_stick_x = axis(gamepad, camera_left ? SDL_GAMEPAD_AXIS_LEFTX : SDL_GAMEPAD_AXIS_RIGHTX);
        const float camera_stick_y = axis(gamepad, camera_left ? SDL_GAMEPAD_AXIS_LEFTY : SDL_GAMEPAD_AXIS_RIGHTY);
        // Bound camera inputs are scaled from 127 to 1 and added to the stick: a stick at 0.5 plus
        // a binding at 127 makes 1.5, clamped to 1.
        float cx = std::clamp(camera_stick_x + static_cast<float>(pad_state.camera_x) / 127.0f, -1.0f, 1.0f);
        float cy = std::clamp(camera_stick_y + static_cast<float>(pad_state.camera_y) / 127.0f, -1.0f, 1.0f);
        if (options.right_stick == 1) {
            const float zone = options.right_stick_zone;
            if (cx < -zone) buttons |= input::button_left;
            if (cx > zone) buttons |= input::button_right;
            if (cy < -zone) buttons |= input::button_up;
            if (cy > zone) buttons |= input::button_down;
        } else if (options.right_stick == 0) {
            if (options.invert_camera_x) cx = -cx;
            if (options.invert_camera_y) cy = -cy;
            // Inside the dead zone the keyboard's camera keys keep their value.
            stick_to_bytes(options, cx, cy, rx, ry);
        }
        // Preset to the centre because stick_to_bytes writes nothing inside the dead zone; the
        // stick then adds 0 to x and y.
        std::uint8_t mx = 128;
        std::uint8_t my = 128;
        stick_to_bytes(options, axis(gamepad, camera_left ? SDL_GAMEPAD_AXIS_RIGHTX : SDL_GAMEPAD_AXIS_LEFTX),
                       axis(gamepad, camera_left ? SDL_GAMEPAD_AXIS_RIGHTY : SDL_GAMEPAD_AXIS_LEFTY), mx, my);
        x += mx - 128;
        y += my - 128;
    }

    if (touch_active) {
        const bool action = live_settings().touch_layout == settings::TouchLayout::action;
        const std::uint64_t now = pad_clock ? pad_clock() : SDL_GetTicks();
        // The action scheme is given the time, taken from the same clock choice that
        // resolve_bindings uses.
        buttons |= action ? action_controls.buttons(now) : touch_controls.buttons();
        const input::touch::Point stick = action ? action_controls.stick() : touch_controls.stick();
        x += static_cast<std::int32_t>(std::lround(stick.x * 127.0f));
        y += static_cast<std::int32_t>(std::lround(stick.y * 127.0f));
    }

    // True when the call came through VulkanRenderer::sample_pad, or for every sample when
    // ZORVIK_PAD_AT_FLIP is set.
    const bool counted = counted_read || pad_at_flip();
    buttons = lead_in.apply(buttons, lead_request, counted);
    // Several devices can push the same way: a key at 127 plus a stick at 127 gives 382, held to
    // 255.
    const auto lx = static_cast<std::uint8_t>(std::clamp(x + 128, 0, 255));
    const auto ly = static_cast<std::uint8_t>(std::clamp(y + 128, 0, 255));

    // Presses the button for the first eighth of each period: with 80, on frames 0 to 9 of every
    // 80. Below 8 the eighth rounds down to 0 and it is never pressed.
    if (const std::uint64_t n = auto_confirm_period(); n != 0 && frames_presented % n < n / 8) {
        buttons |= input::button_circle;
    }

    // Buttons held when the pointer was captured (or input came back) wait
    // until they are let go once, so a click or key meant for a menu does
    // not reach the game.
    if (pad_resync) {
        suppressed_buttons = buttons;
        pad_resync = false;
    }
    // Taken before masking, so a suppressed button is freed in the first sample where it is up,
    // and its next press reaches the game. Buttons that were not held at the resync pass at once.
    const std::uint32_t raw = buttons;
    buttons &= ~suppressed_buttons;
    suppressed_buttons &= raw;

    const PadState next{buttons, lx, ly, rx, ry, fast_forward_held};
    // Compares with the previous sample, so it must come before pad is replaced. A change of fast
    // forward alone is not logged.
    if (options.trace && (next.buttons != pad.buttons || next.lx != pad.lx || next.ly != pad.ly ||
                          next.rx != pad.rx || next.ry != pad.ry)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", next.buttons);
        log_line("[pad] buttons 0x" + std::string(hex) + " analog " + std::to_string(next.lx) + "," +
                 std::to_string(next.ly) + " right " + std::to_string(next.rx) + "," + std::to_string(next.ry));
    }
    pad = next;
}

void VulkanRenderer::sample_pad() {
    if (!impl_ || !impl_->window) return;
    Impl& r = *impl_;
    if (!r.gamepads_scanned) r.scan_gamepads();
    // Brings SDL's keyboard and gamepad state up to date before it is read.
    SDL_PumpEvents();
    // Set only around this call, so the inner sample_pad can tell such a read from its other
    // calls.
    r.counted_read = true;
    // Without input focus the physical keyboard is ignored; gamepad, touch and scripted keys still
    // count.
    r.sample_pad((SDL_GetWindowFlags(r.window) & SDL_WINDOW_INPUT_FOCUS) != 0);
    r.counted_read = false;
}

// Returns the last sample without taking a new one.
PadState VulkanRenderer::pad() const { return impl_ ? impl_->pad : PadState{}; }

}  // namespace zorvik::gpu
