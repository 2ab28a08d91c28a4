// One interface frame and the modal loop.
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>
#include <SDL3/SDL.h>

#include <thread>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/input/input_script.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/layout_probe.h"
#include "profiles/zorvik/ui/widgets.h"
#include "runtime/stop_request.h"

namespace zorvik::ui {

namespace {

constexpr auto round_floor = std::chrono::nanoseconds(8'333'000);

// The one place where changes made in a frame reach settings.ini: once the
// row that made them has settled (nothing held: no item drawn this frame is
// active, no step key is down), so a slider dragged or stepped across its
// range is written once. An item pressed as its screen closed is not drawn
// any more; it would stay active until the next frame.
void settle_settings() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0 && g.ActiveIdIsAlive == g.ActiveId) return;
    for (const ImGuiKey key : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_GamepadDpadLeft,
                               ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadLStickLeft, ImGuiKey_GamepadLStickRight}) {
        if (ImGui::IsKeyDown(key)) return;
    }
    settings::save_if_changed();
}

template <typename Visit>
void for_each_open_gamepad(Visit visit) {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    if (!ids) return;
    for (int i = 0; i < count; ++i) {
        if (SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i])) visit(pad);
    }
    SDL_free(ids);
}

bool any_pad_input_held() {
    bool held = false;
    for_each_open_gamepad([&](SDL_Gamepad* pad) {
        for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) {
            if (SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) held = true;
        }
        if (SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > 8000 ||
            SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > 8000) {
            held = true;
        }
    });
    return held;
}

bool face_or_start_held() {
    bool held = false;
    for_each_open_gamepad([&](SDL_Gamepad* pad) {
        for (SDL_GamepadButton b : {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_EAST, SDL_GAMEPAD_BUTTON_WEST,
                                    SDL_GAMEPAD_BUTTON_NORTH, SDL_GAMEPAD_BUTTON_START}) {
            if (SDL_GetGamepadButton(pad, b)) held = true;
        }
    });
    return held;
}

}  // namespace

void Layer::apply_theme() {
    const float size = font_size_for_height(ImGui::GetIO().DisplaySize.y);
    if (size == font_size_) return;
    font_size_ = size;
    ImGui::GetStyle() = make_style(size / 20.0f, size);
}

void Layer::update_gamepad_state() {
    ImGuiIO& io = ImGui::GetIO();
    if (suppress_pad_ && !capturing_ && !any_pad_input_held()) suppress_pad_ = false;
    if (suppress_pad_) {
        io.ClearEventsQueue();
        io.ClearInputKeys();
        gamepad_armed_ = false;
    }
    // A button that opened a screen must not act in it.
    if (!gamepad_armed_ && !suppress_pad_ && !face_or_start_held()) gamepad_armed_ = true;
    if (gamepad_armed_) {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    } else {
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    }
}

void Layer::begin_frame() {
    if (renderer_) renderer_->begin_ui_frame();
    if (pad_blocked_ != pad_blocked_applied_) {
        pad_blocked_applied_ = pad_blocked_;
        if (renderer_) {
            if (pad_blocked_) {
                ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_Manual, nullptr, 0);
            } else {
                ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_AutoAll);
            }
        }
        if (!pad_blocked_) suppress_pad_ = true;
        ImGui::GetIO().ClearInputKeys();
    }
    if (renderer_) ImGui_ImplSDL3_NewFrame();
    ImGui::GetIO().ConfigNavSwapGamepadButtons = !confirm_south();
    check_capture(now());
    update_gamepad_state();
    apply_theme();
    ImGui::NewFrame();
    description_.clear();
    layout_probe::clear();
}

void Layer::end_frame() {
    settle_settings();
    ImGui::Render();
    if (renderer_) renderer_->set_ui_draw_data(ImGui::GetDrawData());
}

bool Layer::run(const std::function<bool()>& body, bool show_game) {
    while (true) {
        const TimePoint start = now();
        script::tick();
        if (renderer_ && !renderer_->pump_events()) closed_ = true;
        // A stop asked by a signal ends every modal loop as a closed window
        // does, without claiming that the window was closed.
        if (closed_ || kestle::requested_stop_signal() != 0) return false;
        begin_frame();
        const bool more = body();
        settle_settings();
        ImGui::Render();
        if (renderer_) {
            renderer_->set_ui_draw_data(ImGui::GetDrawData());
            renderer_->present_ui(show_game);
        }
        if (!more) return true;
        const auto spent = now() - start;
        if (spent < round_floor) {
            const auto rest = round_floor - spent;
            if (sleep_) {
                sleep_(rest);
            } else {
                std::this_thread::sleep_for(rest);
            }
        }
    }
}

}  // namespace zorvik::ui
