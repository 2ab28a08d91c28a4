// The Controllers screen: every joystick SDL reports, whether the game can
// use it, what it reports, its details and its saved layout; the
// "Controllers" rows at the top of the Controls page; and the notes over the
// game about a connected controller that does nothing yet.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/menu/controls_page.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

using input::devices::Info;

// 0 stands for no gamepad, since SDL gives no device that id.
std::uint32_t driving_gamepad() {
    Layer& layer = Layer::get();
    SDL_Gamepad* pad = layer.attached() ? layer.renderer().gamepad() : nullptr;
    return pad != nullptr ? SDL_GetGamepadID(pad) : 0;
}

// The pointer leads into the caller's vector and is good only while that vector lives unchanged.
const Info* find(const std::vector<Info>& devices, std::uint32_t id) {
    for (const Info& d : devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

// The device a visit shows first: one that needs setting up, else the
// gamepad that drives the game, else the first.
std::uint32_t choose(const std::vector<Info>& devices) {
    for (const Info& d : devices) {
        if (input::devices::unmapped_gamepad(d)) return d.id;
    }
    const std::uint32_t driving = driving_gamepad();
    // The driving gamepad counts only if this frame's list has it, so the id returned can be found
    // again by the caller.
    if (driving != 0 && find(devices, driving) != nullptr) return driving;
    return devices.empty() ? 0 : devices.front().id;
}

// Without a gamepad layout the answer is "None", whatever in_file says.
std::string layout_text(const Info& d) {
    if (!d.gamepad) return "None";
    return d.in_file ? "Yours, from gamecontrollerdb.txt" : "SDL's own";
}

// The mapping is copied without added spaces, so it can be used as a mapping line. The platform
// goes with it because SDL's mappings are made per platform.
void copy_details(const Info& d) {
    const std::string text = "Controller: " + d.name + "\nUSB: " + usb_ids(d) + "\nGUID: " + d.guid +
                             "\nInputs: " + controller_inputs(d) +
                             "\nMapping: " + (d.gamepad ? d.mapping : std::string("none")) +
                             "\nPlatform: " + SDL_GetPlatform();
    SDL_SetClipboardText(text.c_str());
    controllers_state().message = "Copied.";
}

// The selected device's part of the screen; false when a set-up began.
bool device_part(const Info& d) {
    ControllersState& st = controllers_state();
    section(d.name.c_str());
    const bool unmapped = input::devices::unmapped_gamepad(d);
    if (!d.gamepad) {
        controllers_paragraph(unmapped ? "SDL has no layout for this controller, so neither the game nor this menu "
                                         "reads it. Set it up: it takes a minute."
                                       : "SDL has no layout for this device. If it is a controller, set it up.",
                              palette::warning);
    }
    if (button_row(d.gamepad ? "Set up this controller again" : "Set up this controller",
                   help_row("Asks for each button, the D-pad and the sticks in turn, then saves the layout for "
                            "this controller."),
                   d.gamepad ? palette::text : palette::bright)) {
        // The set-up is active from here on, so controllers_screen runs the wizard from the next
        // frame. Returning false keeps the rest of this screen from being drawn after the switch.
        start_controller_setup(d);
        return false;
    }
    // The test on in_file comes first, so the row does not exist at all for a device without a
    // line in the file.
    if (d.in_file &&
        button_row("Remove my layout",
                   help_row("Takes this controller's line out of gamecontrollerdb.txt: it goes back to SDL's own "
                            "layout, or to none at the next start."))) {
        // An empty text means the removal worked. The message line stands above this part and was
        // already drawn, so the result shows in the next frame.
        const std::string m = input::devices::remove_mapping(d.id);
        st.message = m.empty() ? "Your layout for " + d.name + " is removed." : m;
    }
    section("What it reports");
    controllers_paragraph("Press anything on the controller to see it here.", palette::muted);
    controller_report(d.id);
    section("Details");
    info_row("Status", controller_status(d));
    info_row("USB vendor and product", usb_ids(d));
    info_row("GUID", d.guid);
    info_row("Inputs", controller_inputs(d));
    info_row("Layout", layout_text(d));
    if (d.gamepad) info_row("Mapping", spaced_mapping(d.mapping));
    if (button_row("Copy these details", help_row("Copies the name, USB ids, GUID and mapping, for a bug report."))) {
        copy_details(d);
    }
    return true;
}

void layouts_part() {
    section("Layouts");
    std::string where;
    // If finding or converting the path throws, the paragraph still names the file in general
    // words.
    try {
        where = path_to_utf8(input::devices::mappings_file());
    } catch (const std::exception&) {
        where = "gamecontrollerdb.txt in the data folder";
    }
    controllers_paragraph("Layouts you set up are kept in " + where +
                              ". Lines from the community's SDL_GameControllerDB can be pasted there too; they are "
                              "read at start. SDL_GAMECONTROLLERCONFIG, if set, wins over both.",
                          palette::muted);
}

void controllers_screen_body(bool back) {
    ControllersState& st = controllers_state();
    if (back) {
        st.open = false;
        return;
    }
    const std::vector<Info> devices = input::devices::list();
    // Checked each frame: on a first visit the selection is 0, and an unplugged device leaves an
    // id that is no longer listed. Both lead to a new choice, while a selection still connected is
    // kept.
    if (find(devices, st.selected) == nullptr) st.selected = choose(devices);
    section("Controllers");
    honour_controllers_focus();
    if (devices.empty()) controllers_paragraph("No controller is connected.", palette::muted);
    for (const Info& d : devices) {
        // The rows share the label "##device", so the instance id is what tells them apart, even
        // for two controllers of the same name.
        ImGui::PushID(static_cast<int>(d.id));
        if (list_row("##device", d.name.empty() ? "(no name)" : d.name, controller_status(d), ListIcon::None,
                     d.id == st.selected)) {
            // Takes effect at once: the device part below looks up the selection again in this
            // frame.
            st.selected = d.id;
        }
        ImGui::PopID();
    }
    if (!st.message.empty()) controllers_paragraph(st.message, palette::bright);
    if (const Info* d = find(devices, st.selected)) {
        // Chosen in this frame: the list may name another device now.
        const Info shown = *d;
        if (!device_part(shown)) return;
    }
    layouts_part();
}

// One note over the game; `limited` notes (from presses) come at most
// once per 10 seconds, plug-ins at once.
void note_unknown(std::uint32_t instance, bool limited) {
    // A reference, so the time set below is kept in the shared state for the next call.
    std::chrono::steady_clock::time_point& last = controllers_state().last_unknown_note;
    const std::optional<Info> d = input::devices::info(instance);
    if (!d || !input::devices::unmapped_gamepad(*d)) return;
    const auto now = menu_now();
    // Plug-in notes pass this test but also set the time. After a plug-in at 0 s, a press at 3 s
    // stays quiet and one at 11 s is noted. The time is shared by all devices, not kept for each.
    if (limited && now - last < std::chrono::seconds(10)) return;
    last = now;
    std::fputs(("[pad] note: " + (d->name.empty() ? std::string("a controller") : d->name) +
                " has no gamepad mapping\n").c_str(),
               stdout);
    std::fflush(stdout);
    show_note("Unknown controller " + (d->name.empty() ? std::string() : "\"" + d->name + "\" ") +
              "does nothing yet: set it up in the menu (Esc), Controls > Controllers.");
}

}  // namespace

// The screen, the set-up and the notes work on this one state, which outlives the single frame.
ControllersState& controllers_state() {
    return menu_screens().controllers;
}

// Sums up the list in one row, such as "3 connected, 1 not set up", and turns on the row's warning
// when a controller needs setting up.
void controllers_rows() {
    const std::vector<Info> devices = input::devices::list();
    const auto unknown = std::count_if(devices.begin(), devices.end(), input::devices::unmapped_gamepad);
    std::string value = "None";
    if (!devices.empty()) {
        value = std::to_string(devices.size()) + " connected";
        if (unknown > 0) value += ", " + std::to_string(unknown) + " not set up";
    }
    section("Controllers");
    RowOptions options;
    options.warn = unknown > 0;
    options.help = "Every controller connected, what each button reports, and a setup for a controller the game "
                   "does not know.";
    if (value_row("Connected controllers", value, options)) {
        // The page has already passed its controllers_screen call in this frame, so the screen
        // appears in the next one. The old message is cleared so that a new visit does not begin
        // with it.
        ControllersState& st = controllers_state();
        st.open = true;
        st.focus_request = true;
        st.message.clear();
    }
}

// True means the screen took the whole page for this frame, and controls_page then draws none of
// its own rows.
bool controllers_screen(Menu& menu) {
    const bool back = menu.back;
    ControllersState& st = menu.screens->controllers;
    if (!st.open) {
        // A set-up can still be active when the screen was closed from elsewhere. Ending it here
        // lifts the block on the pad, which would otherwise leave the controller unable to steer
        // the menu.
        if (st.setup.active) end_controller_setup();
        return false;
    }
    // Going back during a set-up cancels only the set-up, because the wizard leaves `open` alone.
    // A second back then reaches the screen body and closes the screen.
    if (st.setup.active) {
        controller_setup_wizard(back);
    } else {
        controllers_screen_body(back);
    }
    if (!st.open) {
        if (st.setup.active) end_controller_setup();
        // The page's first row takes the focus when it is drawn next frame.
        focus_next_row();
        // Drops a request that was still waiting, since the focus now belongs to the page's row.
        st.focus_request = false;
    }
    return true;
}

// Presses during a set-up are answers to it, so they raise no note. Otherwise a plug-in is passed
// on without the time limit, and a press only from a joystick SDL does not treat as a gamepad.
void note_unknown_controller(const SDL_Event& event) {
    if (controllers_state().setup.active) return;
    if (event.type == SDL_EVENT_JOYSTICK_ADDED) {
        note_unknown(event.jdevice.which, false);
    } else if (event.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN && !SDL_IsGamepad(event.jbutton.which)) {
        note_unknown(event.jbutton.which, true);
    }
}

void note_unknown_controllers() {
    for (const Info& d : input::devices::list()) {
        if (!input::devices::unmapped_gamepad(d)) continue;
        note_unknown(d.id, false);
        // Stops after the first one, so several unknown controllers give a single note.
        return;
    }
}

void install_controller_notes() {
    Layer::get().set_controller_notes(note_unknown_controller, note_unknown_controllers);
}

}  // namespace zorvik::ui
