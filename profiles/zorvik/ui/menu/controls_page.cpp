// The Controls tab: controllers, the control preset, the bindings table, then
// the gamepad, name, mouse, touch and free-camera settings. It keeps no state;
// every row reads the live settings in the frame it is drawn.
#include <imgui.h>

#include <SDL3/SDL_gamepad.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/settings/controls.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/bindings.h"
#include "profiles/zorvik/ui/menu/control_presets.h"
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

using settings::RightStick;
using settings::Settings;
using settings::TouchLayout;

// A reason applies only to a row that is not disabled yet, so the
// environment's note wins over a feature that is off.
RowOptions& unless(RowOptions& options, bool off, const char* note) {
    // The first reason given stays. The options are changed in place and returned by reference, so
    // callers keep them in a named variable and can still pass the call straight to a row.
    if (off && !options.disabled) {
        options.disabled = true;
        options.note = note;
    }
    return options;
}

// Rounds instead of cutting off: a stored 0.2899999 shows as 29, not 28.
int percent(float fraction) { return static_cast<int>(std::lroundf(fraction * 100.0f)); }

// One fraction slider: shown in whole percent, stored as percent / 100.
void fraction_row(const char* label, float& field, int min, int max, int step, const char* format,
                  const RowOptions& options) {
    // The slider works on a copy, and the field is written only when it moves. A stored 0.125
    // shows as 13 % but stays 0.125 until the user changes it.
    int value = percent(field);
    if (slider_row(label, value, min, max, step, format, options)) {
        field = static_cast<float>(value) / 100.0f;
        settings::mark_changed();
    }
}

// The row only reports the press; the flip happens here, together with the mark that the settings
// changed.
void toggle(const char* label, bool& field, const RowOptions& options) {
    if (toggle_row(label, field, options)) {
        field = !field;
        settings::mark_changed();
    }
}

std::string connected_gamepad() {
    Layer& layer = Layer::get();
    SDL_Gamepad* pad = layer.attached() ? layer.renderer().gamepad() : nullptr;
    // The gamepad meant is the one the renderer uses, not just any that is connected. When SDL has
    // no name for it, or an empty one, a general word stands in.
    if (pad == nullptr) return "No gamepad; the keyboard and mouse drive the game";
    const char* name = SDL_GetGamepadName(pad);
    return name != nullptr && *name != '\0' ? name : "Gamepad";
}

const char* right_stick_text(RightStick value) {
    switch (value) {
    case RightStick::dpad: return "D-pad";
    case RightStick::off: return "Off";
    default: return "Camera";
    }
}

void combinations_rows(Settings& s) {
    section("Combinations");
    // The slider edits an int, so the unsigned setting is copied out and written back only on a
    // change. The lower bound of 0 keeps the cast back from wrapping.
    int window = static_cast<int>(s.chord_window);
    // At 0 the format is the plain word "Off", which takes no number.
    if (slider_row("Chord window", window, 0, 200, 10, s.chord_window == 0 ? "Off" : "%d ms",
                   setting_options("input.chord_window",
                                   "How long a button that begins a combination waits for the rest of it, such as "
                                   "\xe2\x96\xb3 + \xe2\x97\x8b. Only those wait, and only where acting at once would "
                                   "press something else first; every other button acts at once. Off: they act at "
                                   "once, and a combination takes over when it is complete."))) {
        s.chord_window = static_cast<std::uint32_t>(window);
        settings::mark_changed();
    }
}

void camera_rows(Settings& s) {
    // Taken from the stick choice made just above in gamepad_rows, so these rows follow a new
    // choice in the same frame.
    const bool not_camera = s.right_stick != RightStick::camera;
    RowOptions analog = setting_options(
        "input.analog_camera",
        "Turn and tilt the quest camera as far as the stick is pushed, instead of the game's fixed-speed turn and "
        "vertical presets. Release holds the angle; the D-pad and recentre return to the game's camera. Off is the "
        "game's own camera, untouched.");
    // A row already disabled by setting_options keeps its own note; the stick's reason is added
    // only to one that is still enabled.
    toggle("Analog camera", s.analog_camera, unless(analog, not_camera, "Camera stick is not the camera"));

    // Read after the toggle above, so the two speed rows are enabled or disabled in the frame of
    // the press.
    const bool analog_off = !s.analog_camera;
    RowOptions speed_options =
        setting_options("input.camera_speed", "How fast the camera turns at full deflection, in degrees a second.");
    // Shown without its fraction, so a stored 90.7 reads 90. It becomes a whole number only once
    // the slider is moved.
    int speed = static_cast<int>(s.camera_speed);
    if (slider_row("Camera speed", speed, 20, 720, 10, "%d deg/s",
                   unless(speed_options, analog_off, "Analog camera is off"))) {
        s.camera_speed = static_cast<float>(speed);
        settings::mark_changed();
    }
    RowOptions aim_options = setting_options(
        "input.aim_speed",
        "How fast a bow or the ranged gun weapon aims at full deflection, in degrees a second. The game's own aim "
        "moves at about 100, and only once the stick is past half its travel.");
    int aim = static_cast<int>(s.aim_speed);
    if (slider_row("Aim speed", aim, 10, 360, 5, "%d deg/s", unless(aim_options, analog_off, "Analog camera is off"))) {
        s.aim_speed = static_cast<float>(aim);
        settings::mark_changed();
    }

    // The help is built anew from the live layout, so it names the keys and buttons bound to Lock
    // on now.
    toggle("Lock-on", s.lock_on, setting_options("input.lock_on", lock_on_help(s.layout)));
    RowOptions marker =
        setting_options("input.lock_on_marker", "A small ring over the monster the camera is locked onto.");
    // The marker depends on lock-on alone and not on the camera stick, so it stays available
    // whatever the stick does.
    toggle("Lock-on marker", s.lock_on_marker, unless(marker, !s.lock_on, "Lock-on is off"));

    RowOptions invert_x = setting_options("input.invert_camera_x", "Turn the camera the other way left and right.");
    toggle("Invert camera horizontally", s.invert_camera_x,
           unless(invert_x, not_camera, "Camera stick is not the camera"));
    RowOptions invert_y = setting_options("input.invert_camera_y", "Turn the camera the other way up and down.");
    toggle("Invert camera vertically", s.invert_camera_y,
           unless(invert_y, not_camera, "Camera stick is not the camera"));
    RowOptions zone =
        setting_options("input.right_stick_zone", "How far the camera stick moves before it presses the D-pad.");
    // The reverse of the rows above: this one applies only while the stick presses the D-pad. With
    // the stick on camera or off it is disabled.
    fraction_row("Camera stick D-pad point", s.right_stick_zone, 10, 100, 5, "%d%%",
                 unless(zone, s.right_stick != RightStick::dpad, "Camera stick is not the D-pad"));
}

void gamepad_rows(Settings& s) {
    section("Gamepad");
    info_row("Connected", connected_gamepad());
    // With two choices a step in either direction gives the other one, so any result but 0 flips
    // the setting.
    if (choice_row("Confirm button", s.confirm ? "Bottom (Western)" : "Right, \xe2\x97\x8b (Japanese)",
                   setting_options("input.confirm",
                                   "Which face button confirms, in the game and in this menu. The game's prompts "
                                   "show \xe2\x97\x8b to confirm and \xc3\x97 to go back. It swaps the bottom and "
                                   "right buttons in every preset.")) != 0) {
        s.confirm = !s.confirm;
        settings::mark_changed();
    }
    fraction_row("Stick dead zone", s.dead_zone, 0, 50, 1, "%d%%",
                 setting_options("input.dead_zone",
                                 "How far the left stick moves before the hunter does. Raise it if the hunter drifts."));
    fraction_row("Trigger point", s.trigger, 5, 100, 5, "%d%%",
                 setting_options("input.trigger", "How far LT/RT (L2/R2) travel before they press anything."));
    // The direction matters here, since there are three choices; it is kept and used for the step
    // below.
    const int stick_step = choice_row(
        "Camera stick", right_stick_text(s.right_stick),
        setting_options("input.right_stick",
                        "Camera: the camera stick turns the camera. D-pad: it presses the D-pad instead, like the "
                        "PSP's own camera controls. Off: it does nothing. The camera stick is the right stick, "
                        "unless the preset moves the hunter with it."));
    if (stick_step != 0) {
        // Moves round the three values 0 to 2. The added 3 keeps the sum from going negative, as %
        // in C++ keeps the sign: a step of -1 from 0 gives 2, and a step of +1 from 2 gives (2 + 1
        // + 3) % 3 = 0.
        s.right_stick = static_cast<RightStick>((static_cast<int>(s.right_stick) + stick_step + 3) % 3);
        settings::mark_changed();
    }
    // Comes after the stick choice because its rows are enabled or disabled by it.
    camera_rows(s);
}

void name_rows(Settings& s) {
    section("Hunter name");
    // Two choices again, so a step either way switches between them.
    if (choice_row("When the game asks for a name",
                   s.name_entry == settings::NameEntry::fixed ? "Use the name below" : "On-screen keyboard",
                   setting_options("input.name_entry",
                                   "On-screen keyboard: type the name with the gamepad or the keyboard while the game "
                                   "waits. Otherwise the name below is given at once.")) != 0) {
        s.name_entry = s.name_entry == settings::NameEntry::fixed ? settings::NameEntry::keyboard
                                                                  : settings::NameEntry::fixed;
        settings::mark_changed();
    }
    // The name stays editable with the on-screen keyboard chosen, because other players may see it
    // when the network nickname is empty. hunter_name_character is handed to the row as the rule
    // for which characters may be typed.
    if (text_row("name", "Hunter name", s.name, 12, false, hunter_name_character,
                 setting_options("input.name",
                                 "Given when the game asks for a name and the on-screen keyboard is off, and to other "
                                 "players when the network nickname is empty. Letters, digits, spaces and simple "
                                 "punctuation."))) {
        settings::mark_changed();
    }
}

void mouse_rows(Menu& menu, Settings& s) {
    section("Keyboard and mouse");
    toggle("Mouse", s.mouse,
           setting_options("input.mouse",
                           "While the game runs, the window takes the pointer: moving the mouse turns the camera and "
                           "its buttons press what they are bound to. Esc opens this menu and gives the pointer back."));
    // Taken after the Mouse toggle, so the rows below react to it at once.
    const bool off = !s.mouse;
    RowOptions sensitivity = setting_options(
        "input.mouse_sensitivity",
        "Degrees the camera turns for each count of mouse motion. While a bow or the ranged gun weapon aims, the "
        "mouse is slowed in the ratio of Aim speed to Camera speed.");
    // The format puts the percent behind "0.", so 5 reads 0.05 deg and is stored as 0.05. The
    // range ends at 99 because 100 would read 0.100.
    fraction_row("Mouse sensitivity", s.mouse_sensitivity, 1, 99, 1, "0.%02d deg",
                 unless(sensitivity, off, "Mouse is off"));
    RowOptions invert_x =
        setting_options("input.invert_mouse_x", "Turn the camera the other way when the mouse moves sideways.");
    toggle("Invert mouse horizontally", s.invert_mouse_x, unless(invert_x, off, "Mouse is off"));
    RowOptions invert_y = setting_options("input.invert_mouse_y", "Push the mouse forward to look down instead of up.");
    toggle("Invert mouse vertically", s.invert_mouse_y, unless(invert_y, off, "Mouse is off"));

    ImGui::Dummy(ImVec2(0, 0.5f * Layer::get().font_size()));
    if (button_row("Restore control defaults",
                   {false, "",
                    "Every gamepad, keyboard, mouse, touch, name and free camera setting back to how Project Vosk "
                    "ships, with the Default preset. Your own presets and the Action layout's arrangement are kept."},
                   palette::text)) {
        // Passes the preset message so that the reset can clear it; the preset rows and the
        // bindings editor use the same string.
        restore_control_defaults(menu.preset_message);
    }
}

void touch_rows(Settings& s) {
    section("Touch screen");
    toggle("On-screen controls", s.touch_controls,
           setting_options("input.touch_controls",
                           "Controls drawn over the game once the screen is touched, in the layout below. They hide "
                           "again when a gamepad or the keyboard is used."));
    const bool off = !s.touch_controls;
    const bool action = s.touch_layout == TouchLayout::action;
    // Takes its options by value, so a temporary from setting_options can be passed although
    // `unless` needs a named object. The result is a copy, not a reference to the parameter, which
    // ends with the call.
    const auto touch_rule = [&](RowOptions options) { return unless(options, off, "On-screen controls are off"); };
    // The row shows the layout as it was when the frame began; a step either way switches to the
    // other of the two.
    if (choice_row("Layout", action ? "Action" : "PSP buttons",
                   touch_rule(setting_options(
                       "input.touch_layout",
                       "PSP buttons: a stick where the left thumb lands, the face buttons on the right, L and R at "
                       "the top corners. Action: large buttons named for what they do (attack, evade, guard, the "
                       "combined attack), a fixed stick, the item pouch, and swipes for the item bar; every element "
                       "can be moved, resized and rebound."))) != 0) {
        s.touch_layout = action ? TouchLayout::psp : TouchLayout::action;
        settings::mark_changed();
    }
    // Read again because the choice above may just have changed the layout. The rows below follow
    // the new one, while `action` still holds the old.
    const bool now_action = s.touch_layout == TouchLayout::action;
    // Adds the layout's reason on top of the touch rule. Since the first note stays, the user
    // reads the environment's reason first, then that the on-screen controls are off, and only
    // then that the row belongs to the Action layout.
    const auto action_rule = [&](RowOptions options) {
        RowOptions touched = touch_rule(std::move(options));
        return unless(touched, !now_action, "For the Action layout");
    };
    if (button_row("Edit the action layout\xe2\x80\xa6",
                   action_rule({false, "",
                                    "Move, resize, rebind and hide the Action layout's elements, over the game. Kept "
                                    "on this device."}),
                   palette::text)) {
        open_touch_editor();
    }
    toggle("Haptic feedback", s.touch_haptics,
           action_rule(setting_options(
               "input.touch_haptics",
               "A short vibration when an Action button is pressed or a swipe is taken, where the device can.")));
    RowOptions dpad = touch_rule(setting_options(
        "input.touch_dpad",
        "A D-pad at the left edge, for the game's menus, the item box and the camera's D-pad controls. Off gives its "
        "place to the stick."));
    // The opposite condition to action_rule: this row is for the PSP buttons layout and is
    // disabled under Action.
    toggle("D-pad", s.touch_dpad, unless(dpad, now_action, "For the PSP buttons layout"));
    // Opacity and size take the touch rule alone, as they apply to both layouts.
    fraction_row("Controls opacity", s.touch_opacity, 10, 100, 5, "%d%%",
                 touch_rule(setting_options("input.touch_opacity", "How strongly the on-screen controls are drawn.")));
    fraction_row("Controls size", s.touch_size, 60, 160, 5, "%d%%",
                 touch_rule(setting_options("input.touch_size", "The size of the on-screen controls.")));
    // Rounded to the nearest whole degree for the slider; the stored value keeps its fraction
    // until the slider moves.
    int speed = static_cast<int>(std::lroundf(s.touch_camera_speed));
    if (slider_row("Touch camera speed", speed, 30, 720, 10, "%d deg",
                   touch_rule(setting_options("input.touch_camera_speed",
                                              "Degrees the camera turns for a drag across the height of the screen.")))) {
        s.touch_camera_speed = static_cast<float>(speed);
        settings::mark_changed();
    }
}

void free_camera_rows(Settings& s) {
    section("Experimental");
    toggle("Free camera", s.free_camera,
           setting_options("experimental.free_camera",
                           "Experimental, and it may break or change. F6, or Back and R3 on a gamepad, detaches the "
                           "view from the game's camera and flies it about; the same again gives the game's camera "
                           "back. The game keeps running and gets no input meanwhile. What the game does not draw "
                           "from its own camera's place is missing."));
    // Read after the toggle, so switching the free camera on enables its rows and brings up the
    // list of controls in the same frame.
    const bool off = !s.free_camera;
    RowOptions speed_options = setting_options(
        "experimental.free_camera_speed",
        "How fast the free camera flies, in the game's units a second. The mouse wheel, + and -, and the D-pad change "
        "it in flight.");
    // A stored 149.6 shows as 150. Drawing the row does not write that back; only moving the
    // slider does.
    int speed = static_cast<int>(std::lroundf(s.free_camera_speed));
    if (slider_row("Free camera speed", speed, 50, 5000, 50, "%d/s", unless(speed_options, off, "Free camera is off"))) {
        s.free_camera_speed = static_cast<float>(speed);
        settings::mark_changed();
    }
    RowOptions hide = setting_options("experimental.free_camera_hide_hud",
                                      "Hides the game's HUD and name tags while the free camera flies or holds a "
                                      "picture: they belong to the game's own view.");
    toggle("Hide the HUD while flying", s.free_camera_hide_hud, unless(hide, off, "Free camera is off"));
    // The controls listed below are of use only with the free camera on, so the section ends here
    // without it.
    if (off) return;
    info_row("On and off", "F6; Back and R3");
    info_row("Fly", "W A S D, E and Q up and down; left stick, RB and LB");
    info_row("Look", "Mouse; right stick");
    info_row("Faster, slower", "Left Shift, Left Ctrl; RT, LT");
    info_row("Photo mode", "P, or Start: the game stands still");
    // This row and the screenshot row read the live binding and follow a rebind. The other rows
    // here are fixed text and must be edited by hand if those controls change.
    info_row("Step one frame (photo mode)", binding_text(input::Action::frame_step));
    info_row("Back to the game's camera", "R, or Y");
    info_row("Screenshot", binding_text(input::Action::screenshot));
}

}  // namespace

std::string lock_on_help(const input::Layout& layout) {
    // An action's number is its index in both the key and the pad table of the layout.
    const auto at = static_cast<std::size_t>(input::Action::lock_on);
    std::string bindings = input::format(layout.keys[at]);
    const std::string pad = input::format(layout.pad[at]);
    if (!pad.empty()) {
        // The slash goes in only between two texts: "Q" and "R3" give "Q / R3", while either one
        // alone stands by itself. With both empty the help says that the action is unbound.
        if (!bindings.empty()) bindings += " / ";
        bindings += pad;
    }
    return "A tap of Lock on" + (bindings.empty() ? std::string(" (unbound: set it in Controls)") : " (" + bindings + ")") +
           " turns the quest camera to the nearest large monster and keeps it in view. Tap again for the next large "
           "monster in the area; after the last one, a tap lets go. Turning the camera by hand, the D-pad's camera "
           "and L let go too. Off, the bind does nothing.";
}

// Works field by field on the live settings. A setting must be named here to be put back by this
// function itself; one missing from the list is left as it is unless choose_preset changes it.
void restore_control_defaults(std::string& message) {
    Settings& s = settings::current();
    const Settings& d = settings::defaults();
    // A generic lambda, because the fields differ in type: switches, fractions, enums and the
    // name.
    const auto reset = [](const char* key, auto& field, const auto& value) {
        // A setting overridden from outside keeps its present value. The key must be the one the
        // override uses, or the test would miss it and the field would be reset.
        if (settings::overridden_by(key) == nullptr) field = value;
    };
    reset("input.confirm", s.confirm, d.confirm);
    reset("input.dead_zone", s.dead_zone, d.dead_zone);
    reset("input.trigger", s.trigger, d.trigger);
    reset("input.right_stick", s.right_stick, d.right_stick);
    reset("input.right_stick_zone", s.right_stick_zone, d.right_stick_zone);
    reset("input.analog_camera", s.analog_camera, d.analog_camera);
    reset("input.camera_speed", s.camera_speed, d.camera_speed);
    reset("input.aim_speed", s.aim_speed, d.aim_speed);
    reset("input.invert_camera_x", s.invert_camera_x, d.invert_camera_x);
    reset("input.invert_camera_y", s.invert_camera_y, d.invert_camera_y);
    reset("input.name_entry", s.name_entry, d.name_entry);
    reset("input.name", s.name, d.name);
    reset("input.mouse", s.mouse, d.mouse);
    reset("input.mouse_sensitivity", s.mouse_sensitivity, d.mouse_sensitivity);
    reset("input.invert_mouse_x", s.invert_mouse_x, d.invert_mouse_x);
    reset("input.invert_mouse_y", s.invert_mouse_y, d.invert_mouse_y);
    reset("input.touch_controls", s.touch_controls, d.touch_controls);
    reset("input.touch_dpad", s.touch_dpad, d.touch_dpad);
    reset("input.touch_opacity", s.touch_opacity, d.touch_opacity);
    reset("input.touch_size", s.touch_size, d.touch_size);
    reset("input.touch_camera_speed", s.touch_camera_speed, d.touch_camera_speed);
    reset("input.touch_layout", s.touch_layout, d.touch_layout);
    reset("input.touch_haptics", s.touch_haptics, d.touch_haptics);
    reset("experimental.free_camera", s.free_camera, d.free_camera);
    reset("experimental.free_camera_speed", s.free_camera_speed, d.free_camera_speed);
    // The preset goes through choose_preset instead of the lambda, which copies a single field. It
    // runs after the resets, so whatever it sets is not overwritten by them. An override on the
    // preset leaves it alone.
    if (settings::overridden_by("input.preset") == nullptr) settings::choose_preset(s, d.preset);
    // Removes an earlier preset message, which would no longer fit the restored settings.
    message.clear();
    // Marked once after all the fields, not for each of them.
    settings::mark_changed();
}

void controls_page(Menu& menu) {
    // While the Controllers screen is open it stands in place of the page, so no settings row is
    // drawn or can react to input.
    if (controllers_screen(menu)) return;
    controllers_rows();
    control_preset_rows(menu.preset_message, menu.confirm);
    bindings_editor(menu.preset_message);
    // A reference to the live settings, shared by the sections below. A change made in one row is
    // seen by the rows after it in the same frame.
    Settings& s = settings::current();
    combinations_rows(s);
    gamepad_rows(s);
    name_rows(s);
    mouse_rows(menu, s);
    touch_rows(s);
    free_camera_rows(s);
}

// Translates the bindings table's focus into the page's own type, so callers need not know the
// table. Anything else, including focus on a row outside the table, counts as Other.
ControlsFocus controls_focus() {
    switch (bindings_focus()) {
    case BindingsFocus::binding: return ControlsFocus::Binding;
    case BindingsFocus::add: return ControlsFocus::Add;
    case BindingsFocus::reset: return ControlsFocus::Reset;
    default: return ControlsFocus::Other;
    }
}

bool controls_focus_resettable() { return bindings_focus_resettable(); }

}  // namespace zorvik::ui
