#pragma once

// What the interface tests share: a data folder of their own, an injected
// clock for the layer, a headless Dear ImGui context sized like a window,
// and synthetic SDL events.

#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "tests/support/kept_environment.h"
#include "tests/support/temp_folder.h"

namespace zorvik::ui {

// The tests' way into the event filter.
struct LayerAccess {
    static bool event(Layer& layer, const SDL_Event& e) { return layer.handle_event(e); }
    // Chat typing without a window to start text input on.
    static void start_chat(Layer& layer) {
        layer.chat_typing_ = true;
        layer.chat_text_.clear();
    }
    static const std::string& chat_text(const Layer& layer) { return layer.chat_text_; }
    // A new context needs the theme again: the next frame sets it anew.
    static void forget_font_size(Layer& layer) { layer.font_size_ = 0; }
};

}  // namespace zorvik::ui

namespace zorvik::ui::testing {

class FakeClock {
public:
    Layer::TimePoint now{std::chrono::seconds(1000)};
    std::vector<Layer::Clock::duration> sleeps;
    void advance(std::chrono::nanoseconds d) { now += d; }
    void install(Layer& layer) {
        layer.set_clock([this] { return now; }, [this](Layer::Clock::duration d) {
            sleeps.push_back(d);
            now += d;
        });
    }
};

using vosk::testing::KeptEnvironment;
using vosk::testing::set_variable;
using vosk::testing::unset_variable;

// A context as the layer would have it, without a window: no backend,
// textures left to nobody, and no font yet.
inline void headless_gui(float width, float height) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

class UiTest : public ::testing::Test {
protected:
    // Each test starts on a layer of its own and on the settings of its
    // own data folder, whatever the tests before it left, and leaves the
    // environment as it found it.
    void SetUp() override {
        ::setenv("ZORVIK_DATA_DIR", data_.path().c_str(), 1);
        install::forget_data_directory();
        settings::reload();
        layer() = Layer();
        clock_.install(layer());
    }
    void TearDown() override {
        // The settings writer is done before the data folder goes.
        settings::wait_for_saves();
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    }

    static Layer& layer() { return Layer::get(); }
    bool send(const SDL_Event& e) { return LayerAccess::event(layer(), e); }

    void headless_context(float width, float height) {
        headless_gui(width, height);
        ImGui::GetIO().Fonts->AddFontDefault();
    }

    KeptEnvironment environment_;
    vosk::testing::TempFolder data_{"vosk-ui"};
    FakeClock clock_;
};

inline SDL_Event key(bool down, SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = code;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

inline SDL_Event pad_button(bool down, std::uint8_t button, SDL_JoystickID which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = which;
    e.gbutton.button = button;
    e.gbutton.down = down;
    return e;
}

inline SDL_Event text_input(const char* text) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = text;
    return e;
}

inline SDL_Event mouse_button(bool down, std::uint8_t button, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.button = button;
    e.button.which = which;
    e.button.down = down;
    return e;
}

}  // namespace zorvik::ui::testing
