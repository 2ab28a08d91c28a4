// Which gamepad drives the game: the first one found, a newly connected
// input-script pad, or (with following on) the one whose button was pressed.
// Pads come and go through the event pump; the driving one changes only here.
#include <cstdlib>
#include <string>

#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// For the log: a device's name is outside text.
std::string pad_name(SDL_Gamepad* pad, const char* fallback) {
    const char* name = pad ? SDL_GetGamepadName(pad) : nullptr;
    return name && *name ? zorvik::printable(name) : fallback;
}

}  // namespace

bool VulkanRenderer::Impl::follow_pads() {
    static const bool on = [] {
        const char* v = std::getenv("ZORVIK_PAD_FOLLOW");
        return !v || std::string(v) != "0";
    }();
    return on;
}

bool VulkanRenderer::Impl::scripted_pad(SDL_Gamepad* pad) {
    const char* name = pad ? SDL_GetGamepadName(pad) : nullptr;
    return name && std::string(name) == "Quilby input script";
}

void VulkanRenderer::Impl::use_gamepad(std::uint32_t id, SDL_Gamepad* pad, const char* note) {
    gamepad = pad;
    gamepad_id = id;
    std::string line = "[pad] " + pad_name(pad, "gamepad");
    if (note) {
        line += std::string(" ") + note;
    } else {
        const PadOptions o = pad_options();
        line += std::string(" connected; confirm on ") + (o.confirm_south ? "the south button" : "circle") +
                ", right stick " + (o.right_stick == 0 ? "as camera" : o.right_stick == 1 ? "as D-pad" : "off");
    }
    log_line(line);
}

void VulkanRenderer::Impl::open_gamepad(std::uint32_t id) {
    for (const OpenGamepad& g : gamepads) {
        if (g.id == id) return;
    }
    SDL_Gamepad* pad = SDL_OpenGamepad(static_cast<SDL_JoystickID>(id));
    if (!pad) {
        log_line(std::string("[pad] SDL_OpenGamepad failed: ") + zorvik::printable(SDL_GetError()));
        return;
    }
    gamepads.push_back({id, pad});
    // The input script's pad takes over from a real one; a real one never
    // takes over from the script.
    if (gamepad && (!scripted_pad(pad) || scripted_pad(gamepad))) {
        log_line("[pad] " + pad_name(pad, "gamepad") + " connected as well; " +
                 (follow_pads() ? "it drives the game once a button on it is pressed" : "it drives the menu only"));
        return;
    }
    use_gamepad(id, pad, nullptr);
}

void VulkanRenderer::Impl::close_gamepad(std::uint32_t id) {
    for (auto it = gamepads.begin(); it != gamepads.end(); ++it) {
        if (it->id != id) continue;
        SDL_CloseGamepad(it->pad);
        gamepads.erase(it);
        if (gamepad_id == id) {
            gamepad = nullptr;
            gamepad_id = 0;
            log_line("[pad] gamepad disconnected");
            scan_gamepads();
        }
        return;
    }
}

void VulkanRenderer::Impl::follow_gamepad(std::uint32_t id) {
    // While the input script drives, a real pad never takes over.
    if (id == gamepad_id || !follow_pads() || (gamepad && scripted_pad(gamepad))) return;
    for (const OpenGamepad& g : gamepads) {
        if (g.id != id) continue;
        gamepad = g.pad;
        gamepad_id = id;
        log_line("[pad] " + pad_name(g.pad, "gamepad") + " now drives the game");
        return;
    }
}

void VulkanRenderer::Impl::scan_gamepads() {
    gamepads_scanned = true;
    int count = 0;
    if (SDL_JoystickID* ids = SDL_GetGamepads(&count)) {
        for (int i = 0; i < count; ++i) open_gamepad(ids[i]);
        SDL_free(ids);
    }
    if (!gamepad && !gamepads.empty()) use_gamepad(gamepads.front().id, gamepads.front().pad, nullptr);
    if (gamepad) return;
    int joystick_count = 0;
    SDL_JoystickID* joysticks = SDL_GetJoysticks(&joystick_count);
    for (int i = 0; i < joystick_count; ++i) {
        if (SDL_IsGamepad(joysticks[i])) continue;
        const char* name = SDL_GetJoystickNameForID(joysticks[i]);
        log_line("[pad] " + (name && *name ? zorvik::printable(name) : std::string("joystick")) +
                 " has no gamepad mapping, ignored until it is set up in Controls > Controllers");
    }
    if (joystick_count == 0) log_line("[pad] no gamepad connected, keyboard only");
    SDL_free(joysticks);
}

void VulkanRenderer::Impl::close_gamepads() {
    for (const OpenGamepad& g : gamepads) SDL_CloseGamepad(g.pad);
    gamepads.clear();
    gamepad = nullptr;
    gamepad_id = 0;
}

}  // namespace zorvik::gpu
