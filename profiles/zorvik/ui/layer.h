#pragma once

// The interface layer over the game picture: Dear ImGui on the renderer, the
// input it takes from the event stream, and the modal loop of every screen.
// One per process, emulation thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/input/chord.h"
#include "profiles/zorvik/ui/keyboard.h"

union SDL_Event;

namespace zorvik::gpu {
class VulkanRenderer;
}

namespace zorvik::ui {

enum class InputDevice : std::int32_t { Keyboard = 0, Gamepad = 1 };

// What a text row keeps between frames, by its id, while it is drawn.
struct TextRowState {
    char buffer[132] = {};
    bool had_focus = false;
    std::optional<std::string> pending;
    bool refocus = false;
    int drawn_frame = 0;
};
using TextRows = std::map<std::string, TextRowState, std::less<>>;

// What the rows keep between frames: a focus asked for the next row drawn,
// and the slider the mouse holds (0: none).
struct RowsState {
    bool focus_next = false;
    std::uint32_t dragged_slider = 0;
};

class Layer {
public:
    enum class Capture : std::int32_t { Keys = 0, Pad = 1 };
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    static Layer& get();

    bool attach(gpu::VulkanRenderer& renderer);
    bool attached() const { return renderer_ != nullptr; }
    gpu::VulkanRenderer& renderer() { return *renderer_; }

    void begin_frame();
    void end_frame();

    // The widgets' state between frames: the on-screen keyboard's, and each
    // text row's (dropped once a frame has not drawn the row).
    keyboard::KeyboardState& keyboard() { return keyboard_; }
    TextRows& text_rows() { return text_rows_; }
    RowsState& rows() { return rows_; }
    // What opens the game's own text input (set_game_text_input_opener).
    GameTextInputOpener& game_text_input_opener() { return game_text_input_opener_; }
    // False when the window was closed or a signal asked the program to
    // stop, true when the body returned false.
    bool run(const std::function<bool()>& body, bool show_game);

    void set_interactive(bool on);
    bool interactive() const { return interactive_; }
    bool take_menu_toggle();
    bool take_back();

    void begin_binding_capture(Capture kind);
    std::optional<input::Chord> take_captured_binding();
    bool capturing_binding() const { return capturing_; }
    std::vector<std::uint16_t> capture_held() const { return capture_chord_; }
    int capture_seconds_left() const;
    float capture_cancel_progress() const;

    void begin_chat_typing();
    void end_chat_typing();
    bool chat_typing() const { return chat_typing_; }
    const std::string& chat_text() const { return chat_text_; }
    int take_chat_key();
    std::optional<std::string> take_chat_line();
    std::optional<std::filesystem::path> take_dropped_file();

    InputDevice input_device() const { return device_; }
    bool confirm_south() const;
    std::uint16_t pad_back_button() const { return confirm_south() ? 770 : 769; }
    void set_pad_blocked(bool blocked) { pad_blocked_ = blocked; }
    bool gamepad_armed() const { return gamepad_armed_; }
    float font_size() const { return font_size_; }
    float scale() const { return font_size_ / 20.0f; }
    void set_description(std::string text) { description_ = std::move(text); }
    const std::string& description() const { return description_; }
    bool window_closed() const { return closed_; }

    // The clock every timing rule reads and the sleep of the modal loop;
    // tests install their own. Empty functions restore the steady clock.
    void set_clock(std::function<TimePoint()> now, std::function<void(Clock::duration)> sleep);

    // The menu's notes about controllers that need setting up: one for each
    // joystick added or joystick button pressed (the event goes on to the
    // game), one when attach has made the interface drawable.
    void set_controller_notes(std::function<void(const SDL_Event&)> on_event, std::function<void()> on_attach);

private:
    friend struct LayerAccess;  // tests drive the event filter directly

    bool handle_event(const SDL_Event& event);
    bool handle_chat_event(const SDL_Event& event, bool& consumed);
    bool handle_capture_event(const SDL_Event& event, TimePoint now, bool& consumed);
    void resolve_escape();
    void finish_capture(bool cancelled);
    void add_capture_code(std::uint16_t code, TimePoint now);
    bool remove_capture_code(std::uint16_t code);
    void check_capture(TimePoint now);
    void update_gamepad_state();
    void apply_theme();
    TimePoint now() const;

    gpu::VulkanRenderer* renderer_ = nullptr;
    bool interactive_ = false;
    bool closed_ = false;
    InputDevice device_ = InputDevice::Keyboard;
    float font_size_ = 0;
    std::string description_;
    TimePoint escape_time_{};
    bool escape_armed_ = false;
    TimePoint pad_button_time_{};
    bool gamepad_armed_ = false;
    bool toggle_pending_ = false;
    std::int32_t chat_key_ = 0;
    bool chat_typing_ = false;
    std::string chat_text_;
    std::optional<std::string> chat_line_;
    bool back_pending_ = false;
    bool capturing_ = false;
    Capture capture_kind_ = Capture::Keys;
    TimePoint capture_start_{};
    TimePoint first_press_time_{};
    bool swallow_touch_ = false;
    std::vector<std::uint16_t> capture_chord_;
    std::vector<std::uint16_t> capture_down_;
    bool trigger_down_[2] = {false, false};
    bool suppress_pad_ = false;
    bool pad_blocked_ = false;
    bool pad_blocked_applied_ = false;
    std::optional<input::Chord> captured_;
    std::optional<std::filesystem::path> dropped_;
    keyboard::KeyboardState keyboard_;
    TextRows text_rows_;
    RowsState rows_;
    GameTextInputOpener game_text_input_opener_;

    std::function<TimePoint()> clock_;
    std::function<void(const SDL_Event&)> controller_event_;
    std::function<void()> controller_attach_;
    std::function<void(Clock::duration)> sleep_;
};

bool attach(gpu::VulkanRenderer& renderer);

// The menu font size for a window height: round(height x 0.034) in 16..72.
float font_size_for_height(float height);

}  // namespace zorvik::ui
