/*
 * Runs the process-wide interface state: it sets up Dear ImGui on the renderer and turns noted
 * input into answers that callers poll. The event hook installed by attach sets flags such as an
 * armed Esc, a held chord or a dropped file; the take_ methods hand each result out once and clear
 * it. Timing rules read now(), so an installed clock drives them all. A binding capture runs from
 * begin_binding_capture through the add and remove calls to finish_capture, whose result waits in
 * captured_.
 */
#include "profiles/zorvik/ui/layer.h"

#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/input/input_script.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/keyboard.h"
#include "profiles/zorvik/ui/menu_fonts.h"
#include "profiles/zorvik/ui/text_input.h"

namespace zorvik::ui {

Layer& Layer::get() {
    static Layer layer;
    return layer;
}

bool attach(gpu::VulkanRenderer& renderer) { return Layer::get().attach(renderer); }

// The product is rounded before it is clamped: 1080 gives 36.72 and so 37, 400 gives 14 and is
// raised to 16, 2160 gives 73 and is cut to 72.
float font_size_for_height(float height) {
    const float size = std::round(height * 0.034f);
    return size < 16 ? 16 : (size > 72 ? 72 : size);
}

// Returns true at once when already attached. renderer_ is set after the steps that can fail, so a
// failed attach leaves attached() false and can be tried again; each failure path undoes what was
// set up before it, the SDL backend before the context. The renderer is kept by pointer and must
// outlive its use here.
bool Layer::attach(gpu::VulkanRenderer& renderer) {
    if (renderer_) return true;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.ConfigNavCursorVisibleAlways = true;
    io.ConfigNavEscapeClearFocusItem = false;
    if (!ImGui_ImplSDL3_InitForVulkan(renderer.window())) {
        std::fputs("[ui] ImGui_ImplSDL3_InitForVulkan failed; no menu\n", stdout);
        std::fflush(stdout);
        ImGui::DestroyContext();
        return false;
    }
    ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_AutoAll);
    load_menu_fonts();
    std::string error;
    if (!renderer.initialize_ui(error)) {
        std::printf("[ui] cannot draw the interface (%s); no menu\n", error.c_str());
        std::fflush(stdout);
        ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    renderer.set_event_hook([this](const SDL_Event& event) { return handle_event(event); });
    renderer_ = &renderer;
    // The layer starts non-interactive, so ImGui must leave the mouse cursor alone until
    // set_interactive(true) clears this flag.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    if (renderer.gamepad() != nullptr) device_ = InputDevice::Gamepad;
    set_game_text_input_opener(keyboard::open_game_keyboard);
    script::attach();
    script::set_layer_ticks(true);
    if (controller_attach_) controller_attach_();
    return true;
}

void Layer::set_clock(std::function<TimePoint()> now, std::function<void(Clock::duration)> sleep) {
    clock_ = std::move(now);
    sleep_ = std::move(sleep);
}

void Layer::set_controller_notes(std::function<void(const SDL_Event&)> on_event, std::function<void()> on_attach) {
    controller_event_ = std::move(on_event);
    controller_attach_ = std::move(on_attach);
}

Layer::TimePoint Layer::now() const { return clock_ ? clock_() : Clock::now(); }

bool Layer::confirm_south() const { return settings::current().confirm; }

namespace {

// Drops both queued events and keys held down, so a press made before a mode change cannot act
// after it. The context test lets set_interactive run before attach.
void clear_imgui_input() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    io.ClearEventsQueue();
    io.ClearInputKeys();
}

}  // namespace

// Switches input between game and interface. Pending toggles, an armed Esc and a running or
// finished capture are all discarded, so nothing asked for in one mode is answered in the other.
// Clearing gamepad_armed_ makes update_gamepad_state wait until the face and Start buttons are
// released.
void Layer::set_interactive(bool on) {
    if (interactive_ == on) return;
    interactive_ = on;
    clear_imgui_input();
    if (ImGui::GetCurrentContext()) {
        ImGuiIO& io = ImGui::GetIO();
        if (on) {
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
        } else {
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        }
    }
    if (renderer_) renderer_->set_pointer_free(on);
    toggle_pending_ = back_pending_ = capturing_ = escape_armed_ = gamepad_armed_ = pad_blocked_ = false;
    capture_chord_.clear();
    captured_.reset();
}

// Decides an armed Esc once it is 100 ms old. The wait gives handle_event time to disarm it if a
// pad button follows; the test below covers a pad button that came first. With the pad at 950 ms
// and Esc at 1000 ms the gap is 50 ms and the Esc is dropped. Whether it means back or toggle
// depends on the mode at this moment, not at the press.
void Layer::resolve_escape() {
    if (!escape_armed_ || now() - escape_time_ < std::chrono::milliseconds(100)) return;
    escape_armed_ = false;
    // A gamepad button just before the Esc: the pad's own back press
    // arriving as a key (Steam Input and the like), not the player's Esc.
    const auto since_pad = escape_time_ - pad_button_time_;
    if (since_pad >= Clock::duration::zero() && since_pad < std::chrono::milliseconds(100)) return;
    if (interactive_) {
        back_pending_ = true;
    } else {
        toggle_pending_ = true;
    }
}

bool Layer::take_menu_toggle() {
    resolve_escape();
    const bool pending = toggle_pending_;
    toggle_pending_ = false;
    return pending;
}

bool Layer::take_back() {
    const bool armed = escape_armed_;
    resolve_escape();
    if (armed && !escape_armed_ && interactive_ && back_pending_) {
        back_pending_ = false;
        return true;
    }
    const bool pending = back_pending_;
    back_pending_ = false;
    return pending;
}

// Disarms Esc so that an earlier press does not turn into a back action during the capture. A pad
// capture also suppresses the pad for ImGui, until the capture is over and no pad input is held.
void Layer::begin_binding_capture(Capture kind) {
    capturing_ = true;
    capture_kind_ = kind;
    capture_start_ = now();
    capture_chord_.clear();
    capture_down_.clear();
    trigger_down_[0] = trigger_down_[1] = false;
    captured_.reset();
    escape_armed_ = false;
    if (kind == Capture::Pad) suppress_pad_ = true;
}

// Publishes the result for take_captured_binding. A cancelled capture still yields a value, a
// default-built chord, so the caller can tell it from one still running, which yields nullopt.
void Layer::finish_capture(bool cancelled) {
    input::Chord chord;
    if (!cancelled) {
        for (std::size_t i = 0; i < capture_chord_.size() && i < 4; ++i) chord.codes[i] = capture_chord_[i];
    }
    capturing_ = false;
    captured_ = chord;
    capture_chord_.clear();
    capture_down_.clear();
}

// Codes stay in press order, without duplicates and at most four, the number finish_capture
// copies. A fifth press is ignored and not tracked as held either.
void Layer::add_capture_code(std::uint16_t code, TimePoint at) {
    for (std::uint16_t held : capture_chord_) {
        if (held == code) return;
    }
    if (capture_chord_.size() >= 4) return;
    if (capture_chord_.empty()) first_press_time_ = at;
    capture_chord_.push_back(code);
    capture_down_.push_back(code);
}

// The chord is complete when the last held code is released: press A, press B, release both in any
// order, and the result is A then B. Returns false for a code the capture never took.
bool Layer::remove_capture_code(std::uint16_t code) {
    for (auto it = capture_down_.begin(); it != capture_down_.end(); ++it) {
        if (*it != code) continue;
        capture_down_.erase(it);
        if (capture_down_.empty()) finish_capture(false);
        return true;
    }
    return false;
}

// Runs once per frame, since neither the six-second timeout nor the hold to cancel comes with an
// event. The timeout applies while nothing has been pressed.
void Layer::check_capture(TimePoint at) {
    if (!capturing_ || capture_kind_ != Capture::Pad) return;
    if (capture_chord_.empty() && at - capture_start_ > std::chrono::seconds(6)) {
        finish_capture(true);
        return;
    }
    if (capture_cancel_progress() >= 1.0f) finish_capture(true);
}

std::optional<input::Chord> Layer::take_captured_binding() {
    std::optional<input::Chord> result = captured_;
    captured_.reset();
    return result;
}

// Rounds up, so 5.2 seconds left shows as 6 and 0 appears only when the time has run out.
int Layer::capture_seconds_left() const {
    const auto left = capture_start_ + std::chrono::seconds(6) - now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

// Holding the back button alone for one second cancels, and the held seconds serve as the
// progress: 0.4 s gives 0.4. Letting go sooner binds that button, and adding a second one drops
// the progress to 0.
float Layer::capture_cancel_progress() const {
    if (!capturing_ || capture_kind_ != Capture::Pad || capture_chord_.size() != 1 ||
        capture_chord_[0] != pad_back_button() || capture_down_.size() != 1 || capture_down_[0] != capture_chord_[0]) {
        return 0.0f;
    }
    const double held = std::chrono::duration<double>(now() - first_press_time_).count();
    return held <= 0 ? 0.0f : (held >= 1 ? 1.0f : static_cast<float>(held));
}

void Layer::begin_chat_typing() {
    if (chat_typing_ || !renderer_) return;
    chat_typing_ = true;
    chat_text_.clear();
    renderer_->set_game_input(false);
    if (SDL_Window* window = renderer_->window()) SDL_StartTextInput(window);
}

void Layer::end_chat_typing() {
    if (!chat_typing_) return;
    chat_typing_ = false;
    chat_text_.clear();
    if (renderer_) {
        renderer_->set_game_input(true);
        if (SDL_Window* window = renderer_->window(); window && SDL_TextInputActive(window)) SDL_StopTextInput(window);
    }
}

int Layer::take_chat_key() {
    const int key = chat_key_;
    chat_key_ = 0;
    return key;
}

std::optional<std::string> Layer::take_chat_line() {
    std::optional<std::string> line = std::move(chat_line_);
    // A moved-from optional still holds a value, so without the reset the next call would report
    // an empty line.
    chat_line_.reset();
    return line;
}

std::optional<std::filesystem::path> Layer::take_dropped_file() {
    std::optional<std::filesystem::path> file = std::move(dropped_);
    dropped_.reset();
    return file;
}

}  // namespace zorvik::ui
