/*
 * Attaches a virtual gamepad to SDL, opens it, and passes button and axis values to it so that
 * code reading SDL sees them as device input. SDL's gamepad subsystem has to be running before an
 * object is made and for as long as it lives.
 */
#pragma once

// An SDL virtual gamepad for the pad tests: every SDL gamepad button and
// axis in SDL's order, triggers at rest.

#include <SDL3/SDL.h>

#include <string>

namespace zorvik::testing {

class VirtualPad {
public:
    explicit VirtualPad(const char* name = "Vosk test pad") {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = name;
        id = SDL_AttachVirtualJoystick(&desc);
        if (id == 0) return;
        pad = SDL_OpenGamepad(id);
        joystick = pad ? SDL_GetGamepadJoystick(pad) : nullptr;
        // Joystick axes run from -32768 to 32767, so a released trigger sits at the low end; 0
        // would be a half pull.
        axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    }
    ~VirtualPad() {
        if (pad) SDL_CloseGamepad(pad);
        if (id) SDL_DetachVirtualJoystick(id);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void button(SDL_GamepadButton b, bool down) {
        SDL_SetJoystickVirtualButton(joystick, b, down);
        // Setting a virtual button only stores it; the update moves it into the joystick's state.
        SDL_UpdateJoysticks();
    }
    void axis(SDL_GamepadAxis a, int value) {
        SDL_SetJoystickVirtualAxis(joystick, a, static_cast<Sint16>(value));
        SDL_UpdateJoysticks();
    }

    SDL_JoystickID id = 0;
    SDL_Gamepad* pad = nullptr;
    SDL_Joystick* joystick = nullptr;
};

}  // namespace zorvik::testing
