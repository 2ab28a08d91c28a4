#pragma once

// The on-screen keyboard: the request of the game and of menu fields, and
// the menu row that edits a text inline. open_game_text_input answers
// through an opener that the menu layer installs when it attaches; without
// one it opens nothing, as without a renderer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

struct TextInputRequest {
    std::string title;
    std::string description;
    std::string initial;
    std::uint64_t limit = 16;  // code points
    std::function<bool(std::uint32_t)> accepts;  // empty: printable_ascii
};

// The text, or no value when the player cancelled.
using TextInputAnswer = std::function<void(std::optional<std::string>)>;

bool printable_ascii(std::uint32_t c);
bool hunter_name_character(std::uint32_t c);

// True when a keyboard opened; then answer is called once, later, on the
// emulation thread. False: nothing opened and answer is never called.
bool open_game_text_input(TextInputRequest request, TextInputAnswer answer);

using GameTextInputOpener = std::function<bool(TextInputRequest, TextInputAnswer)>;
// The menu's keyboard; an empty opener opens nothing.
void set_game_text_input_opener(GameTextInputOpener opener);

// A keyboard for a menu field; the game keeps its frame and input as they are.
void open_text_input(TextInputRequest request, TextInputAnswer answer);
// Input and drawing of an open keyboard in the current interface frame.
void text_input_frame();
bool text_input_open();
// Closes an open keyboard as if Cancel was chosen.
void cancel_text_input();

// A menu row editing `value` inline; from a gamepad it opens the keyboard.
// True in the frame the value changed.
bool text_row(const char* id, const char* label, std::string& value, std::size_t limit, bool accept_empty,
              const std::function<bool(std::uint32_t)>& rule, const RowOptions& options);

}  // namespace zorvik::ui
