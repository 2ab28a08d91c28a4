// The layer's event filter: what the interface takes from the event stream
// before the game sees it.
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <SDL3/SDL.h>

#include "platform/text_helpers.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"

namespace zorvik::ui {

namespace {

// Keys, mouse buttons and pad buttons share one 16-bit code space. SDL scancodes stay below 512,
// mouse buttons 1 to 5 become 513 to 517, and pad buttons count up from 769, which makes South 769
// and East 770, the two values of pad_back_button.
constexpr std::uint16_t mouse_base = 512;
constexpr std::uint16_t pad_base = 769;
constexpr std::uint16_t left_trigger_code = 801;
constexpr std::uint16_t right_trigger_code = 802;

// SDL also reports touches as mouse events under a reserved mouse id; this tells them from a real
// mouse.
bool from_touch_mouse(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP: return e.button.which == SDL_TOUCH_MOUSEID;
        case SDL_EVENT_MOUSE_MOTION: return e.motion.which == SDL_TOUCH_MOUSEID;
        default: return false;
    }
}

// The event names one stick, so the state of the other is asked from the same pad. A pad that is
// not open counts as not held.
bool other_stick_held(const SDL_GamepadButtonEvent& b) {
    const SDL_GamepadButton other =
        b.button == SDL_GAMEPAD_BUTTON_LEFT_STICK ? SDL_GAMEPAD_BUTTON_RIGHT_STICK : SDL_GAMEPAD_BUTTON_LEFT_STICK;
    SDL_Gamepad* pad = SDL_GetGamepadFromID(b.which);
    return pad && SDL_GetGamepadButton(pad, other);
}

}  // namespace

// Chat typing while the game runs; true when the event was handled here.
bool Layer::handle_chat_event(const SDL_Event& e, bool& consumed) {
    // Chat applies while the game has the input and capture while the interface has it, so the two
    // handlers never compete for an event.
    if (!chat_typing_ || interactive_) return false;
    if (e.type == SDL_EVENT_KEY_DOWN) {
        const SDL_Scancode code = e.key.scancode;
        if (code == SDL_SCANCODE_BACKSPACE) {
            // Removing one byte removes one character, because the text input branch admits
            // printable ASCII alone.
            if (!chat_text_.empty()) chat_text_.pop_back();
        } else if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && !e.key.repeat) {
            // Copied before end_chat_typing, which clears chat_text_. An empty text sends no line
            // and just closes the chat.
            if (!chat_text_.empty()) chat_line_ = chat_text_;
            end_chat_typing();
        } else if ((code == SDL_SCANCODE_ESCAPE || code == SDL_SCANCODE_PAGEUP || code == SDL_SCANCODE_PAGEDOWN) &&
                   !e.key.repeat) {
            end_chat_typing();
        }
        consumed = true;
        return true;
    }
    // Releases are kept from the game as well, including those of keys pressed before typing
    // began.
    if (e.type == SDL_EVENT_KEY_UP) {
        consumed = true;
        return true;
    }
    if (e.type == SDL_EVENT_TEXT_INPUT) {
        // Chat lines travel as plain ASCII; anything else is dropped.
        for (const char* p = e.text.text; p && *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 32 && c <= 126 && chat_text_.size() < 63) chat_text_.push_back(static_cast<char>(c));
        }
        consumed = true;
        return true;
    }
    return false;
}

// Returns true when the capture dealt with the event; false lets handle_event treat it as usual.
// Esc cancels either kind of capture and so can never be part of a binding.
bool Layer::handle_capture_event(const SDL_Event& e, TimePoint at, bool& consumed) {
    if (!capturing_ || !interactive_) return false;
    if (e.type == SDL_EVENT_KEY_DOWN && e.key.scancode == SDL_SCANCODE_ESCAPE && !e.key.repeat) {
        finish_capture(true);
        consumed = true;
        return true;
    }
    if (e.type == SDL_EVENT_FINGER_DOWN || (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && from_touch_mouse(e))) {
        finish_capture(true);
        // The rest of this touch is swallowed by handle_event, or the tap that cancelled the
        // capture could also press a widget under the finger.
        swallow_touch_ = true;
        consumed = true;
        return true;
    }
    if (capture_kind_ == Capture::Pad) {
        switch (e.type) {
            case SDL_EVENT_KEY_DOWN:
            case SDL_EVENT_KEY_UP: consumed = true; return true;
            case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
                const int axis = e.gaxis.axis;
                if (axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) {
                    const int side = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? 0 : 1;
                    // Triggers are axes, so they are turned into presses by a threshold. With a
                    // setting of 0.5, a value of 16384 counts as pressed and 16383 does not.
                    // trigger_down_ keeps the last state, so a stream of motion events adds or
                    // removes the code once per crossing.
                    const bool pressed = float(e.gaxis.value) / 32767.0f > settings::current().trigger;
                    const std::uint16_t code = side == 0 ? left_trigger_code : right_trigger_code;
                    if (pressed && !trigger_down_[side]) {
                        trigger_down_[side] = true;
                        add_capture_code(code, at);
                    } else if (!pressed && trigger_down_[side]) {
                        trigger_down_[side] = false;
                        remove_capture_code(code);
                    }
                }
                // Stick motion is consumed too, though it adds no code.
                consumed = true;
                return true;
            }
            case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
                pad_button_time_ = at;
                device_ = InputDevice::Gamepad;
                add_capture_code(static_cast<std::uint16_t>(pad_base + e.gbutton.button), at);
                consumed = true;
                return true;
            case SDL_EVENT_GAMEPAD_BUTTON_UP:
                remove_capture_code(static_cast<std::uint16_t>(pad_base + e.gbutton.button));
                consumed = true;
                return true;
            default: return false;
        }
    }
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
            if (!e.key.repeat) add_capture_code(static_cast<std::uint16_t>(e.key.scancode), at);
            consumed = true;
            return true;
        case SDL_EVENT_KEY_UP:
            // A release the capture does not know, such as that of the key that started it, goes
            // on to the normal path so that ImGui does not keep the key down.
            if (remove_capture_code(static_cast<std::uint16_t>(e.key.scancode))) {
                consumed = true;
                return true;
            }
            return false;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            if (e.button.button >= 1 && e.button.button <= 5) {
                add_capture_code(static_cast<std::uint16_t>(mouse_base + e.button.button), at);
                consumed = true;
                return true;
            }
            return false;
        case SDL_EVENT_MOUSE_BUTTON_UP:
            if (remove_capture_code(static_cast<std::uint16_t>(mouse_base + e.button.button))) {
                consumed = true;
                return true;
            }
            return false;
        // A pad button during a key capture cancels it. Noting the time lets resolve_escape
        // recognise an Esc that the same press may produce.
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            pad_button_time_ = at;
            device_ = InputDevice::Gamepad;
            finish_capture(true);
            consumed = true;
            return true;
        default: return false;
    }
}

// The renderer's event hook: true keeps the event from the game, false passes it on. Chat and
// capture come first because they claim keys, such as Esc, that mean something else below.
bool Layer::handle_event(const SDL_Event& e) {
    const TimePoint at = now();
    bool consumed = false;
    if (handle_chat_event(e, consumed)) return consumed;
    if (handle_capture_event(e, at, consumed)) return consumed;
    if (swallow_touch_) {
        if (e.type == SDL_EVENT_FINGER_UP || (e.type == SDL_EVENT_MOUSE_BUTTON_UP && from_touch_mouse(e))) {
            swallow_touch_ = false;
        }
        if (from_touch_mouse(e) || e.type == SDL_EVENT_FINGER_UP || e.type == SDL_EVENT_FINGER_MOTION) return true;
    }
    switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED: closed_ = true; break;
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            // While the game runs, Page Up and Page Down become chat keys 1 and 2 for
            // take_chat_key. Repeats and releases are consumed without a new key, and a second
            // press before the poll replaces the first.
            if (!interactive_ && (e.key.scancode == SDL_SCANCODE_PAGEUP || e.key.scancode == SDL_SCANCODE_PAGEDOWN)) {
                if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) {
                    chat_key_ = e.key.scancode == SDL_SCANCODE_PAGEUP ? 1 : 2;
                }
                return true;
            }
            // Esc is only armed here; resolve_escape decides later what it means. Neither the game
            // nor ImGui receives it from this path, on press or release.
            if (e.key.scancode == SDL_SCANCODE_ESCAPE) {
                if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) {
                    escape_time_ = at;
                    escape_armed_ = true;
                }
                return true;
            }
            if (e.type == SDL_EVENT_KEY_DOWN) device_ = InputDevice::Keyboard;
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_WHEEL: device_ = InputDevice::Keyboard; break;
        case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
        case SDL_EVENT_JOYSTICK_ADDED:
            if (controller_event_) controller_event_(e);
            // Returned as unconsumed even while the interface is interactive, and not given to
            // ImGui.
            return false;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // About half of the axis range, so a drifting stick does not switch the device shown.
            if (e.gaxis.value > 16000 || e.gaxis.value < -16000) device_ = InputDevice::Gamepad;
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            device_ = InputDevice::Gamepad;
            pad_button_time_ = at;
            // The mirror of the test in resolve_escape: here Esc came first and the pad button
            // followed within 100 ms, so the Esc is taken as the pad's.
            if (escape_armed_ && at - escape_time_ < std::chrono::milliseconds(100)) escape_armed_ = false;
            // Pressing both sticks toggles the menu. Whichever goes down second triggers it, so
            // the order does not matter.
            if ((e.gbutton.button == SDL_GAMEPAD_BUTTON_LEFT_STICK ||
                 e.gbutton.button == SDL_GAMEPAD_BUTTON_RIGHT_STICK) &&
                !pad_blocked_ && other_stick_held(e.gbutton)) {
                toggle_pending_ = true;
            }
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            // ImGui's backend must hear of pads coming and going even while the game has the
            // input, or its list would be stale when a screen opens.
            if (renderer_) ImGui_ImplSDL3_ProcessEvent(&e);
            return false;
        case SDL_EVENT_DROP_FILE:
            if (e.drop.data) {
                // A name that cannot be turned into a path is ignored, so the exception does not
                // leave the event hook. A later drop replaces one not yet taken.
                try {
                    dropped_ = path_from_utf8(e.drop.data);
                } catch (const std::exception&) {
                }
            }
            return true;
        default: break;
    }
    // Events that reach this point belong to the game unless a screen is open, in which case ImGui
    // gets them and the game does not.
    if (!interactive_) return false;
    if (renderer_) ImGui_ImplSDL3_ProcessEvent(&e);
    return true;
}

}  // namespace zorvik::ui
